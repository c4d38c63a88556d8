#pragma once

#include <utility>
#include <vector>

namespace grayedge {

// The work list of hysteresis: interior pixels, as (row, column), marked in
// the edge plane but not yet expanded. Kept by the caller so that one list
// serves a whole scan.
using TraceList = std::vector<std::pair<int, int>>;

// Marks with 0 every candidate (an edge value not 0 and a suppressed value
// above `low`) joined to (row, col) through interior pixels, expanding the
// pixels from `list` as a stack. Does nothing for a pixel outside the interior.
void TraceFrom(int row, int col, float low, int height, int width, float* const* edgeMap,
               const float* const* suppressed, TraceList& list);

}  // namespace grayedge
