#pragma once

namespace grayedge {

// A marker's 5 x 5 box, centred on (x, y), lies wholly inside the raster:
// markers are drawn whole or not at all, never clipped. Wide enough for the
// sides of any array a binding holds, beyond a raster's int.
inline bool MarkerFits(long long x, long long y, long long width, long long height) {
  return 1 < y && y < height - 2 && 1 < x && x < width - 2;
}

// The 16 pixels of the box's outline, put(x, y) for each: the lower side,
// the right, the upper, then the left.
template <typename Put>
void ForSquareOutline(int x, int y, const Put& put) {
  for (int dx = 2; dx >= -2; --dx) put(x + dx, y + 2);
  for (int dy = 1; dy >= -1; --dy) put(x + 2, y + dy);
  for (int dx = 2; dx >= -2; --dx) put(x + dx, y - 2);
  for (int dy = 1; dy >= -1; --dy) put(x - 2, y + dy);
}

// The 9 pixels of the plus: its row, then its column above and below.
template <typename Put>
void ForPlus(int x, int y, const Put& put) {
  for (int dx = 2; dx >= -2; --dx) put(x + dx, y);
  for (int dy : {2, 1, -1, -2}) put(x, y + dy);
}

}  // namespace grayedge
