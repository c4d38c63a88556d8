/*
 * Copies decoded rasters into rows supplied by the caller, and back. CopyToGivenRows works out the
 * shown shape with ShapeOf, asks the caller for rows of that shape and lets CopyOut fill them,
 * turning and adding alpha on the way. CopyFromGivenRows goes the other way through Back, without
 * a turn, for an image that was decoded into such rows but still has to be turned. Both report
 * running out of memory as their failure.
 */
#include "loader/given_rows.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <type_traits>
#include <utility>

#include "loader/orient_image.h"

namespace grayedge {

namespace {

template <typename Sample>
void CopyRows(Sample* const* from, int height, std::size_t rowLength, void* const* to) {
  // An empty row may come with null pointers, which memcpy must not be given even for zero bytes.
  if (rowLength == 0) return;
  for (int y = 0; y < height; ++y) std::memcpy(to[y], from[y], rowLength * sizeof(Sample));
}

// Shown pixels x0 .. x1 of row y from the turned raster: `kChannels`
// samples, then with `kAlpha` one of `alpha` (`opaque` where it has none).
// Along a shown row the stored place moves by a fixed step.
template <int kChannels, bool kAlpha, typename Sample>
void CopyRun(Sample* const* data, Sample* const* alpha, int width, int height, int orientation,
             int y, int x0, int x1, Sample opaque, Sample* out) {
  int sx, sy, nx, ny;
  StoredPixel(orientation, width, height, x0, y, sx, sy);
  // Only the difference to this neighbour counts, so it does not matter that x0 + 1 may lie past
  // the shown width. In a quarter turn dx is 0 and dy is 1 or -1: one shown row runs along a
  // stored column.
  StoredPixel(orientation, width, height, x0 + 1, y, nx, ny);
  const int dx = nx - sx, dy = ny - sy;
  for (int x = x0; x < x1; ++x, sx += dx, sy += dy) {
    const Sample* in = data[sy] + static_cast<std::size_t>(sx) * kChannels;
    for (int c = 0; c < kChannels; ++c) *out++ = in[c];
    if (kAlpha) *out++ = alpha ? alpha[sy][sx] : opaque;
  }
}

// The raster turned by `orientation` into the rows, alpha beside its
// samples when `withAlpha`.
template <int kChannels, typename Raster, typename Alpha, typename Sample>
void CopyOut(const Raster& raster, const Alpha& alpha, bool withAlpha, Sample opaque,
             int orientation, void* const* to) {
  if (orientation == 1 && !withAlpha) {
    CopyRows(raster.data, raster.height,
             static_cast<std::size_t>(raster.width) * static_cast<std::size_t>(kChannels), to);
    return;
  }
  const bool across = orientation >= 5 && orientation <= 8;
  // The shown size: a raster 300 wide and 200 high under orientation 6 is shown 200 wide and 300
  // high. CopyRun still gets the stored size, which it passes to StoredPixel.
  const int width = across ? raster.height : raster.width;
  const int height = across ? raster.width : raster.height;
  const int pixel = kChannels + (withAlpha ? 1 : 0);
  // In tiles, so that a turn's stored rows stay in cache while a tile of
  // shown rows reads across them.
  constexpr int kTile = 64;
  for (int y0 = 0; y0 < height; y0 += kTile) {
    const int y1 = std::min(height, y0 + kTile);
    for (int x0 = 0; x0 < width; x0 += kTile) {
      const int x1 = std::min(width, x0 + kTile);
      for (int y = y0; y < y1; ++y) {
        // Start of the tile in this row, counted in samples: with RGB and alpha, x0 = 64 begins at
        // 256.
        Sample* out = static_cast<Sample*>(to[y]) + static_cast<std::size_t>(x0) * pixel;
        if (withAlpha) {
          CopyRun<kChannels, true>(raster.data, alpha.data, raster.width, raster.height,
                                   orientation, y, x0, x1, opaque, out);
        } else {
          CopyRun<kChannels, false>(raster.data, alpha.data, raster.width, raster.height,
                                    orientation, y, x0, x1, opaque, out);
        }
      }
    }
  }
}

// A raster of the shape's size with the given rows' samples; false when
// memory runs out.
template <typename Raster>
bool Back(const GivenRows& given, int channels, Raster& raster) {
  // Filled apart and moved in at the end, so raster is untouched when the allocation fails.
  Raster copy(given.shape.height, given.shape.width);
  if (!copy.data) return false;
  using Sample = std::remove_pointer_t<std::remove_pointer_t<decltype(raster.data)>>;
  CopyRows(reinterpret_cast<Sample* const*>(given.table), copy.height,
           static_cast<std::size_t>(copy.width) * static_cast<std::size_t>(channels),
           reinterpret_cast<void* const*>(copy.data));
  copy.maxVal = given.shape.maxVal;
  raster = std::move(copy);
  return true;
}

}  // namespace

RowShape ShapeOf(const LoadedImage& image, bool withAlpha, int orientation) {
  RowShape shape;
  const int colourChannels = image.colour ? 3 : 1;
  shape.channels = colourChannels + (withAlpha ? 1 : 0);
  shape.bitDepth = image.deep ? 16 : 8;
  if (image.deep) {
    shape.width = image.colour ? image.rgb16.width : image.gray16.width;
    shape.height = image.colour ? image.rgb16.height : image.gray16.height;
    shape.maxVal = image.colour ? image.rgb16.maxVal : image.gray16.maxVal;
  } else {
    shape.width = image.colour ? image.rgb.width : image.gray.width;
    shape.height = image.colour ? image.rgb.height : image.gray.height;
    shape.maxVal = 255;
  }
  if (orientation >= 5 && orientation <= 8) std::swap(shape.width, shape.height);
  shape.orientation = orientation;
  return shape;
}

Status CopyToGivenRows(const LoadedImage& image, bool withAlpha, int orientation,
                       const RowsFor& into) {
  const RowShape shape = ShapeOf(image, withAlpha, orientation);
  // Asked once per call. The table must hold shape.height rows of shape.width * shape.channels
  // samples each; null is taken as out of memory.
  void* const* rows = into.rows(into.user, shape);
  if (!rows) return OutOfMemory("the image");
  const int o = orientation;
  // Typed constants, because CopyOut deduces Sample from them and it has to match the raster's own
  // sample type.
  const std::uint16_t wide = 65535;
  const unsigned char narrow = 255;
  if (image.deep) {
    if (image.colour) {
      CopyOut<3>(image.rgb16, image.alpha16, withAlpha, wide, o, rows);
    } else {
      CopyOut<1>(image.gray16, image.alpha16, withAlpha, wide, o, rows);
    }
  } else if (image.colour) {
    CopyOut<3>(image.rgb, image.alpha, withAlpha, narrow, o, rows);
  } else {
    CopyOut<1>(image.gray, image.alpha, withAlpha, narrow, o, rows);
  }
  return OkStatus();
}

// Leaves colour, deep and the alpha planes alone. CopyToGivenRows chooses its raster by those two
// flags, so they have to agree with given.shape. A channel count other than 3 is taken as gray.
Status CopyFromGivenRows(const GivenRows& given, LoadedImage& image) {
  const RowShape& shape = given.shape;
  bool copied = false;
  if (shape.bitDepth == 16) {
    copied = shape.channels == 3 ? Back(given, 3, image.rgb16) : Back(given, 1, image.gray16);
  } else {
    copied = shape.channels == 3 ? Back(given, 3, image.rgb) : Back(given, 1, image.gray);
  }
  return copied ? OkStatus() : OutOfMemory("the image");
}

}  // namespace grayedge
