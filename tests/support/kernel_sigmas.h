#pragma once

// Sigmas on both sides of each change of a sizing's kernel size: the last
// float of one size and the first of the next (where the kernel's corner
// weights are smallest or largest), for every change from `from` to `to`.
#include <cmath>
#include <vector>

#include "edges/kernel.h"

namespace grayedge {
namespace test {

inline std::vector<float> KernelSizeEnds(KernelSizing sizing, float from, float to) {
  std::vector<float> sigmas;
  float previous = from;
  int width = HalfWidth(sizing, SquaredSigma(previous));
  for (float sigma = from; sigma < to; sigma = std::nextafter(sigma + 0.001f, to + 1.0f)) {
    const int w = HalfWidth(sizing, SquaredSigma(sigma));
    if (w == width) {
      previous = sigma;
      continue;
    }
    // Narrow down to the two floats around the change.
    float lo = previous, hi = sigma;
    while (std::nextafter(lo, hi) != hi) {
      const float mid = lo + (hi - lo) / 2;
      if (mid == lo || mid == hi) break;
      (HalfWidth(sizing, SquaredSigma(mid)) == width ? lo : hi) = mid;
    }
    sigmas.push_back(lo);
    sigmas.push_back(hi);
    width = w;
    previous = sigma;
  }
  return sigmas;
}

}  // namespace test
}  // namespace grayedge
