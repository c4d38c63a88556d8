#pragma once

// The certified path of the detector: responses from separable float passes
// (edges/approximate_hwy.cpp), a proven bound on their distance from the
// reference's own responses, and from it the margins every decision of a
// pixel must clear to be taken on the approximation (see the source for the
// proof). Pixels whose decisions are closer take the reference's steps
// (edges/reference_pixels.h).

#include <cstdint>
#include <vector>

#include "edges/band_kernel.h"
#include "edges/gradient_rows.h"

namespace grayedge {

// The 1-D factors of both kernels, index d = 0 .. reach: gauss[d] =
// float(exp(-d^2 / (2 s2))), slope[d] = float(exp(-d^2 / (2 s2)) * d / s2)
// (slope[0] = 0). The kernels' weights are, within rounding,
// kernelX(dy, dx) = gauss[|dy|] * -dx/|dx| slope[|dx|] and
// kernelY(dy, dx) = dy/|dy| slope[|dy|] * gauss[|dx|].
struct SeparableFactors {
  int rowReach = 0, columnReach = 0;
  std::vector<float> rowGauss, rowSlope, columnGauss, columnSlope;
};

// Every constant the decisions of the certified path read.
struct DecisionMargins {
  float response = 0;   // E: |approximate - reference| of either response
  float magnitude = 0;  // 1.5 E, rounded up: the absolute part of the magnitudes' bound
  // E (1 + t)(1 + 2^-16), rounded up, for t = tan(pi/8) and tan(3pi/8).
  float classPi8 = 0, class3Pi8 = 0;
  SlopeBounds slopes{};
  // A block's bound: every reference magnitude of a pixel whose window's
  // samples all lie in [lo, hi] is at most
  // float(float(rangeSlope (hi - lo)) + rangeBase).
  float rangeSlope = 0, rangeBase = 0;
};

struct CertifiedKernel {
  SeparableFactors factors;
  DecisionMargins margins;
  // False when the bound cannot be proven small enough (kernels of more
  // than 4096 terms, no weight at all): the detection then takes the
  // reference's steps everywhere.
  bool usable = false;
};

// The factors and margins of a reference kernel of these reaches (the
// kernel `reference` was made of) over samples 0 .. maxSample.
CertifiedKernel MakeCertifiedKernel(const BandKernel& reference, float s2, int rowReach,
                                    int columnReach, int maxSample);

// The bound E alone, before any test scale, in double.
double ResponseBound(const BandKernel& reference, const SeparableFactors& factors, float s2,
                     int maxSample);

// Tests only: every bound is multiplied by `scale` (1 unless set), so that a
// bound too small can be seen to fail the tests. Not for use during a
// detection.
void SetDecisionBoundScale(double scale);

}  // namespace grayedge
