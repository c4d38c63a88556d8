#pragma once

#include <cstddef>
#include <memory>
#include <vector>

#include "kernel.h"
#include "simd_path.h"

namespace grayedge {

// A band of the image's samples as floats (exact: they are integers up to
// 255), zero-padded around the image: a source pixel outside the image
// reads 0, and adding 0 * weight to a response leaves it as it is
// (responses start at +0 and never become -0), so the padding gives exactly
// the sums that skip such pixels, with no bounds tests. A band holds the
// rows that `kBandRows` output rows need.
class PaddedBand {
 public:
  static constexpr int kBandRows = 32;
  // Rows are padded to whole vector strips, so a strip may run past `width`:
  // a whole number of strips of every vector path (28, 48, 56 and 96 pixels).
  static constexpr int kStrip = 672;

  // False when memory cannot be had.
  bool Allocate(int width, int padRows, int padCols);
  // Fills the band for output rows first .. first + kBandRows - 1.
  void Load(unsigned char* const* rows, int height, int width, int first);

  // Band element of image row y (within the loaded band), column x.
  const float* At(int y, int x) const {
    return values_.get() + static_cast<std::size_t>(y - first_ + padRows_) * stride_ +
           (x + padCols_);
  }
  std::ptrdiff_t Offset(int dy, int dx) const {
    return static_cast<std::ptrdiff_t>(dy) * static_cast<std::ptrdiff_t>(stride_) + dx;
  }
  int PaddedWidth() const { return paddedWidth_; }

 private:
  std::unique_ptr<float[]> values_;
  std::size_t stride_ = 0;
  int padRows_ = 0, padCols_ = 0, paddedWidth_ = 0, first_ = 0;
};

// One kernel offset as a distance in the band, with its two weights; a
// weight that is exactly 0 adds nothing and its update is skipped. The
// weights are repeated once per vector lane for the vector paths.
struct alignas(64) BandTerm {
  std::ptrdiff_t offset;
  float weightX;
  float weightY;
  enum Uses : unsigned char { kBoth, kOnlyX, kOnlyY } uses;
  alignas(32) double doubleX[4];
  alignas(32) double doubleY[4];
  alignas(32) float floatX[8];
  alignas(32) float floatY[8];
};

// The terms of both kernels in kernel order (rows outer, columns inner),
// and whether single-precision fused multiply-adds give exactly the
// specified double-then-float steps (see SumsFitInDouble in the source).
struct BandKernel {
  std::vector<BandTerm> terms;
  bool floatExact = false;
};
BandKernel MakeBandKernel(const PaddedBand& band, float s2, int rowReach, int columnReach);

// The responses of row y at columns 0 .. band.PaddedWidth() - 1: for each
// term in order, response = float(sample * weight + response), in double.
void CorrelateRow(SimdPath path, const PaddedBand& band, const BandKernel& kernel, int y,
                  float* gx, float* gy);

}  // namespace grayedge
