#pragma once

// Frames from file to file in bands: a frame's rows in
// (loader/band_rows.h), a PGM's bytes out, holding about a budget of
// memory whatever the frame's size.

#include <cstddef>
#include <functional>

#include "grayedge/canny_options.h"
#include "grayedge/status.h"
#include "loader/band_rows.h"

namespace grayedge {

// Takes the output's bytes in order.
using ByteWriter = std::function<Status(const void* data, std::size_t bytes)>;

// The edge map, the same bytes as DetectEdges on the frame in memory.
// Progress goes to options.onProgress.
Status DetectEdgesFromRows(BandRows& rows, const CannyOptions& options, const ByteWriter& write,
                           long long budget);

// The frame in gray: 8-bit, or at the file's maximum value for 16-bit rows.
Status GrayFromRows(BandRows& rows, const ByteWriter& write, long long budget,
                    const std::function<void(int rowsDone, int rowsTotal)>& progress);

// What the machine has available (MemAvailable), read once; 0 when unknown.
long long AvailableMemory();

}  // namespace grayedge
