#pragma once

#include <cstdio>

#include "grayedge/gray_image.h"
#include "grayedge/rgb_image.h"
#include "netpbm/header_reader.h"

namespace grayedge {

// The members' readers (GrayImage::Read and ReadFrom, RgbImage's) and the
// loader (loader/netpbm_loader.cpp) share the header reader, the block reads
// of raw rasters and the limits, but give different samples, on purpose:
//  - the members hand the conversion program and older callers the samples
//    as stored: a plain sample keeps the low 8 bits of its number (300 gives
//    44), maxVal is the file's, raw maximum values above 255 are refused, and
//    the line layout of the header keeps its old reading;
//  - the loader gives every form at 8 bits for the programs and Python: it
//    scales by the depth rule, rejects a sample above the maximum value, and
//    reads headers as netpbm reads them.
// One set of rules for both would change what one of them has always read.

// Read the raster that follows `header` into the image. A rejected raster
// prints one line and leaves the image exactly as it was.
bool ReadGrayRaster(std::FILE* stream, const NetpbmHeader& header, GrayImage& image);
bool ReadRgbRaster(std::FILE* stream, const NetpbmHeader& header, RgbImage& image);

}  // namespace grayedge
