#include "edges/band_kernel.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "edges/kernel.h"

namespace grayedge {

// Each double step of a response is float(double(acc) + v * w): the product
// of a sample (an integer 0 .. M, M = maxSample, at most 16 bits) and a
// float weight (24 bits) has at most 40 significant bits and is exact in
// double, the sum is rounded to double, then to float. When the exact sum
// acc + v * w is itself a double, the first rounding does nothing, and a
// single-precision fused multiply-add, which rounds the exact sum once to
// float, gives the same float. That holds for every step of every pixel
// when:
//  - every weight is a multiple of 2^L, with L the exponent of the last
//    significant bit of the smallest weight, so every product v * w is
//    (v is an integer), and every partial sum too (a float rounding of a
//    multiple of 2^L is again one);
//  - every exact sum acc + v * w is below 2^(L + 53) in magnitude, so that
//    as a multiple of 2^L it has at most 53 significant bits.
// For the second: the samples lie in 0 .. M, so the exact partial sums lie
// between -M * N and M * P, with P the sum of the positive weights and N
// that of the negative ones' magnitudes: |s_k| <= B = M * max(P, N).
// Each rounding to float moves a computed sum c_k by at most u = 2^-24 of
// |c_k|, so with C a bound of every |c_i| and n the number of terms,
// |c_k - s_k| <= k * u / (1 - u) * C; C = B / (1 - n * u / (1 - u)) then
// bounds every c_k and every exact sum c_(k-1) + v * w by induction.
// What fails first is 2^(L + 53): the corner weights, and with them 2^L,
// are smallest just after the kernel grows by a row and a column.
// At 8 bits (M = 255) CannyEdges' kernels pass for every sigma below 6.91
// (23 x 23 and smaller, up to 2,160 terms); above it each kernel size passes
// only in the upper part of its range of sigma, and none from about 12.75
// on; CannyEdgesSearched's, which stop where the Gaussian falls to 0.01,
// pass for every sigma. At 16 bits (M = 65535) B is 257 times as large:
// CannyEdges' kernels pass only in the upper part of each size's range of
// sigma (0.24-0.46, 0.62-0.76, 0.98-1.07 with sigma 1, 1.33-1.38) and none
// from 1.39 on; CannyEdgesSearched's for every sigma below 1.32, then in part
// of each size's range up to 2.96, and none beyond. (Sigma below 0.16 has
// no weights and nothing to prove.) The others take the double steps, on
// every target.
bool FloatStepsAreExact(const std::vector<float>& weights, int maxSample) {
  if (weights.empty()) return true;
  double positive = 0.0, negative = 0.0, smallest = INFINITY;
  for (float w : weights) {
    (w > 0 ? positive : negative) += std::fabs(static_cast<double>(w));
    smallest = std::min(smallest, std::fabs(static_cast<double>(w)));
  }
  int exponent = 0;
  std::frexp(smallest, &exponent);  // smallest = m * 2^exponent, 0.5 <= m < 1
  const int lastBit = exponent - 1 - 23;
  const double n = static_cast<double>(weights.size());
  const double u = 0x1p-24 / (1.0 - 0x1p-24);
  if (n * u >= 0.5 || maxSample < 0 || maxSample > 65535) return false;
  // The factor (1 + 2^-40) covers the roundings of this computation itself.
  const double bound =
      maxSample * std::max(positive, negative) / (1.0 - n * u) * (1.0 + 0x1p-40);
  return bound < std::ldexp(1.0, lastBit + 53);
}

BandKernel BandKernelOf(std::vector<CorrelationTerm> terms, int maxSample) {
  BandKernel kernel;
  std::vector<float> weightsX, weightsY;
  for (CorrelationTerm& t : terms) {
    if (t.weightX == 0.0f && t.weightY == 0.0f) continue;
    t.uses = t.weightY == 0.0f   ? CorrelationTerm::kOnlyX
             : t.weightX == 0.0f ? CorrelationTerm::kOnlyY
                                 : CorrelationTerm::kBoth;
    if (t.weightX != 0.0f) weightsX.push_back(t.weightX);
    if (t.weightY != 0.0f) weightsY.push_back(t.weightY);
    kernel.terms.push_back(t);
  }
  std::uint32_t run = 0;
  for (auto t = kernel.terms.rbegin(); t != kernel.terms.rend(); ++t) {
    run = t->uses == CorrelationTerm::kBoth ? run + 1 : 0;
    t->bothRun = run;
  }
  kernel.floatExact =
      FloatStepsAreExact(weightsX, maxSample) && FloatStepsAreExact(weightsY, maxSample);
  return kernel;
}

BandKernel MakeBandKernel(const BandShape& shape, float s2, int rowReach, int columnReach,
                          int maxSample) {
  std::vector<CorrelationTerm> terms;
  for (int dy = -rowReach; dy <= rowReach; ++dy) {
    for (int dx = -columnReach; dx <= columnReach; ++dx) {
      const KernelWeights w = WeightsAt(dy, dx, s2);
      CorrelationTerm t{};
      t.offset = shape.Offset(dy, dx);
      t.weightX = w.x;
      t.weightY = w.y;
      terms.push_back(t);
    }
  }
  return BandKernelOf(std::move(terms), maxSample);
}

}  // namespace grayedge
