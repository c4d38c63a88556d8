// The gray conversion of 16-bit rows for every Highway target: the 8-bit
// body (image/gray_rows.cpp) on samples of two bytes. The same operations in
// the same order, so the result of a sample below 256 is the 8-bit one.

#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "image/gray_rows16_hwy.cpp"
#include <hwy/foreach_target.h>  // IWYU pragma: keep
#include <hwy/highway.h>

#include <cstring>

#include "common/vector_targets.h"
#include "grayedge/gray_conversion.h"
#if HWY_ARCH_WASM
#include "image/gray_sums_wasm.h"
#endif

HWY_BEFORE_NAMESPACE();
namespace grayedge {
namespace HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

template <class DD>
HWY_INLINE hn::Vec<DD> Samples16(DD dd, const std::uint16_t* p) {
  const hn::Rebind<std::int32_t, DD> di;
  const hn::Rebind<std::uint16_t, DD> dw;
  return hn::PromoteTo(dd, hn::PromoteTo(di, hn::LoadU(dw, p)));
}

// With the default weights every sum is at most 0.9996 * 65535 < 65509, and
// other weights are checked (GrayWeightsProblem): the rounding fits 16 bits.
void ConvertVector16(const std::uint16_t* rgb, std::uint16_t* gray, const GrayWeights& w) {
  const hn::ScalableTag<std::uint16_t> d16;
  const std::size_t n = hn::Lanes(d16);
  HWY_ALIGN std::uint16_t red[HWY_MAX_BYTES / 2], green[HWY_MAX_BYTES / 2], blue[HWY_MAX_BYTES / 2];
  {
    hn::Vec<decltype(d16)> r, g, b;
    hn::LoadInterleaved3(d16, rgb, r, g, b);
    hn::Store(r, d16, red);
    hn::Store(g, d16, green);
    hn::Store(b, d16, blue);
  }
#if HWY_HAVE_FLOAT64
  const hn::ScalableTag<double> dd;
  const hn::Rebind<std::int32_t, decltype(dd)> di;
  const hn::Rebind<std::uint16_t, decltype(dd)> dw;
  for (std::size_t i = 0; i < n; i += hn::Lanes(dd)) {
    auto s = hn::Mul(Samples16(dd, red + i), hn::Set(dd, w.red));
    s = hn::Add(s, hn::Mul(Samples16(dd, green + i), hn::Set(dd, w.green)));
    s = hn::Add(s, hn::Mul(Samples16(dd, blue + i), hn::Set(dd, w.blue)));
    const auto whole = hn::Floor(s);
    const auto up = hn::Gt(hn::Sub(s, whole), hn::Set(dd, 0.5));
    const auto rounded = hn::Add(whole, hn::IfThenElseZero(up, hn::Set(dd, 1.0)));
    hn::StoreU(hn::DemoteTo(dw, hn::DemoteTo(di, rounded)), dw, gray + i);
  }
#elif HWY_TARGET == HWY_WASM
  GraySumsF64x2(red, green, blue, gray, n, w);
#else
#error "a target without double vectors needs its own gray conversion"
#endif
}

void ConvertRow16Weighted(const std::uint16_t* rgb, std::uint16_t* gray, std::size_t count,
                          const GrayWeights& weights) {
  const std::size_t n = hn::Lanes(hn::ScalableTag<std::uint16_t>());
  std::size_t x = 0;
  for (; x + n <= count; x += n) ConvertVector16(rgb + 3 * x, gray + x, weights);
  if (x < count) {  // the last pixels through the same body, from a copy
    HWY_ALIGN std::uint16_t in[3 * HWY_MAX_BYTES / 2] = {};
    HWY_ALIGN std::uint16_t out[HWY_MAX_BYTES / 2];
    std::memcpy(in, rgb + 3 * x, 3 * (count - x) * 2);
    ConvertVector16(in, out, weights);
    std::memcpy(gray + x, out, (count - x) * 2);
  }
}

void ConvertRow16(const std::uint16_t* rgb, std::uint16_t* gray, std::size_t count) {
  ConvertRow16Weighted(rgb, gray, count, kLConeWeights);
}

const GrayRowConverter16 kGrayRowConverter16 = {HWY_TARGET, &ConvertRow16, &ConvertRow16Weighted};

// NOLINTNEXTLINE(google-readability-namespace-comments)
}  // namespace HWY_NAMESPACE
}  // namespace grayedge
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace grayedge {

void ConvertRowToGray(const std::uint16_t* rgb, std::uint16_t* gray, std::size_t count) {
  static const auto convert = RunnableGrayRowConverters16().front().convert;
  convert(rgb, gray, count);
}

void ConvertRowToGray(const std::uint16_t* rgb, std::uint16_t* gray, std::size_t count,
                      const GrayWeights& weights) {
  static const auto convert = RunnableGrayRowConverters16().front().convertWeighted;
  convert(rgb, gray, count, weights);
}

std::vector<GrayRowConverter16> RunnableGrayRowConverters16() {
  const GrayRowConverter16* const compiled[] = {
#ifdef HWY_CHOOSE_TARGET_LIST
      HWY_CHOOSE_TARGET_LIST(kGrayRowConverter16),
#endif
      HWY_CHOOSE_FALLBACK(kGrayRowConverter16)};
  std::vector<GrayRowConverter16> runnable;
  for (const GrayRowConverter16* converter : RunnableTables(compiled))
    runnable.push_back(*converter);
  return runnable;
}

}  // namespace grayedge
#endif  // HWY_ONCE
