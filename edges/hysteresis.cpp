#include "edges/hysteresis.h"

#include "image/gray_image.h"

namespace grayedge {

namespace {

bool IsInterior(int row, int col, int height, int width) {
  return row - 1 >= 0 && row + 1 < height && col - 1 >= 0 && col + 1 < width;
}

// The eight neighbours in the order they are examined: above, above left,
// above right, below, below left, below right, right, left.
constexpr int kNeighbourRows[8] = {-1, -1, -1, 1, 1, 1, 0, 0};
constexpr int kNeighbourCols[8] = {0, -1, 1, 0, -1, 1, 1, -1};

}  // namespace

void TraceFrom(int row, int col, float low, int height, int width, float* const* edgeMap,
               const float* const* suppressed, TraceList& list) {
  if (!IsInterior(row, col, height, width)) return;
  list.clear();
  list.emplace_back(row, col);
  while (!list.empty()) {
    const auto [r, c] = list.back();
    list.pop_back();
    for (int k = 0; k < 8; ++k) {
      const int nr = r + kNeighbourRows[k], nc = c + kNeighbourCols[k];
      // A NaN in either plane never qualifies.
      const float edge = edgeMap[nr][nc];
      if (edge != 0.0f && edge == edge && suppressed[nr][nc] > low) {
        // Marked when listed, so no pixel enters the list twice.
        edgeMap[nr][nc] = 0.0f;
        if (IsInterior(nr, nc, height, width)) list.emplace_back(nr, nc);
      }
    }
  }
}

void GrayImage::TraceEdge(int row, int col, float low, float** edgeMap,
                          float* const* suppressed) const {
  TraceList list;
  TraceFrom(row, col, low, height, width, edgeMap, suppressed, list);
}

}  // namespace grayedge
