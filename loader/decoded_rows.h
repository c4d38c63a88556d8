#pragma once

// What every format's reader does around its decoder: the size check before
// anything is allocated from a header, and the hand-over of the decoded rows
// to the image once they are all in.

#include <cstdint>
#include <string>

#include "common/growing_rows.h"
#include "grayedge/image_loader.h"

namespace grayedge {

// Rejects sizes beyond the limits in grayedge/image_limits.h; "" when they
// are within.
std::string SizeOverLimit(long long width, long long height);

// Hands the decoded rows to `image` as a gray or RGB raster with `info`;
// out of memory for `what` when the row table cannot be had. The 16-bit
// rows go to the 16-bit rasters, with the file's maximum value.
Status TakeDecodedRows(GrowingRows& rows, const ImageInfo& info, bool colour,
                       const std::string& what, LoadedImage& image);
Status TakeDecodedRows(GrowingRowsOf<std::uint16_t>& rows, const ImageInfo& info, bool colour,
                       const std::string& what, LoadedImage& image);
// Hands rows of alpha samples, one a pixel, to image.alpha (or alpha16).
Status TakeAlphaRows(GrowingRows& rows, const ImageInfo& info, const std::string& what,
                     LoadedImage& image);
Status TakeAlphaRows(GrowingRowsOf<std::uint16_t>& rows, const ImageInfo& info,
                     const std::string& what, LoadedImage& image);

}  // namespace grayedge
