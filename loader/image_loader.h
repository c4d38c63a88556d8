#pragma once

// The loader: every image file a user is likely to have, recognised by its
// content (never by its name), as 8-bit samples with maxVal 255.
//
// (Interface settled first; the formats beyond PGM and raw PPM are being
// filled in.)

#include <cstdio>
#include <string>

#include "../common/status.h"
#include "../image/gray_image.h"
#include "../image/rgb_image.h"

namespace grayedge {

enum class ImageFormat { kPbm, kPgm, kPpm, kPam, kPng, kJpeg };
// "PBM", "PGM", "PPM", "PAM", "PNG", "JPEG".
const char* FormatName(ImageFormat format);

// What a file's header says.
struct ImageInfo {
  ImageFormat format = ImageFormat::kPgm;
  bool plain = false;  // a Netpbm plain (text) encoding: P1, P2, P3
  int width = 0;
  int height = 0;
  int maxVal = 255;    // largest sample value as stored (1 for bitmaps, 65535 for 16-bit PNG)
  int bitDepth = 8;    // bits per stored sample
  int channels = 1;    // stored channels, alpha included
  bool alpha = false;  // an alpha channel, which loading drops
};

// An image as loaded: `colour` says whether `rgb` or `gray` holds it.
struct LoadedImage {
  ImageInfo info;
  bool colour = false;
  GrayImage gray;
  RgbImage rgb;
};

// Loads one image. On failure `image` is left as it was.
Status LoadImage(const char* fileName, LoadedImage& image);
// From an open stream, which may be a pipe; it is left open. A Netpbm image
// is read to its last byte and no further, so that a stream of several
// images can be loaded one after another.
Status LoadImage(std::FILE* stream, LoadedImage& image);
// True when the stream holds more bytes after the image just loaded (the
// next image of a Netpbm stream). Does not consume them.
bool MoreImagesFollow(std::FILE* stream);

// Reads the header only.
Status ReadImageInfo(const char* fileName, ImageInfo& info);
Status ReadImageInfo(std::FILE* stream, ImageInfo& info);

}  // namespace grayedge
