#pragma once

// The loader's readers, one per family of formats. Each reads from a stream
// standing at the file's first byte into a fresh LoadedImage, which the
// caller keeps only on success. None prints; reasons name no file.

#include <cstdio>
#include <string>

#include "grayedge/image_loader.h"

namespace grayedge {

Status LoadNetpbm(std::FILE* stream, LoadedImage& image);
Status ReadNetpbmInfo(std::FILE* stream, ImageInfo& info);

Status LoadPng(std::FILE* stream, LoadedImage& image);
Status ReadPngInfo(std::FILE* stream, ImageInfo& info);

Status LoadJpeg(std::FILE* stream, LoadedImage& image);
Status ReadJpegInfo(std::FILE* stream, ImageInfo& info);

// Rejects sizes beyond the limits in image_loader.h; "" when they are within.
std::string SizeOverLimit(long long width, long long height);

class GrowingRows;
// Hands the decoded rows to `image` as a gray or RGB raster with `info`;
// out of memory for `what` when the row table cannot be had.
Status TakeDecodedRows(GrowingRows& rows, const ImageInfo& info, bool colour,
                       const std::string& what, LoadedImage& image);

}  // namespace grayedge
