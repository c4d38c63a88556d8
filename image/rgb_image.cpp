/*
 * Handles the construction, copying, moving and destruction of an 8-bit colour raster, whose rows
 * have one owner at a time. Constructors report no error: when memory runs out, data stays null,
 * which callers can test.
 */
#include "grayedge/rgb_image.h"

#include <cstring>

#include "image/raster_ownership.h"
#include "image/row_storage.h"

namespace grayedge {

namespace {
std::size_t RowBytes(int width) { return 3 * static_cast<std::size_t>(width); }
}  // namespace

RgbImage::RgbImage(int height, int width) {
  if (!AllocateRaster(*this, height, width, RowBytes(width))) return;
  for (int i = 0; i < height; ++i) std::memset(data[i], 0, RowBytes(width));
}

RgbImage::RgbImage(int height, int width, const unsigned char* colour) : RgbImage(height, width) {
  if (data) Fill(colour);
}

// For an empty source the row length wraps around from width -1, but CopyRaster returns before
// using it.
RgbImage::RgbImage(const RgbImage& other) {
  if (CopyRaster(*this, other, RowBytes(other.width))) maxVal = other.maxVal;
}

RgbImage::RgbImage(RgbImage&& other) noexcept { TakeRaster(*this, other); }

RgbImage::RgbImage(const char* fileName) { Read(fileName); }

// The copy is made before the old rows are freed; if it finds no memory, the target ends up empty
// rather than keeping its old pixels.
RgbImage& RgbImage::operator=(const RgbImage& other) { return CopyAssignRaster(*this, other); }

RgbImage& RgbImage::operator=(RgbImage&& other) noexcept { return MoveAssignRaster(*this, other); }

RgbImage::~RgbImage() { ReleaseRaster(*this); }

}  // namespace grayedge
