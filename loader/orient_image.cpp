/*
 * Rearranges the pixels of a loaded image so that they are stored in the order they are shown.
 * Orientations 2 to 4 keep the size, so Flip works on each raster directly. For 5 to 8 Turn builds
 * new rasters by asking StoredPixel where each shown pixel lies, and these replace the old ones
 * only after all have been built.
 */
#include "loader/orient_image.h"

#include <algorithm>
#include <cstddef>
#include <utility>

namespace grayedge {

namespace {

// Mirrors each row (2), the order of the rows (4), or both (3), in place.
template <int kChannels, typename Raster>
void Flip(Raster& r, bool columns, bool rows) {
  if (!r.data) return;
  // Only the row pointers change places, so row order and memory order may differ afterwards.
  if (rows) std::reverse(r.data, r.data + r.height);
  if (!columns) return;
  for (int y = 0; y < r.height; ++y) {
    auto* row = r.data[y];
    // The middle column of an odd width stays put: width 5 swaps 0 with 4 and 1 with 3.
    for (int a = 0, b = r.width - 1; a < b; ++a, --b) {
      for (int c = 0; c < kChannels; ++c) std::swap(row[a * kChannels + c], row[b * kChannels + c]);
    }
  }
}

// The turned copy for 5 .. 8: shown pixel (y, x) of the width x height
// result is stored pixel (sy, sx).
template <int kChannels, typename Raster>
bool Turn(const Raster& r, int orientation, Raster& out) {
  if (!r.data) return true;
  const int h = r.height, w = r.width;
  Raster turned(w, h);
  // Null data means failure only when there are pixels to hold.
  if (!turned.data && w > 0 && h > 0) return false;
  turned.maxVal = r.maxVal;
  // With orientation 6 and 4 x 3 stored, shown (2, 0) gives sx = 0, sy = 3 - 1 - 2 = 0: the stored
  // top left lands top right.
  for (int y = 0; y < w; ++y) {
    auto* to = turned.data[y];
    for (int x = 0; x < h; ++x) {
      int sx, sy;
      StoredPixel(orientation, w, h, x, y, sx, sy);
      const auto* from = r.data[sy] + static_cast<std::size_t>(sx) * kChannels;
      for (int c = 0; c < kChannels; ++c) to[x * kChannels + c] = from[c];
    }
  }
  out = std::move(turned);
  return true;
}

}  // namespace

Status OrientImage(LoadedImage& image, int orientation) {
  if (orientation >= 2 && orientation <= 4) {
    const bool columns = orientation != 4, rows = orientation != 2;
    Flip<1>(image.gray, columns, rows);
    Flip<3>(image.rgb, columns, rows);
    Flip<1>(image.gray16, columns, rows);
    Flip<3>(image.rgb16, columns, rows);
    Flip<1>(image.alpha, columns, rows);
    Flip<1>(image.alpha16, columns, rows);
    return OkStatus();
  }
  if (orientation < 5 || orientation > 8) return OkStatus();
  GrayImage gray, alpha;
  RgbImage rgb;
  GrayImage16 gray16, alpha16;
  RgbImage16 rgb16;
  // The first failure ends the chain with `image` still untouched.
  if (!Turn<1>(image.gray, orientation, gray) || !Turn<3>(image.rgb, orientation, rgb) ||
      !Turn<1>(image.gray16, orientation, gray16) || !Turn<3>(image.rgb16, orientation, rgb16) ||
      !Turn<1>(image.alpha, orientation, alpha) || !Turn<1>(image.alpha16, orientation, alpha16)) {
    return OutOfMemory("the image turned as its orientation says");
  }
  if (image.gray.data) image.gray = std::move(gray);
  if (image.rgb.data) image.rgb = std::move(rgb);
  if (image.gray16.data) image.gray16 = std::move(gray16);
  if (image.rgb16.data) image.rgb16 = std::move(rgb16);
  if (image.alpha.data) image.alpha = std::move(alpha);
  if (image.alpha16.data) image.alpha16 = std::move(alpha16);
  return OkStatus();
}

}  // namespace grayedge
