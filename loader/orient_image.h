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

}  // namespace grayedge
