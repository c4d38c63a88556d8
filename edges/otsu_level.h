#pragma once

// Otsu's threshold of a frame's normalised magnitudes.

#include <cstdint>

#include "edges/threshold_levels.h"

namespace grayedge {

constexpr int kOtsuBins = 256;

// The bin t of 256 equal bins of 0..1 (bin i holds the values v with
// floor(256 v) = i; 1 and above in bin 255) that best splits the values
// into bins 0..t and t+1..255: the first t with the greatest between-class
// variance, taken with the counts n0, n1 and the sums of bin numbers s0, s1
// of the two classes (integers, exact) as the double
//   d = double(s0) * double(n1) - double(s1) * double(n0),  d * d / (double(n0) * double(n1)),
// evaluated in that order (N times the variance, which orders the t alike).
// A t that leaves a class empty is no split; with none, t = 255.
int OtsuBin(const std::uint64_t (&histogram)[kOtsuBins]);

// The bin of a normalised value v (never negative nor NaN): floor(256 v),
// 255 for 255/256 and above. 256 v is exact (a power of two).
inline int OtsuBinOf(float v) {
  const float scaled = v * 256.0f;
  return scaled >= kOtsuBins - 1 ? kOtsuBins - 1 : static_cast<int>(scaled);
}

// The histogram of the magnitudes divided (in float, as the detector
// divides them) by `normaliser` (all 0 when it is 0), over every pixel or,
// with `inside`, over those whose byte there is not 0. Sums of counts, the
// same on every thread count.
void MagnitudeHistogram(const MagnitudeRows& magnitudes, float normaliser,
                        std::uint64_t (&histogram)[kOtsuBins]);

}  // namespace grayedge
