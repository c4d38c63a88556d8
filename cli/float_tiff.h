#pragma once

// A plane of floats as a baseline TIFF: one 32-bit IEEE float sample a
// pixel (SampleFormat 3, BlackIsZero), uncompressed, a strip a row, little
// endian. What libtiff, OpenCV (IMREAD_UNCHANGED), GIMP and tifffile read as
// a float image.

#include <cstdio>

#include "grayedge/status.h"

namespace grayedge::cli {

// Writes `height` rows of `width` values; kInvalidArgument when the file
// would pass the format's 4 GiB.
Status WriteFloatTiff(std::FILE* stream, int width, int height, const float* values);

}  // namespace grayedge::cli
