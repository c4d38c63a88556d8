#include "grayedge/rgb_image16.h"

#include "image/raster_ownership.h"
#include "image/row_storage.h"

namespace grayedge {

namespace {
std::size_t RowSamples(int width) { return 3 * static_cast<std::size_t>(width); }
}  // namespace

RgbImage16::RgbImage16(int height, int width) {
  if (height < 0 || width < 0) return;
  data = AllocateRowsOf<std::uint16_t>(height, RowSamples(width));
  if (!data) return;
  this->height = height;
  this->width = width;
  Clear();
}

RgbImage16::RgbImage16(int height, int width, const std::uint16_t* colour)
    : RgbImage16(height, width) {
  if (data) Fill(colour);
}

RgbImage16::RgbImage16(const RgbImage16& other) {
  if (!other.data) return;
  data = CopyRowsOf(other.data, other.height, RowSamples(other.width));
  if (!data) return;
  maxVal = other.maxVal;
  height = other.height;
  width = other.width;
}

RgbImage16::RgbImage16(RgbImage16&& other) noexcept { TakeRaster(*this, other); }

RgbImage16& RgbImage16::operator=(const RgbImage16& other) { return CopyAssignRaster(*this, other); }

RgbImage16& RgbImage16::operator=(RgbImage16&& other) noexcept { return MoveAssignRaster(*this, other); }

RgbImage16::~RgbImage16() { ReleaseRaster(*this); }

}  // namespace grayedge
