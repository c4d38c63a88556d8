// The parts of the gray conversion of rows that 8- and 16-bit samples share,
// for each Highway target: included by image/gray_rows_hwy.cpp and
// image/gray_rows16_hwy.cpp inside their foreach_target pass, once per target
// (hence the toggling guard in place of #pragma once).

#if defined(GRAYEDGE_IMAGE_GRAY_ROWS_INL_H_) == defined(HWY_TARGET_TOGGLE)
#ifdef GRAYEDGE_IMAGE_GRAY_ROWS_INL_H_
#undef GRAYEDGE_IMAGE_GRAY_ROWS_INL_H_
#else
#define GRAYEDGE_IMAGE_GRAY_ROWS_INL_H_
#endif

#include <hwy/highway.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "grayedge/gray_conversion.h"
#if HWY_ARCH_WASM
#include "image/gray_sums_wasm.h"
#endif

HWY_BEFORE_NAMESPACE();
namespace grayedge {
namespace HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

// Samples at p as doubles, as many as dd has lanes.
template <class DD, typename Sample>
HWY_INLINE hn::Vec<DD> Samples(DD dd, const Sample* p) {
  const hn::Rebind<std::int32_t, DD> di;
  const hn::Rebind<Sample, DD> ds;
  return hn::PromoteTo(dd, hn::PromoteTo(di, hn::LoadU(ds, p)));
}

// The gray of n pixels from their red, green and blue samples, a vector of
// doubles at a time, with the operations of the scalar sum in the same
// order. For s >= 0, whole = floor(s) is exact and so is s - whole;
// whole + (s - whole > 0.5) is Round(s). The caller sees to it that every
// rounded sum fits a Sample.
template <typename Sample>
void DoubleSums(const Sample* red, const Sample* green, const Sample* blue, std::size_t n,
                Sample* gray, const GrayWeights& w) {
#if HWY_HAVE_FLOAT64
  const hn::ScalableTag<double> dd;
  const hn::Rebind<std::int32_t, decltype(dd)> di;
  const hn::Rebind<Sample, decltype(dd)> ds;
  for (std::size_t i = 0; i < n; i += hn::Lanes(dd)) {
    auto s = hn::Mul(Samples(dd, red + i), hn::Set(dd, w.red));
    s = hn::Add(s, hn::Mul(Samples(dd, green + i), hn::Set(dd, w.green)));
    s = hn::Add(s, hn::Mul(Samples(dd, blue + i), hn::Set(dd, w.blue)));
    const auto whole = hn::Floor(s);
    const auto up = hn::Gt(hn::Sub(s, whole), hn::Set(dd, 0.5));
    const auto rounded = hn::Add(whole, hn::IfThenElseZero(up, hn::Set(dd, 1.0)));
    hn::StoreU(hn::DemoteTo(ds, hn::DemoteTo(di, rounded)), ds, gray + i);
  }
#elif HWY_TARGET == HWY_WASM
  GraySumsF64x2(red, green, blue, gray, n, w);
#else
#error "a target without double vectors needs its own gray conversion"
#endif
}

// The lanes of one full vector of Samples.
template <typename Sample>
constexpr std::size_t kLanesMax = HWY_MAX_BYTES / sizeof(Sample);

// Splits one full vector of interleaved pixels into their red, green and
// blue samples, each array kLanesMax<Sample> long; returns the pixel count.
template <typename Sample>
std::size_t SplitChannels(const Sample* rgb, Sample* red, Sample* green, Sample* blue) {
  const hn::ScalableTag<Sample> ds;
  hn::Vec<decltype(ds)> r, g, b;
  hn::LoadInterleaved3(ds, rgb, r, g, b);
  hn::Store(r, ds, red);
  hn::Store(g, ds, green);
  hn::Store(b, ds, blue);
  return hn::Lanes(ds);
}

// A row of count pixels through convertVector(rgb, gray), which converts
// one full vector of pixels; the last pixels through the same body, from a
// copy padded with black.
template <typename Sample, class ConvertVector>
void ConvertRowByVectors(const Sample* rgb, Sample* gray, std::size_t count,
                         const ConvertVector& convertVector) {
  const std::size_t n = hn::Lanes(hn::ScalableTag<Sample>());
  std::size_t x = 0;
  for (; x + n <= count; x += n) convertVector(rgb + 3 * x, gray + x);
  if (x < count) {
    HWY_ALIGN Sample in[3 * kLanesMax<Sample>] = {};
    HWY_ALIGN Sample out[kLanesMax<Sample>];
    std::memcpy(in, rgb + 3 * x, 3 * (count - x) * sizeof(Sample));
    convertVector(in, out);
    std::memcpy(gray + x, out, (count - x) * sizeof(Sample));
  }
}

// NOLINTNEXTLINE(google-readability-namespace-comments)
}  // namespace HWY_NAMESPACE
}  // namespace grayedge
HWY_AFTER_NAMESPACE();

#endif  // GRAYEDGE_IMAGE_GRAY_ROWS_INL_H_
