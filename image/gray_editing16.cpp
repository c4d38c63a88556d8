/*
 * Edits 16-bit gray rasters in place, dropping whatever falls outside. Values are stored as given:
 * Fill, SetPixel and DrawPlus do not compare them with maxVal, and CopyPixels leaves the target's
 * maxVal alone.
 */
#include <algorithm>
#include <cstring>

#include "grayedge/gray_image16.h"
#include "image/marker.h"

namespace grayedge {

void GrayImage16::CopyPixels(const GrayImage16& src) {
  if (!data || !src.data) return;
  const int rows = std::min(height, src.height);
  const int columns = std::min(width, src.width);
  for (int i = 0; i < rows; ++i) {
    // memcpy counts bytes, two to a sample: 10 columns move 20 bytes.
    if (columns > 0) std::memcpy(data[i], src.data[i], static_cast<std::size_t>(columns) * 2);
  }
}

void GrayImage16::Clear() { Fill(0); }

void GrayImage16::Fill(std::uint16_t value) {
  // memset could only repeat one byte, so a value such as 0x0102 needs std::fill.
  for (int i = 0; i < height; ++i) std::fill(data[i], data[i] + width, value);
}

void GrayImage16::SetPixel(int x, int y, std::uint16_t value) {
  if (0 <= y && y < height && 0 <= x && x < width) data[y][x] = value;
}

void GrayImage16::DrawSquare(int x, int y) {
  if (!MarkerFits(x, y, width, height)) return;
  const std::uint16_t white = White();
  ForSquareOutline(x, y, [this, white](int px, int py) { data[py][px] = white; });
}

void GrayImage16::DrawPlus(int x, int y, std::uint16_t value) {
  if (!MarkerFits(x, y, width, height)) return;
  ForPlus(x, y, [this, value](int px, int py) { data[py][px] = value; });
}

}  // namespace grayedge
