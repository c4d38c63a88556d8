#include "loader/given_rows.h"

#include <cstdint>
#include <cstring>
#include <type_traits>
#include <utility>

namespace grayedge {

namespace {

template <typename Sample>
void CopyRows(Sample* const* from, int height, std::size_t rowLength, void* const* to) {
  if (rowLength == 0) return;
  for (int y = 0; y < height; ++y) std::memcpy(to[y], from[y], rowLength * sizeof(Sample));
}

// Rows of `channels` samples a pixel, then one of alpha (of `alpha`, or
// `opaque` where it has no rows).
template <typename Sample>
void Interleave(Sample* const* from, Sample* const* alpha, int height, int width, int channels,
                Sample opaque, void* const* to) {
  for (int y = 0; y < height; ++y) {
    const Sample* in = from[y];
    const Sample* a = alpha ? alpha[y] : nullptr;
    Sample* out = static_cast<Sample*>(to[y]);
    for (int x = 0; x < width; ++x) {
      for (int c = 0; c < channels; ++c) *out++ = *in++;
      *out++ = a ? a[x] : opaque;
    }
  }
}

template <typename Raster, typename Alpha, typename Sample>
void CopyOut(const Raster& raster, const Alpha& alpha, int channels, bool withAlpha,
             Sample opaque, void* const* to) {
  if (withAlpha) {
    Interleave(raster.data, alpha.data, raster.height, raster.width, channels, opaque, to);
  } else {
    CopyRows(raster.data, raster.height,
             static_cast<std::size_t>(raster.width) * static_cast<std::size_t>(channels), to);
  }
}

// A raster of the shape's size with the given rows' samples; false when
// memory runs out.
template <typename Raster>
bool Back(const GivenRows& given, int channels, Raster& raster) {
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

RowShape ShapeOf(const LoadedImage& image, bool withAlpha) {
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
  shape.orientation = image.orientation;
  return shape;
}

Status CopyToGivenRows(const LoadedImage& image, bool withAlpha, const RowsFor& into) {
  const RowShape shape = ShapeOf(image, withAlpha);
  void* const* rows = into.rows(into.user, shape);
  if (!rows) return OutOfMemory("the image");
  if (image.deep) {
    if (image.colour) {
      CopyOut(image.rgb16, image.alpha16, 3, withAlpha, std::uint16_t{65535}, rows);
    } else {
      CopyOut(image.gray16, image.alpha16, 1, withAlpha, std::uint16_t{65535}, rows);
    }
  } else if (image.colour) {
    CopyOut(image.rgb, image.alpha, 3, withAlpha, static_cast<unsigned char>(255), rows);
  } else {
    CopyOut(image.gray, image.alpha, 1, withAlpha, static_cast<unsigned char>(255), rows);
  }
  return OkStatus();
}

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
