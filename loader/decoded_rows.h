#pragma once

// What every format's reader does around its decoder: the size check before
// anything is allocated from a header, and the hand-over of the decoded rows
// to the image once they are all in.

#include <string>

#include "grayedge/image_loader.h"

namespace grayedge {

class GrowingRows;

// Rejects sizes beyond the limits in grayedge/image_limits.h; "" when they
// are within.
std::string SizeOverLimit(long long width, long long height);

// Hands the decoded rows to `image` as a gray or RGB raster with `info`;
// out of memory for `what` when the row table cannot be had.
Status TakeDecodedRows(GrowingRows& rows, const ImageInfo& info, bool colour,
                       const std::string& what, LoadedImage& image);

}  // namespace grayedge
