#pragma once

namespace grayedge {

// A marker's 5 x 5 box, centred on (x, y), lies wholly inside the raster:
// markers are drawn whole or not at all, never clipped.
inline bool MarkerFits(int x, int y, int width, int height) {
  return 1 < y && y < height - 2 && 1 < x && x < width - 2;
}

}  // namespace grayedge
