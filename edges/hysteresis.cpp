#include "edges/hysteresis.h"

#include "grayedge/gray_image.h"

namespace grayedge {

namespace {

// The planes of TraceEdge: 0 in `edgeMap` marks an edge pixel.
struct FloatPlanes {
  float* const* edgeMap;
  const float* const* suppressed;
  float low;
  bool IsCandidate(int r, int c) const {
    const float edge = edgeMap[r][c];
    // A NaN in either plane never qualifies.
    return edge != 0.0f && edge == edge && suppressed[r][c] > low;
  }
  void Mark(int r, int c) { edgeMap[r][c] = 0.0f; }
};

}  // namespace

void GrayImage::TraceEdge(int row, int col, float low, float** edgeMap,
                          float* const* suppressed) const {
  FloatPlanes planes{edgeMap, suppressed, low};
  TraceList list;
  TraceFrom(row, col, height, width, planes, list);
}

}  // namespace grayedge
