#include "edges/padded_band.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "edges/approximate.h"
#include "edges/kernel.h"

namespace grayedge {

BandShape::BandShape(int width, int bandRows, int padRows, int padCols, std::size_t strip)
    : width(width), bandRows(bandRows), padRows(padRows), padCols(padCols) {
  paddedWidth = (static_cast<std::size_t>(width) + strip - 1) / strip * strip;
  stride = paddedWidth + 2 * static_cast<std::size_t>(padCols);
}

bool PaddedBand::Allocate(const BandShape& shape) {
  shape_ = shape;
  const std::size_t rows =
      static_cast<std::size_t>(shape.bandRows) + 2 * static_cast<std::size_t>(shape.padRows);
  // Load only ever writes the image's columns: the columns around them are
  // zeroed once, here (the whole band is as large as the frame when every
  // thread shares one, and zeroing it all cost more than loading it).
  values_.reset(new (std::nothrow) float[rows * shape.stride]);
  if (!values_) return false;
  const std::size_t left = static_cast<std::size_t>(shape.padCols);
  const std::size_t right = left + static_cast<std::size_t>(shape.width);
  for (std::size_t r = 0; r < rows; ++r) {
    float* row = values_.get() + r * shape.stride;
    std::fill(row, row + left, 0.0f);
    std::fill(row + right, row + shape.stride, 0.0f);
  }
  return true;
}

namespace {

// Samples as floats, exact on every target: the best one's vector loop.
void Widen(const unsigned char* in, std::size_t count, float* out) {
  BestApproximateKernels().widenBytes(in, count, out);
}
void Widen(const std::uint16_t* in, std::size_t count, float* out) {
  BestApproximateKernels().widenWords(in, count, out);
}

// Rows r0 .. r1 - 1 of a band whose row 0 is image row `top`.
template <typename Sample>
void FillRows(float* values, const BandShape& shape, const Sample* const* rows, int height,
              int width, long long top, long long r0, long long r1) {
  for (long long r = r0; r < r1; ++r) {
    const long long y = top + r;
    float* out = values + static_cast<std::size_t>(r) * shape.stride + shape.padCols;
    if (y < 0 || y >= height) {
      std::fill(out, out + width, 0.0f);
    } else {
      Widen(rows[y], static_cast<std::size_t>(width), out);
    }
  }
}

}  // namespace

void PaddedBand::Load(const unsigned char* const* rows, int height, int width, int first) {
  first_ = first;
  FillRows(values_.get(), shape_, rows, height, width,
           static_cast<long long>(first) - shape_.padRows, 0,
           shape_.bandRows + 2LL * shape_.padRows);
}

void PaddedBand::Load(const std::uint16_t* const* rows, int height, int width, int first) {
  first_ = first;
  FillRows(values_.get(), shape_, rows, height, width,
           static_cast<long long>(first) - shape_.padRows, 0,
           shape_.bandRows + 2LL * shape_.padRows);
}

}  // namespace grayedge
