#pragma once

#include <cstdio>

#include "../image/gray_image.h"
#include "../image/rgb_image.h"
#include "header_reader.h"

namespace grayedge {

// Read the raster that follows `header` into the image. A rejected raster
// prints one line and leaves the image exactly as it was.
bool ReadGrayRaster(std::FILE* stream, const NetpbmHeader& header, GrayImage& image);
bool ReadRgbRaster(std::FILE* stream, const NetpbmHeader& header, RgbImage& image);

// A PGM (plain or raw) or a raw PPM, whichever the stream holds.
struct AnyImage {
  NetpbmHeader header;
  GrayImage gray;  // filled for a PGM
  RgbImage rgb;    // filled for a PPM
};
bool ReadAnyImage(std::FILE* stream, AnyImage& image);

}  // namespace grayedge
