#pragma once

#include <cstdio>

#include "grayedge/gray_image.h"
#include "grayedge/rgb_image.h"
#include "netpbm/header_reader.h"

namespace grayedge {

// Read the raster that follows `header` into the image. A rejected raster
// prints one line and leaves the image exactly as it was.
bool ReadGrayRaster(std::FILE* stream, const NetpbmHeader& header, GrayImage& image);
bool ReadRgbRaster(std::FILE* stream, const NetpbmHeader& header, RgbImage& image);

}  // namespace grayedge
