/*
 * Creates, copies, moves and frees 8-bit gray rasters, leaving row ownership to the shared raster
 * helpers.
 */
#include "grayedge/gray_image.h"

#include <cstring>

#include "image/raster_ownership.h"
#include "image/row_storage.h"

namespace grayedge {

GrayImage::GrayImage(int height, int width) : GrayImage(height, width, 0) {}

GrayImage::GrayImage(int height, int width, unsigned char value) {
  // A failed allocation ends here without filling. The constructor cannot return an error, so a
  // caller compares height with what it asked for.
  if (!AllocateRaster(*this, height, width, static_cast<std::size_t>(width))) return;
  for (int i = 0; i < height; ++i) std::memset(data[i], value, static_cast<std::size_t>(width));
}

GrayImage::GrayImage(const GrayImage& other) {
  CopyRaster(*this, other, static_cast<std::size_t>(other.width));
}

GrayImage::GrayImage(GrayImage&& other) noexcept { TakeRaster(*this, other); }

// No result reaches the caller, who has to look at the raster to learn whether the read worked.
GrayImage::GrayImage(const char* fileName) { Read(fileName); }

GrayImage& GrayImage::operator=(const GrayImage& other) { return CopyAssignRaster(*this, other); }

GrayImage& GrayImage::operator=(GrayImage&& other) noexcept {
  return MoveAssignRaster(*this, other);
}

GrayImage::~GrayImage() { ReleaseRaster(*this); }

}  // namespace grayedge
