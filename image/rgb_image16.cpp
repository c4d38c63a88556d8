/*
 * Gives the 16-bit colour raster its ownership rules through the shared raster helpers, with row
 * lengths in samples rather than bytes. A failed allocation leaves data null.
 */
#include "grayedge/rgb_image16.h"

#include "image/raster_ownership.h"
#include "image/row_storage.h"

namespace grayedge {

namespace {
std::size_t RowSamples(int width) { return 3 * static_cast<std::size_t>(width); }
}  // namespace

RgbImage16::RgbImage16(int height, int width) {
  if (AllocateRaster(*this, height, width, RowSamples(width))) Clear();
}

RgbImage16::RgbImage16(int height, int width, const std::uint16_t* colour)
    : RgbImage16(height, width) {
  // The delegated constructor has already zeroed the rows; without memory there is nothing to
  // fill.
  if (data) Fill(colour);
}

RgbImage16::RgbImage16(const RgbImage16& other) {
  if (CopyRaster(*this, other, RowSamples(other.width))) maxVal = other.maxVal;
}

// Nothing is freed here, as a new object owns no rows; move assignment must release its own first.
RgbImage16::RgbImage16(RgbImage16&& other) noexcept { TakeRaster(*this, other); }

RgbImage16& RgbImage16::operator=(const RgbImage16& other) {
  return CopyAssignRaster(*this, other);
}

RgbImage16& RgbImage16::operator=(RgbImage16&& other) noexcept {
  return MoveAssignRaster(*this, other);
}

RgbImage16::~RgbImage16() { ReleaseRaster(*this); }

}  // namespace grayedge
