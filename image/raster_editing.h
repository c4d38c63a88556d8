#pragma once

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <type_traits>

#include "image/marker.h"

namespace grayedge {

// Editing steps shared by the raster classes (8- and 16-bit, gray and
// colour), which have the same fields but no common base; `channels`
// samples a pixel.

template <typename Raster>
using SampleOf = std::remove_pointer_t<std::remove_pointer_t<decltype(Raster::data)>>;

// Samples in `width` pixels; size_t, since 3 * width passes INT_MAX for
// widths over 715,827,882.
inline std::size_t RowSamples(int width, int channels) {
  return static_cast<std::size_t>(channels) * static_cast<std::size_t>(std::max(0, width));
}

// Copies the block both rasters hold: a smaller source is never read past.
template <typename Raster>
void CopyRasterPixels(Raster& to, const Raster& from, int channels) {
  if (!to.data || !from.data) return;
  const int rows = std::min(to.height, from.height);
  const std::size_t samples = RowSamples(std::min(to.width, from.width), channels);
  for (int i = 0; i < rows; ++i) {
    if (samples > 0) std::memcpy(to.data[i], from.data[i], samples * sizeof(SampleOf<Raster>));
  }
}

// Every sample `value`.
template <typename Raster>
void FillSamples(Raster& raster, SampleOf<Raster> value, int channels) {
  const std::size_t samples = RowSamples(raster.width, channels);
  for (int i = 0; i < raster.height; ++i) std::fill(raster.data[i], raster.data[i] + samples, value);
}

// Colour sample 2 is red, 1 green, 0 blue.
template <typename Sample>
void PutColour(Sample* pixel, const Sample* colour) {
  pixel[0] = colour[2];
  pixel[1] = colour[1];
  pixel[2] = colour[0];
}

template <typename Raster>
void FillColour(Raster& raster, const SampleOf<Raster>* colour) {
  const std::size_t samples = RowSamples(raster.width, 3);
  for (int i = 0; i < raster.height; ++i) {
    for (std::size_t k = 0; k < samples; k += 3) PutColour(raster.data[i] + k, colour);
  }
}

// Outside the raster nothing is written.
template <typename Raster>
bool InsideRaster(const Raster& raster, int x, int y) {
  return 0 <= y && y < raster.height && 0 <= x && x < raster.width;
}

template <typename Raster>
void SetColour(Raster& raster, int x, int y, const SampleOf<Raster>* colour) {
  if (InsideRaster(raster, x, y)) PutColour(raster.data[y] + 3 * static_cast<std::size_t>(x), colour);
}

// The markers, drawn whole or not at all.
template <typename Raster>
void DrawGraySquare(Raster& raster, int x, int y, SampleOf<Raster> value) {
  if (!MarkerFits(x, y, raster.width, raster.height)) return;
  ForSquareOutline(x, y, [&raster, value](int px, int py) { raster.data[py][px] = value; });
}

template <typename Raster>
void DrawGrayPlus(Raster& raster, int x, int y, SampleOf<Raster> value) {
  if (!MarkerFits(x, y, raster.width, raster.height)) return;
  ForPlus(x, y, [&raster, value](int px, int py) { raster.data[py][px] = value; });
}

template <typename Raster>
void DrawColourSquare(Raster& raster, int x, int y, const SampleOf<Raster>* colour) {
  if (!MarkerFits(x, y, raster.width, raster.height)) return;
  ForSquareOutline(x, y, [&raster, colour](int px, int py) { SetColour(raster, px, py, colour); });
}

}  // namespace grayedge
