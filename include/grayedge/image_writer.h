#pragma once

// Writing rasters as Netpbm or PNG files.

#include <cstdio>
#include <string>

#include "grayedge/status.h"
#include "grayedge/gray_image.h"
#include "grayedge/gray_image16.h"
#include "grayedge/rgb_image.h"
#include "grayedge/rgb_image16.h"

namespace grayedge {

enum class FileFormat { kPgm, kPpm, kPng };

// The format an output name asks for: kPng for a name ending in ".png"
// (any case), otherwise `otherwise`.
FileFormat FormatForName(const std::string& fileName, FileFormat otherwise);

// Writes the raster to the stream (left open, flushed) in `format`. A gray
// raster as PPM repeats its sample in all three channels; a colour raster
// as PGM is converted exactly as RgbImage::ToGray converts. Netpbm output
// is what GrayImage::WriteTo and RgbImage::WriteTo write; PNG output is
// 8-bit gray or RGB.
Status WriteImage(std::FILE* stream, const GrayImage& image, FileFormat format);
Status WriteImage(std::FILE* stream, const RgbImage& image, FileFormat format);

// The 16-bit rasters at their own depth: Netpbm files state the raster's
// maxVal (1..65535; two bytes a sample above 255). A colour raster as PGM
// is converted as RgbImage16::ToGray converts. A raster holding a sample
// above its maxVal is refused (kInvalidArgument), nothing written.
Status WriteImage(std::FILE* stream, const GrayImage16& image, FileFormat format);
Status WriteImage(std::FILE* stream, const RgbImage16& image, FileFormat format);

}  // namespace grayedge
