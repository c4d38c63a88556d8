#pragma once

#include "grayedge/marker.h"

namespace grayedge {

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
