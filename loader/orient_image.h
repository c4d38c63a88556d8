#pragma once

// Turns a loaded image as its Exif orientation says it is to be shown.

#include "grayedge/image_loader.h"

namespace grayedge {

// Orientation 1 .. 8 as Exif numbers them: the stored row 0 is shown at
// the top (1, 2: mirrored), the bottom (3: turned half round, 4: mirrored
// top to bottom), the left (5: transposed, 6: turned a quarter clockwise)
// or the right (7: transposed the other way, 8: turned a quarter
// anticlockwise). Every raster the image holds (colour or gray, deep or
// not, alpha) is turned; 5 to 8 swap height and width. 2 to 4 work in
// place; 5 to 8 hold a second copy while they turn. On failure (kNoMemory)
// the image is as it was.
Status OrientImage(LoadedImage& image, int orientation);

// Where the pixel shown at (x, y) is stored, in an image of storedWidth x
// storedHeight turned by `orientation` (any other than 2 .. 8: as stored).
inline void StoredPixel(int orientation, int storedWidth, int storedHeight, int x, int y, int& sx,
                        int& sy) {
  const bool across = orientation >= 5 && orientation <= 8;  // rows shown as columns
  sx = across ? y : x;
  sy = across ? x : y;
  if (orientation == 2 || orientation == 3 || orientation == 7 || orientation == 8) {
    sx = storedWidth - 1 - sx;
  }
  if (orientation == 3 || orientation == 4 || orientation == 6 || orientation == 7) {
    sy = storedHeight - 1 - sy;
  }
}

}  // namespace grayedge
