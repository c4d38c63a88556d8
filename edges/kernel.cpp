/*
 * Sizes and evaluates the Canny derivative-of-Gaussian kernel from s2, the squared sigma.
 * HalfWidth and WeightsAt both test s2 first, so a 0 or NaN never reaches their divisions.
 */
#include "edges/kernel.h"

#include <cmath>

#include "grayedge/round.h"

namespace grayedge {

namespace {
bool HasGaussian(float s2) { return s2 > 0; }  // false for 0 and NaN
}  // namespace

float SquaredSigma(float sigma) {
  return static_cast<float>(static_cast<double>(sigma) * static_cast<double>(sigma));
}

int HalfWidth(KernelSizing sizing, float s2) {
  if (!HasGaussian(s2)) return 0;
  if (sizing == KernelSizing::kThreshold) {
    const double scale = -std::log(0.005) * 2;
    return Round(std::sqrt(scale * s2));
  }
  for (int g = 0; g < 50; ++g) {
    const double exponent = static_cast<double>(-(g * g)) / (2.0 * s2);
    // g = 0 gives exp(0) = 1 and cannot pass, so the result is never negative. With s2 = 1, g = 3
    // gives 0.0111 and g = 4 gives 0.0003, so 3 is returned.
    if (std::exp(exponent) < 0.01) return g - 1;
  }
  return kLargestSearchedHalfWidth;
}

KernelWeights WeightsAt(int dy, int dx, float s2) {
  if (!HasGaussian(s2)) return {0.0f, 0.0f};
  const double squaredDistance = static_cast<double>(dy) * dy + static_cast<double>(dx) * dx;
  const double e = std::exp(-squaredDistance / (static_cast<double>(s2) + s2));
  return {static_cast<float>(e * (-static_cast<double>(dx) / s2)),
          static_cast<float>(e * (static_cast<double>(dy) / s2))};
}

}  // namespace grayedge
