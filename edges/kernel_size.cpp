/*
 * Turns a sigma into the kernel's side length, or -1 when sigma is not finite.
 */
#include <cmath>

#include "edges/kernel.h"
#include "grayedge/canny_options.h"

namespace grayedge {

long long CannyKernelSize(float sigma, bool searched) {
  if (!std::isfinite(sigma)) return -1;
  const int half =
      HalfWidth(searched ? KernelSizing::kSearched : KernelSizing::kThreshold, SquaredSigma(sigma));
  // Computed in 64 bits because half can reach INT_MAX.
  return 2LL * half + 1;
}

}  // namespace grayedge
