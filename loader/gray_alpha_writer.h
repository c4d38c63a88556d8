#pragma once

// A gray raster with its alpha plane, in the formats that hold alpha.

#include <cstdio>

#include "grayedge/image_writer.h"

namespace grayedge {

// PNG, TIFF, WebP and PAM hold a gray image's alpha.
bool HoldsAlpha(FileFormat format);

// Writes gray and alpha (the same size; at 16 bits, samples on the gray's
// maxVal) as `format`, one that HoldsAlpha: PNG and TIFF gray and alpha at
// 8 or 16 bits, WebP RGBA at 8, PAM GRAYSCALE_ALPHA at the gray's maximum.
Status WriteGrayAndAlpha(std::FILE* stream, const GrayImage& gray, const GrayImage& alpha,
                         FileFormat format, const WriteOptions& options);
Status WriteGrayAndAlpha(std::FILE* stream, const GrayImage16& gray, const GrayImage16& alpha,
                         FileFormat format, const WriteOptions& options);

}  // namespace grayedge
