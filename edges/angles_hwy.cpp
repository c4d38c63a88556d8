// The points' gradient angles (edges/chain_points.h), many at a time, for
// every Highway target: PortableAtan2's steps lane by lane. Each is an IEEE
// double operation (+ - * / sqrt, no fused step), so every lane gives the
// scalar function's bits on every target.

#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "edges/angles_hwy.cpp"
#include <hwy/foreach_target.h>  // IWYU pragma: keep

#include <hwy/highway.h>

#include <cstddef>

#include "common/vector_targets.h"
#include "edges/chain_points.h"

HWY_BEFORE_NAMESPACE();
namespace grayedge {
namespace HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

void Angles(const float* gx, const float* gy, std::size_t count, double* angle) {
  std::size_t i = 0;
#if HWY_HAVE_FLOAT64
  const hn::ScalableTag<double> d;
  const hn::Rebind<float, decltype(d)> df;
  const std::size_t n = hn::Lanes(d);
  const auto zero = hn::Zero(d), one = hn::Set(d, 1.0);
  for (; i + n <= count; i += n) {
    // kernelX weighs by -dx: the intensity's x derivative is -gx.
    const auto y = hn::PromoteTo(d, hn::LoadU(df, gy + i));
    const auto x = hn::Neg(hn::PromoteTo(d, hn::LoadU(df, gx + i)));
    const auto ay = hn::Abs(y), ax = hn::Abs(x);
    const auto small = hn::Le(ay, ax);
    // atan of the smaller over the larger, as SmallAtan takes it.
    auto z = hn::Div(hn::IfThenElse(small, ay, ax), hn::IfThenElse(small, ax, ay));
    for (int k = 0; k < 3; ++k) {
      z = hn::Div(z, hn::Add(one, hn::Sqrt(hn::Add(one, hn::Mul(z, z)))));
    }
    const auto z2 = hn::Mul(z, z);
    auto sum = hn::Set(d, 1.0 / 19.0);
    for (int k = 8; k >= 0; --k) {
      sum = hn::Sub(hn::Set(d, 1.0 / (2 * k + 1)), hn::Mul(z2, sum));
    }
    auto t = hn::Mul(hn::Set(d, 8.0), hn::Mul(z, sum));
    t = hn::IfThenElse(small, t, hn::Sub(hn::Set(d, 1.5707963267948966), t));
    t = hn::IfThenElse(hn::Lt(x, zero), hn::Sub(hn::Set(d, 3.141592653589793), t), t);
    t = hn::IfThenElse(hn::Lt(y, zero), hn::Neg(t), t);
    // No gradient at all: 0 (the quotient above was 0 / 0).
    t = hn::IfThenElseZero(hn::Or(hn::Ne(ay, zero), hn::Ne(ax, zero)), t);
    hn::StoreU(t, d, angle + i);
  }
#endif
  for (; i < count; ++i) angle[i] = PortableAtan2(gy[i], -static_cast<double>(gx[i]));
}

const AngleKernels kAngleKernels = {HWY_TARGET, &Angles};

// NOLINTNEXTLINE(google-readability-namespace-comments)
}  // namespace HWY_NAMESPACE
}  // namespace grayedge
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace grayedge {

std::vector<const AngleKernels*> RunnableAngleKernels() {
  const AngleKernels* const compiled[] = {
#ifdef HWY_CHOOSE_TARGET_LIST
      HWY_CHOOSE_TARGET_LIST(kAngleKernels),
#endif
      HWY_CHOOSE_FALLBACK(kAngleKernels)};
  return RunnableTables(compiled);
}

const AngleKernels& BestAngleKernels() {
  static const AngleKernels* const best = RunnableAngleKernels().front();
  return *best;
}

}  // namespace grayedge
#endif  // HWY_ONCE
