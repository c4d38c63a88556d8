#pragma once

#include <cstdint>

namespace grayedge {

// The Highway targets (bits such as HWY_AVX2 or HWY_SVE) whose instructions
// this processor and its operating system run. Found here from CPUID and
// the auxiliary vector rather than by libhwy, whose start-up code measures
// its timer for about 5 ms in every program that links it.
std::int64_t RunnableVectorTargets();

}  // namespace grayedge
