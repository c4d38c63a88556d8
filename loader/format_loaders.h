#pragma once

// The loader's readers, one per family of formats. Each reads from a stream
// standing at the file's first byte into a fresh LoadedImage, which the
// caller keeps only on success. None prints; reasons name no file.

#include <cstdio>
#include <string>

#include "common/growing_rows.h"
#include "grayedge/image_loader.h"

namespace grayedge {

Status LoadNetpbm(std::FILE* stream, LoadedImage& image, const LoadOptions& options);
Status ReadNetpbmInfo(std::FILE* stream, ImageInfo& info);

Status LoadPng(std::FILE* stream, LoadedImage& image, const LoadOptions& options);
Status ReadPngInfo(std::FILE* stream, ImageInfo& info);

Status LoadJpeg(std::FILE* stream, LoadedImage& image);
Status ReadJpegInfo(std::FILE* stream, ImageInfo& info);

// Rejects sizes beyond the limits in image_loader.h; "" when they are within.
std::string SizeOverLimit(long long width, long long height);

// Hands the decoded rows to `image` as a gray or RGB raster with `info`;
// out of memory for `what` when the row table cannot be had. The 16-bit
// rows go to the 16-bit rasters, with the file's maximum value.
Status TakeDecodedRows(GrowingRows& rows, const ImageInfo& info, bool colour,
                       const std::string& what, LoadedImage& image);
Status TakeDecodedRows(GrowingRowsOf<std::uint16_t>& rows, const ImageInfo& info, bool colour,
                       const std::string& what, LoadedImage& image);
// Hands rows of alpha samples, one a pixel, to image.alpha (or alpha16).
Status TakeAlphaRows(GrowingRows& rows, const ImageInfo& info, const std::string& what,
                     LoadedImage& image);
Status TakeAlphaRows(GrowingRowsOf<std::uint16_t>& rows, const ImageInfo& info,
                     const std::string& what, LoadedImage& image);

}  // namespace grayedge
