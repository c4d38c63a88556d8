/*
 * Edits 8-bit gray rasters in place, without resizing them. Copies shrink to the shared block, and
 * pixels or markers that do not fit are dropped without a report. Fill has no null check: it
 * relies on height being 0 or less when there are no rows.
 */
#include <algorithm>
#include <cstring>

#include "grayedge/gray_image.h"
#include "image/marker.h"

namespace grayedge {

void GrayImage::CopyPixels(const GrayImage& src) {
  if (!data || !src.data) return;
  // Only the block both rasters hold: a smaller source is never read past.
  const int rows = std::min(height, src.height);
  const int columns = std::min(width, src.width);
  for (int i = 0; i < rows; ++i) {
    // A negative width would turn into a huge byte count in the cast.
    if (columns > 0) std::memcpy(data[i], src.data[i], static_cast<std::size_t>(columns));
  }
}

void GrayImage::Clear() { Fill(0); }

void GrayImage::Fill(unsigned char value) {
  for (int i = 0; i < height; ++i) std::memset(data[i], value, static_cast<std::size_t>(width));
}

void GrayImage::SetPixel(int x, int y, unsigned char value) {
  if (0 <= y && y < height && 0 <= x && x < width) data[y][x] = value;
}

void GrayImage::DrawSquare(int x, int y) {
  if (!MarkerFits(x, y, width, height)) return;
  // The lambda writes unchecked, so MarkerFits has to come first.
  ForSquareOutline(x, y, [this](int px, int py) { data[py][px] = 255; });
}

void GrayImage::DrawPlus(int x, int y, unsigned char value) {
  if (!MarkerFits(x, y, width, height)) return;
  ForPlus(x, y, [this, value](int px, int py) { data[py][px] = value; });
}

}  // namespace grayedge
