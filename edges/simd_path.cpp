/*
 * Detects the processor's best path once, on first use, and lets a forced path override it from
 * then on.
 */
#include "edges/simd_path.h"

namespace grayedge {

namespace {
SimdPath forcedPath = SimdPath::kPortable;
bool pathForced = false;
}  // namespace

SimdPath BestSimdPath() {
  __builtin_cpu_init();
  if (__builtin_cpu_supports("avx512f")) return SimdPath::kAvx512;
  // FMA is a separate feature bit, so AVX2 without it falls back to portable.
  if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma")) return SimdPath::kAvx2;
  return SimdPath::kPortable;
}

SimdPath ActiveSimdPath() {
  static const SimdPath best = BestSimdPath();
  return pathForced ? forcedPath : best;
}

void ForceSimdPath(SimdPath path) {
  forcedPath = path;
  pathForced = true;
}

}  // namespace grayedge
