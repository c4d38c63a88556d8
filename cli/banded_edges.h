#pragma once

// The banded runs of edges and gray: a raw Netpbm frame's rows in, a PGM's
// bytes out, holding about a budget of memory.

#include "cli/image_job.h"
#include "grayedge/canny_options.h"
#include "loader/netpbm_rows.h"

namespace grayedge::cli {

// The edge map, the same bytes as the run in memory.
Status DetectEdgesFromRows(NetpbmRows& rows, const CannyOptions& options,
                           const BandedWork::Write& write, long long budget);

// The frame in gray: 8-bit, or at the file's maximum value for 16-bit rows.
Status GrayFromRows(NetpbmRows& rows, const BandedWork::Write& write, long long budget,
                    const RowProgress& progress);

}  // namespace grayedge::cli
