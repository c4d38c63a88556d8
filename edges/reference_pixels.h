#pragma once

// The reference's own steps for one pixel, for the pixels whose decisions
// the approximation leaves open: the same terms in the same order as the
// row loops' correlation (RowKernels::correlate), each step formed in
// double and stored as float; then the class, the magnitude and the
// normalised value as classify and normalise form them. Each gives the
// bits the row loops give for that pixel.

#include <cstdint>

#include "edges/approximate.h"
#include "edges/band_kernel.h"
#include "edges/gradient_rows.h"

namespace grayedge {

struct ReferencePixel {
  float gx, gy;
  std::uint8_t direction;  // GradientDirection
  float magnitude;         // before any division
};

// `sample` is the pixel's own element of a padded band (PaddedBand::At).
ReferencePixel ReferenceAt(const float* sample, const BandKernel& kernel, SlopeBounds bounds);
// The class and magnitude of the reference's responses, as classify forms them.
ReferencePixel FromResponses(float gx, float gy, SlopeBounds bounds);

// The value suppression compares: the magnitude as Scaling says.
inline float Scaled(float magnitude, Scaling scaling, float normaliser) {
  return scaling == Scaling::kZero   ? 0.0f
         : scaling == Scaling::kNone ? magnitude
                                     : magnitude / normaliser;
}

}  // namespace grayedge
