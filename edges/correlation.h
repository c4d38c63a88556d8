#pragma once

#include <cstddef>
#include <memory>
#include <vector>

#include "edges/kernel.h"

namespace grayedge {

// The image's samples as doubles in a zero-padded plane: a source pixel
// outside the image reads 0, and adding 0 * weight to a response leaves it
// as it is (responses start at +0 and never become -0), so the padding gives
// exactly the sums that skip such pixels, with no bounds tests.
class PaddedPlane {
 public:
  // Rows are padded to whole vector strips, so a strip may run past `width`.
  static constexpr int kStrip = 64;

  // False when memory cannot be had.
  bool Build(unsigned char* const* rows, int height, int width, int padRows, int padCols);
  void Release();

  // Plane element of image row y, column x.
  const double* At(int y, int x) const {
    return values_.get() + static_cast<std::size_t>(y + padRows_) * stride_ + (x + padCols_);
  }
  std::ptrdiff_t Offset(int dy, int dx) const {
    return static_cast<std::ptrdiff_t>(dy) * static_cast<std::ptrdiff_t>(stride_) + dx;
  }
  int PaddedWidth() const { return paddedWidth_; }

 private:
  struct FreeValues {
    void operator()(double* values) const;
  };
  std::unique_ptr<double[], FreeValues> values_;
  std::size_t stride_ = 0;
  int padRows_ = 0, padCols_ = 0, paddedWidth_ = 0;
};

// One kernel term as a distance in the plane.
struct PlaneTerm {
  std::ptrdiff_t offset;
  double weight;
};
std::vector<PlaneTerm> ToPlaneTerms(const PaddedPlane& plane, const std::vector<KernelTerm>& terms);

// Which implementation computes the responses. All give identical results.
enum class SimdPath { kPortable, kAvx2, kAvx512 };
SimdPath BestSimdPath();
// The path the detector uses: the best one, unless a test forces another.
SimdPath ActiveSimdPath();
void ForceSimdPath(SimdPath path);

// The response of row y at columns 0 .. plane.PaddedWidth() - 1: for each
// term in order, response = float(sample * weight + response), in double.
void CorrelateRow(SimdPath path, const PaddedPlane& plane, const std::vector<PlaneTerm>& terms,
                  int y, float* response);

}  // namespace grayedge
