#pragma once

// The subpixel points of chain pixels (grayedge/edge_chains.h), from the
// detector's planes, and the gradient angle from its responses.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "grayedge/edge_chains.h"

namespace grayedge {

// atan2(y, x) in -pi .. pi from + - * / and sqrt alone, each rounded as
// IEEE double: the same bits on every target (a library's atan2 is not).
// Within a few units in the last place of the true angle.
double PortableAtan2(double y, double x);

// The detector's responses gx, gy at single pixels, summed in its order
// (edges/row_kernels.h: response = float(sample * weight + response) in
// double, term by term in kernel order, terms of weight 0 skipped, samples
// outside the image 0), so that they are the detector's bits.
class PixelResponses {
 public:
  PixelResponses(float sigma, bool searched, int height, int width);
  template <typename Sample>
  void At(const Sample* const* rows, int row, int column, float& gx, float& gy) const;
  // The angles of points whose pixels are set, eight at a time where the
  // kernels of all four lie inside the image (each pixel's steps as At
  // takes them: eight chains of rounded steps side by side run faster than
  // one after another).
  template <typename Sample>
  void Angles(const Sample* const* rows, ChainPoint* points, std::size_t count) const;

 private:
  struct Term {
    int dy, dx;
    float wx, wy;
  };
  std::vector<Term> terms_;
  int height_, width_;
  int reach_ = 0;  // the largest offset of any term
};

// The points of `pixels` (indices row * width + column) from the planes
// (magnitudes in the thresholds' unit, direction classes), with angles when
// `rows` is set.
struct PointPlanes {
  int height, width;
  const float* magnitude;
  const std::uint8_t* direction;
};
template <typename Sample>
void MakePoints(const PointPlanes& planes, const std::uint32_t* pixels, std::size_t count,
                const Sample* const* rows, const PixelResponses* responses, ChainPoint* out);

}  // namespace grayedge
