#pragma once

#include <vector>

#include "edges/padded_band.h"
#include "edges/row_kernels.h"

namespace grayedge {

// The terms of both kernels in kernel order (rows outer, columns inner),
// and whether single-precision fused multiply-adds give exactly the double
// steps for samples up to `maxSample` (FloatStepsAreExact).
struct BandKernel {
  std::vector<CorrelationTerm> terms;
  bool floatExact = false;
  // Whether `kernels` run this kernel's responses in single-precision fused
  // steps (RowKernels::correlate's floatSteps): only where they are exact.
  bool FloatSteps(const RowKernels& kernels) const {
    return floatExact && kernels.fusedMultiplyAdd;
  }
};
BandKernel MakeBandKernel(const BandShape& shape, float s2, int rowReach, int columnReach,
                          int maxSample);
// A kernel of the given terms (offsets and weights) over samples
// 0 .. maxSample: terms whose weights are both 0 are dropped, and what each
// uses, its runs and floatExact are set.
BandKernel BandKernelOf(std::vector<CorrelationTerm> terms, int maxSample);

// Whether a single-precision fused multiply-add gives, at every step of a
// response over samples 0 .. maxSample (255 for 8-bit rasters, 65535 for
// 16-bit ones), the float that the double steps give, for a kernel whose
// non-zero weights are `weights`; see the source for the proof.
bool FloatStepsAreExact(const std::vector<float>& weights, int maxSample);

}  // namespace grayedge
