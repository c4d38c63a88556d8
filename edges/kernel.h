#pragma once

namespace grayedge {

// Kernel sizing and weights of the Canny detector.
//
// The detector works with s2 = sigma * sigma rounded to float. Both kernels
// are n x n with n = 2 * halfWidth + 1; the weight for row offset dy and
// column offset dx (each -halfWidth..halfWidth) is, in double precision and
// then rounded to float,
//   kernelY = exp(-(dy^2 + dx^2) / (s2 + s2)) * (dy / s2)
//   kernelX = exp(-(dy^2 + dx^2) / (s2 + s2)) * (-dx / s2)
//
// When s2 is 0 or not a number (sigma 0, tiny or NaN) there is no Gaussian:
// the half-width is 0 and both weights are 0, as for any single-element
// kernel, and every response is 0.

enum class KernelSizing {
  kThreshold,  // halfWidth = Round(sqrt(-2 ln(0.005) s2))
  kSearched,   // first g in 0..49 with exp(-g^2 / (2 s2)) < 0.01; halfWidth = g - 1
};

// For kSearched, a sigma so wide that no g below 50 qualifies (about
// 16.1458 or more) gets the largest kernel the search can give: halfWidth 48,
// that is 97 x 97.
constexpr int kLargestSearchedHalfWidth = 48;

float SquaredSigma(float sigma);
// May be as large as INT_MAX for huge sigma; callers clip the kernel to the
// image, which leaves every response unchanged.
int HalfWidth(KernelSizing sizing, float s2);

struct KernelWeights {
  float x;
  float y;
};
KernelWeights WeightsAt(int dy, int dx, float s2);

}  // namespace grayedge
