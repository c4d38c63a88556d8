// The machine's rate of single-precision vector multiply-adds, measured on
// the best target this processor runs: independent chains, enough to fill
// every pipeline, in registers, with nothing else in the loop.

#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "bench/fma_floor_hwy.cpp"
#include <hwy/foreach_target.h>  // IWYU pragma: keep

#include <hwy/highway.h>

#include <chrono>
#include <cstddef>

#include "bench/fma_floor.h"

HWY_BEFORE_NAMESPACE();
namespace grayedge {
namespace HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

// Multiply-adds (lanes counted) per second over `rounds` rounds of 12 chains.
double FmaLanesPerSecond(std::size_t rounds) {
  const hn::ScalableTag<float> d;
  const auto m = hn::Set(d, 0.999f), c = hn::Set(d, 0.001f);
  // Different starts, so that no two chains are the same computation.
  auto a0 = hn::Set(d, 1.0f), a1 = hn::Set(d, 1.01f), a2 = hn::Set(d, 1.02f);
  auto a3 = hn::Set(d, 1.03f), a4 = hn::Set(d, 1.04f), a5 = hn::Set(d, 1.05f);
  auto a6 = hn::Set(d, 1.06f), a7 = hn::Set(d, 1.07f), a8 = hn::Set(d, 1.08f);
  auto a9 = hn::Set(d, 1.09f), a10 = hn::Set(d, 1.10f), a11 = hn::Set(d, 1.11f);
  const auto start = std::chrono::steady_clock::now();
  for (std::size_t i = 0; i < rounds; ++i) {
    a0 = hn::MulAdd(a0, m, c);
    a1 = hn::MulAdd(a1, m, c);
    a2 = hn::MulAdd(a2, m, c);
    a3 = hn::MulAdd(a3, m, c);
    a4 = hn::MulAdd(a4, m, c);
    a5 = hn::MulAdd(a5, m, c);
    a6 = hn::MulAdd(a6, m, c);
    a7 = hn::MulAdd(a7, m, c);
    a8 = hn::MulAdd(a8, m, c);
    a9 = hn::MulAdd(a9, m, c);
    a10 = hn::MulAdd(a10, m, c);
    a11 = hn::MulAdd(a11, m, c);
  }
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const auto sum = hn::Add(hn::Add(hn::Add(a0, a1), hn::Add(a2, a3)),
                           hn::Add(hn::Add(hn::Add(a4, a5), hn::Add(a6, a7)),
                                   hn::Add(hn::Add(a8, a9), hn::Add(a10, a11))));
  // Keeps the chains: their sum is never 0 (they tend to 1).
  if (hn::GetLane(sum) == 0.0f) return 0.0;
  return static_cast<double>(rounds) * 12.0 * static_cast<double>(hn::Lanes(d)) / seconds;
}

// NOLINTNEXTLINE(google-readability-namespace-comments)
}  // namespace HWY_NAMESPACE
}  // namespace grayedge
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace grayedge {
HWY_EXPORT(FmaLanesPerSecond);

double MeasureFmaLanesPerSecond(std::size_t rounds) {
  return HWY_DYNAMIC_DISPATCH(FmaLanesPerSecond)(rounds);
}
}  // namespace grayedge
#endif
