#pragma once

namespace grayedge {

// A marker's 5 x 5 box, centred on (x, y), lies wholly inside the raster:
// markers (DrawSquare, DrawPlus) are drawn whole or not at all, never
// clipped. Wide enough for the sides of any array a binding holds, beyond
// a raster's int.
inline bool MarkerFits(long long x, long long y, long long width, long long height) {
  return 1 < y && y < height - 2 && 1 < x && x < width - 2;
}

}  // namespace grayedge
