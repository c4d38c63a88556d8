#pragma once

// Hysteresis by bands: each band traces from its strong pixels within its
// own rows (bands at the same time), then the chains that cross band edges
// are followed from every band's edge pixels in its first and last rows.

#include <vector>

#include "edges/detection.h"

namespace grayedge {

// Traces from the strong pixels of interior rows from .. to - 1 of band
// `b` within the band's rows, and returns in `seeds` (row, column pairs)
// the edge pixels of its first and last interior rows, where chains may go
// on into other bands.
void TraceBand(Detection& d, int b, int from, int to, std::vector<int>& seeds);

// The chains that cross band edges, followed from every band's seeds at
// once, on the codes every band shares.
void TraceSeams(Detection& d, const std::vector<std::vector<int>>& seeds);

}  // namespace grayedge
