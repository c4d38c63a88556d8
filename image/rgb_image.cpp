#include "grayedge/rgb_image.h"

#include <cstring>

#include "image/raster_ownership.h"
#include "image/row_storage.h"

namespace grayedge {

namespace {
std::size_t RowBytes(int width) { return 3 * static_cast<std::size_t>(width); }
}  // namespace

RgbImage::RgbImage(int height, int width) {
  if (height < 0 || width < 0) return;
  data = AllocateRows(height, RowBytes(width));
  if (!data) return;
  this->height = height;
  this->width = width;
  for (int i = 0; i < height; ++i) std::memset(data[i], 0, RowBytes(width));
}

RgbImage::RgbImage(int height, int width, const unsigned char* colour) : RgbImage(height, width) {
  if (data) Fill(colour);
}

RgbImage::RgbImage(const RgbImage& other) {
  if (!other.data) return;
  data = CopyRows(other.data, other.height, RowBytes(other.width));
  if (!data) return;
  maxVal = other.maxVal;
  height = other.height;
  width = other.width;
}

RgbImage::RgbImage(RgbImage&& other) noexcept { TakeRaster(*this, other); }

RgbImage::RgbImage(const char* fileName) { Read(fileName); }

RgbImage& RgbImage::operator=(const RgbImage& other) { return CopyAssignRaster(*this, other); }

RgbImage& RgbImage::operator=(RgbImage&& other) noexcept { return MoveAssignRaster(*this, other); }

RgbImage::~RgbImage() { ReleaseRaster(*this); }

}  // namespace grayedge
