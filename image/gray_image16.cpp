/*
 * Creates, copies, moves and frees 16-bit gray rasters through shared helpers, and works out which
 * sample value counts as white.
 */
#include "grayedge/gray_image16.h"

#include <algorithm>

#include "image/raster_ownership.h"
#include "image/row_storage.h"

namespace grayedge {

GrayImage16::GrayImage16(int height, int width) : GrayImage16(height, width, 0) {}

GrayImage16::GrayImage16(int height, int width, std::uint16_t value) {
  if (AllocateRaster(*this, height, width, static_cast<std::size_t>(width))) Fill(value);
}

GrayImage16::GrayImage16(const GrayImage16& other) {
  // A copy that failed keeps its own maxVal rather than taking one for samples it does not hold.
  if (CopyRaster(*this, other, static_cast<std::size_t>(other.width))) maxVal = other.maxVal;
}

GrayImage16::GrayImage16(GrayImage16&& other) noexcept { TakeRaster(*this, other); }

GrayImage16& GrayImage16::operator=(const GrayImage16& other) {
  return CopyAssignRaster(*this, other);
}

GrayImage16& GrayImage16::operator=(GrayImage16&& other) noexcept {
  return MoveAssignRaster(*this, other);
}

GrayImage16::~GrayImage16() { ReleaseRaster(*this); }

std::uint16_t GrayImage16::White() const {
  // A maxVal of 1023 gives 1023; 0 or 70000 falls back to 65535, where the bare cast would turn
  // 70000 into 4464.
  return maxVal >= 1 && maxVal <= 65535 ? static_cast<std::uint16_t>(maxVal) : 65535;
}

}  // namespace grayedge
