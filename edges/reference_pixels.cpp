#include "edges/reference_pixels.h"

#include <cmath>

namespace grayedge {

ReferencePixel ReferenceAt(const float* sample, const BandKernel& kernel, SlopeBounds bounds) {
  // The row loops' double steps; where they run fused float steps instead,
  // FloatStepsAreExact has proven those equal to these.
  float gx = 0.0f, gy = 0.0f;
  for (const CorrelationTerm& t : kernel.terms) {
    const double v = sample[t.offset];
    if (t.uses != CorrelationTerm::kOnlyY) {
      gx = static_cast<float>(static_cast<double>(gx) + v * static_cast<double>(t.weightX));
    }
    if (t.uses != CorrelationTerm::kOnlyX) {
      gy = static_cast<float>(static_cast<double>(gy) + v * static_cast<double>(t.weightY));
    }
  }
  return FromResponses(gx, gy, bounds);
}

ReferencePixel FromResponses(float gx, float gy, SlopeBounds bounds) {
  ReferencePixel p;
  p.gx = gx;
  p.gy = gy;
  // gx = 0 gives an infinite or NaN slope, which lies in no interval: Vertical.
  const float slope = gy / gx;
  p.direction = kVertical;
  if (slope > bounds.tanPi8 && slope <= bounds.tan3Pi8) {
    p.direction = kDiagonal45;
  } else if (slope > -bounds.tanPi8 && slope <= bounds.tanPi8) {
    p.direction = kHorizontal;
  } else if (slope > -bounds.tan3Pi8 && slope <= -bounds.tanPi8) {
    p.direction = kDiagonal135;
  }
  const double x = gx, y = gy;
  p.magnitude = static_cast<float>(std::sqrt(x * x + y * y));
  return p;
}

}  // namespace grayedge
