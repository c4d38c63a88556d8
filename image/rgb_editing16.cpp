/*
 * Edits a raster of 16-bit samples in place, taking colours blue first and storing them red first.
 * Row lengths are counted in samples, three a pixel, and a null or empty raster is left untouched.
 */
#include <algorithm>
#include <cstring>

#include "grayedge/rgb_image16.h"
#include "image/marker.h"

namespace grayedge {

namespace {

// Colour sample 2 is red, 1 green, 0 blue.
void PutColour(std::uint16_t* pixel, const std::uint16_t* colour) {
  pixel[0] = colour[2];
  pixel[1] = colour[1];
  pixel[2] = colour[0];
}

// Limited to 0 from below, since a width of -1 cast to size_t would become a huge length.
std::size_t RowSamples(int width) { return 3 * static_cast<std::size_t>(std::max(0, width)); }

}  // namespace

void RgbImage16::CopyPixels(const RgbImage16& src) {
  if (!data || !src.data) return;
  const int rows = std::min(height, src.height);
  const std::size_t samples = RowSamples(std::min(width, src.width));
  for (int i = 0; i < rows; ++i) {
    // memcpy counts bytes, two a sample: an overlap 4 pixels wide is 12 samples, so 24 bytes.
    if (samples > 0) std::memcpy(data[i], src.data[i], samples * 2);
  }
}

void RgbImage16::Clear() {
  for (int i = 0; i < height; ++i) std::fill(data[i], data[i] + RowSamples(width), 0);
}

void RgbImage16::Fill(const std::uint16_t* colour) {
  const std::size_t samples = RowSamples(width);
  for (int i = 0; i < height; ++i) {
    for (std::size_t k = 0; k < samples; k += 3) PutColour(data[i] + k, colour);
  }
}

void RgbImage16::SetPixel(int x, int y, const std::uint16_t* colour) {
  if (0 <= y && y < height && 0 <= x && x < width)
    PutColour(data[y] + 3 * static_cast<std::size_t>(x), colour);
}

void RgbImage16::DrawSquare(int x, int y, const std::uint16_t* colour) {
  // Tested for the whole box first, because SetPixel alone would drop the outside pixels and leave
  // a clipped square.
  if (!MarkerFits(x, y, width, height)) return;
  ForSquareOutline(x, y, [this, colour](int px, int py) { SetPixel(px, py, colour); });
}

}  // namespace grayedge
