#pragma once

// Moving a loaded image to and from rows of the caller's (LoadImageInto),
// for the images that could not decode straight into them.

#include "grayedge/image_loader.h"
#include "loader/decoded_rows.h"

namespace grayedge {

// The shape of `image` (as stored) as the caller's rows hold it turned by
// `orientation`: alpha as the last channel when `withAlpha`.
RowShape ShapeOf(const LoadedImage& image, bool withAlpha, int orientation);

// Asks `into` for rows of that shape and copies the image there, turned in
// the copy (no turned raster is made), alpha interleaved when `withAlpha`
// (opaque where the image has none).
Status CopyToGivenRows(const LoadedImage& image, bool withAlpha, int orientation,
                       const RowsFor& into);

// The image that went into `given` (as stored, without alpha), copied
// back into rasters of `image`'s own, so that it can be turned.
Status CopyFromGivenRows(const GivenRows& given, LoadedImage& image);

}  // namespace grayedge
