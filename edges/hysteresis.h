#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "edges/working_plane.h"

namespace grayedge {

// The work list of hysteresis: interior pixels, as (row, column), marked but
// not yet expanded. Kept by the caller so that one list serves a whole scan.
using TraceList = std::vector<std::pair<int, int>>;

// Written so that no coordinate, INT_MIN and INT_MAX included, overflows.
inline bool IsInterior(int row, int col, int height, int width) {
  return row >= 1 && col >= 1 && height >= 3 && width >= 3 && row <= height - 2 &&
         col <= width - 2;
}

// Expands (row, col) and every candidate joined to it through interior
// pixels, working the list off as a stack. `planes` says what a candidate
// is and marks one: `bool IsCandidate(r, c)` and `void Mark(r, c)`.
// Does nothing for a pixel outside the interior.
template <typename Planes>
void TraceFrom(int row, int col, int height, int width, Planes& planes, TraceList& list) {
  // The eight neighbours in the order they are examined: above, above left,
  // above right, below, below left, below right, right, left.
  static constexpr int kRows[8] = {-1, -1, -1, 1, 1, 1, 0, 0};
  static constexpr int kCols[8] = {0, -1, 1, 0, -1, 1, 1, -1};
  if (!IsInterior(row, col, height, width)) return;
  list.clear();
  list.emplace_back(row, col);
  while (!list.empty()) {
    const auto [r, c] = list.back();
    list.pop_back();
    for (int k = 0; k < 8; ++k) {
      const int nr = r + kRows[k], nc = c + kCols[k];
      if (planes.IsCandidate(nr, nc)) {
        // Marked when listed, so no pixel enters the list twice.
        planes.Mark(nr, nc);
        if (IsInterior(nr, nc, height, width)) list.emplace_back(nr, nc);
      }
    }
  }
}

// The detector's own planes in one byte per pixel.
enum HysteresisCode : std::uint8_t {
  kNoEdge = 0,     // suppressed value not above `low` (the frame, always)
  kCandidate = 1,  // above `low`, not above `high`, not yet joined
  kEdge = 2,       // above `high`, or joined by tracing
};

// The codes' rows. Only rows firstRow .. lastRow hold candidates for this
// view, so that bands of rows can be traced at the same time, each writing
// only its own rows.
struct CodePlanes {
  Plane<std::uint8_t>& codes;
  int firstRow;
  int lastRow;
  bool IsCandidate(int r, int c) const {
    return r >= firstRow && r <= lastRow && codes.Row(r)[c] == kCandidate;
  }
  void Mark(int r, int c) { codes.Row(r)[c] = kEdge; }
};

}  // namespace grayedge
