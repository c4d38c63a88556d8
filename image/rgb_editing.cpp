/*
 * Edits an 8-bit colour raster in place, without allocating or resizing. Fill and SetPixel write
 * through PutColour, which turns the caller's blue-first colour into the red-first order of the
 * rows, and DrawSquare places its outline through SetPixel.
 */
#include <algorithm>
#include <cstring>

#include "image/marker.h"
#include "grayedge/rgb_image.h"

namespace grayedge {

namespace {

// Colour byte 2 is red, byte 1 green, byte 0 blue.
void PutColour(unsigned char* pixel, const unsigned char* colour) {
  pixel[0] = colour[2];
  pixel[1] = colour[1];
  pixel[2] = colour[0];
}

}  // namespace

void RgbImage::CopyPixels(const RgbImage& src) {
  if (!data || !src.data) return;
  // Only the top-left block common to both rasters is copied: a 4 x 6 raster (rows x columns)
  // given a 5 x 3 one gets 4 rows of 9 bytes. Sizes and maxVal stay as they were.
  const int rows = std::min(height, src.height);
  const std::size_t bytes = 3 * static_cast<std::size_t>(std::max(0, std::min(width, src.width)));
  for (int i = 0; i < rows; ++i) {
    if (bytes > 0) std::memcpy(data[i], src.data[i], bytes);
  }
}

void RgbImage::Clear() {
  // The empty raster has height -1, so the loop never reaches its null table.
  for (int i = 0; i < height; ++i) std::memset(data[i], 0, 3 * static_cast<std::size_t>(width));
}

void RgbImage::Fill(const unsigned char* colour) {
  // Byte offsets in size_t: 3 * width passes INT_MAX for widths over 715,827,882.
  const std::size_t rowBytes = 3 * static_cast<std::size_t>(std::max(0, width));
  for (int i = 0; i < height; ++i) {
    for (std::size_t k = 0; k < rowBytes; k += 3) PutColour(data[i] + k, colour);
  }
}

void RgbImage::SetPixel(int x, int y, const unsigned char* colour) {
  // Outside the raster nothing is written.
  if (0 <= y && y < height && 0 <= x && x < width)
    PutColour(data[y] + 3 * static_cast<std::size_t>(x), colour);
}

void RgbImage::DrawSquare(int x, int y, const unsigned char* colour) {
  if (!MarkerFits(x, y, width, height)) return;
  ForSquareOutline(x, y, [this, colour](int px, int py) { SetPixel(px, py, colour); });
}

}  // namespace grayedge
