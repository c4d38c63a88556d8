#pragma once

// Writing rasters as Netpbm or PNG files.

#include <cstdio>
#include <optional>
#include <string>

#include "grayedge/status.h"
#include "grayedge/gray_image.h"
#include "grayedge/gray_image16.h"
#include "grayedge/rgb_image.h"
#include "grayedge/rgb_image16.h"

namespace grayedge {

enum class FileFormat { kPgm, kPpm, kPng };

// The format an output name asks for by its ending, in any case: kPng for
// ".png", kPgm for ".pgm", kPpm for ".ppm"; `otherwise` for any other name.
FileFormat FormatForName(const std::string& fileName, FileFormat otherwise);

// How WriteImage writes a file by name.
struct WriteOptions {
  // The format; when none is given, the name's ending decides
  // (FormatForName), and a name without a known ending gets the raster's
  // own kind: PGM for a gray raster, PPM for a colour one.
  std::optional<FileFormat> format;
  // For a format that loses detail, from 1 (smallest file) to 100 (closest
  // to the raster); 0 leaves the format's default. Netpbm and PNG are
  // exact and take no quality.
  int quality = 0;
};

// Writes the raster to the file `path` in the format `options` choose, whole
// or not at all. The bytes go to a temporary file beside it
// ("PATH.tmp-XXXXXX"), renamed over `path` only once all are written; on any
// failure, and on a fatal signal, the temporary file is removed and an
// existing file keeps its old contents. A replaced file keeps its mode, and
// its owner and group as far as the caller may give them; a symbolic link is
// followed and stays a link. A device or FIFO is written directly, and a name
// that stands for an open descriptor (/dev/stdout, /dev/fd/N) is written
// through that descriptor, at its offset.
Status WriteImage(const char* path, const GrayImage& image, const WriteOptions& options = {});
Status WriteImage(const char* path, const RgbImage& image, const WriteOptions& options = {});
Status WriteImage(const char* path, const GrayImage16& image, const WriteOptions& options = {});
Status WriteImage(const char* path, const RgbImage16& image, const WriteOptions& options = {});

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
