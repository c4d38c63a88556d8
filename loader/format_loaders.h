#pragma once

// The loader's readers, one per family of formats, which image_loader.cpp
// dispatches to. Each reads from a stream standing at the file's first byte
// into a fresh LoadedImage, which the caller keeps only on success. None
// prints; reasons name no file.

#include <cstdio>
#include <string>

#include "grayedge/image_loader.h"
#include "loader/decoded_rows.h"  // what every reader uses around its decoder

namespace grayedge {

Status LoadNetpbm(std::FILE* stream, LoadedImage& image, const DecodeOptions& options);
Status ReadNetpbmInfo(std::FILE* stream, ImageInfo& info);

Status LoadPng(std::FILE* stream, LoadedImage& image, const DecodeOptions& options);
Status ReadPngInfo(std::FILE* stream, ImageInfo& info);

Status LoadJpeg(std::FILE* stream, LoadedImage& image, const DecodeOptions& options);
Status ReadJpegInfo(std::FILE* stream, ImageInfo& info);

// keepDepth loads 16-bit gray and RGB at 16 bits; keepAlpha keeps an
// extra sample of associated or unassociated alpha.
Status LoadTiff(std::FILE* stream, LoadedImage& image, const DecodeOptions& options);
Status ReadTiffInfo(std::FILE* stream, ImageInfo& info);
// From bytes in memory, which are not copied.
Status LoadTiffBytes(const void* data, std::size_t size, LoadedImage& image,
                     const DecodeOptions& options);

Status LoadWebp(std::FILE* stream, LoadedImage& image, const DecodeOptions& options);
Status ReadWebpInfo(std::FILE* stream, ImageInfo& info);
// From bytes in memory, which are not copied.
Status LoadWebpBytes(const void* data, std::size_t size, LoadedImage& image,
                     const DecodeOptions& options);

}  // namespace grayedge
