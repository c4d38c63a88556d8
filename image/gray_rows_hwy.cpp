// The gray conversion of rows for every Highway target, compiled once per
// target through foreach_target.h; dispatched like the detector's loops
// (edges/row_kernels_hwy.cpp).

#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "image/gray_rows_hwy.cpp"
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

// Bytes at p as doubles, as many as dd has lanes.
template <class DD>
HWY_INLINE hn::Vec<DD> Samples(DD dd, const std::uint8_t* p) {
  const hn::Rebind<std::int32_t, DD> di;
  const hn::Rebind<std::uint8_t, DD> db;
  return hn::PromoteTo(dd, hn::PromoteTo(di, hn::LoadU(db, p)));
}

// One full vector of pixels: split into red, green and blue bytes, then
// converted a vector of doubles at a time, with the operations of the
// scalar sum in the same order. For s >= 0, whole = floor(s) is exact and so
// is s - whole; whole + (s - whole > 0.5) is Round(s).
void ConvertVector(const std::uint8_t* rgb, std::uint8_t* gray, const GrayWeights& w) {
  const hn::ScalableTag<std::uint8_t> d8;
  const std::size_t n = hn::Lanes(d8);
  HWY_ALIGN std::uint8_t red[HWY_MAX_BYTES], green[HWY_MAX_BYTES], blue[HWY_MAX_BYTES];
  {
    hn::Vec<decltype(d8)> r, g, b;
    hn::LoadInterleaved3(d8, rgb, r, g, b);
    hn::Store(r, d8, red);
    hn::Store(g, d8, green);
    hn::Store(b, d8, blue);
  }
#if HWY_HAVE_FLOAT64
  const hn::ScalableTag<double> dd;
  const hn::Rebind<std::int32_t, decltype(dd)> di;
  const hn::Rebind<std::uint8_t, decltype(dd)> db;
  for (std::size_t i = 0; i < n; i += hn::Lanes(dd)) {
    auto s = hn::Mul(Samples(dd, red + i), hn::Set(dd, w.red));
    s = hn::Add(s, hn::Mul(Samples(dd, green + i), hn::Set(dd, w.green)));
    s = hn::Add(s, hn::Mul(Samples(dd, blue + i), hn::Set(dd, w.blue)));
    const auto whole = hn::Floor(s);
    const auto up = hn::Gt(hn::Sub(s, whole), hn::Set(dd, 0.5));
    const auto rounded = hn::Add(whole, hn::IfThenElseZero(up, hn::Set(dd, 1.0)));
    hn::StoreU(hn::DemoteTo(db, hn::DemoteTo(di, rounded)), db, gray + i);
  }
#elif HWY_TARGET == HWY_WASM
  GraySumsF64x2(red, green, blue, gray, n);
#else
#error "a target without double vectors needs its own gray conversion"
#endif
}

void ConvertRowWeighted(const unsigned char* rgb, unsigned char* gray, std::size_t count,
                        const GrayWeights& weights) {
  const std::size_t n = hn::Lanes(hn::ScalableTag<std::uint8_t>());
  std::size_t x = 0;
  for (; x + n <= count; x += n) ConvertVector(rgb + 3 * x, gray + x, weights);
  if (x < count) {  // the last pixels through the same body, from a copy
    HWY_ALIGN std::uint8_t in[3 * HWY_MAX_BYTES] = {};
    HWY_ALIGN std::uint8_t out[HWY_MAX_BYTES];
    std::memcpy(in, rgb + 3 * x, 3 * (count - x));
    ConvertVector(in, out, weights);
    std::memcpy(gray + x, out, count - x);
  }
}

void ConvertRow(const unsigned char* rgb, unsigned char* gray, std::size_t count) {
  ConvertRowWeighted(rgb, gray, count, kLConeWeights);
}

const GrayRowConverter kGrayRowConverter = {HWY_TARGET, &ConvertRow, &ConvertRowWeighted};

// NOLINTNEXTLINE(google-readability-namespace-comments)
}  // namespace HWY_NAMESPACE
}  // namespace grayedge
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace grayedge {

void ConvertRowToGray(const unsigned char* rgb, unsigned char* gray, std::size_t count) {
  static const auto convert = RunnableGrayRowConverters().front().convert;
  convert(rgb, gray, count);
}

void ConvertRowToGray(const unsigned char* rgb, unsigned char* gray, std::size_t count,
                      const GrayWeights& weights) {
  static const auto convert = RunnableGrayRowConverters().front().convertWeighted;
  convert(rgb, gray, count, weights);
}

std::vector<GrayRowConverter> RunnableGrayRowConverters() {
  // The converters of the targets compiled here; nullptr for the others.
  const GrayRowConverter* const compiled[] = {
#ifdef HWY_CHOOSE_TARGET_LIST
      HWY_CHOOSE_TARGET_LIST(kGrayRowConverter),
#endif
      HWY_CHOOSE_FALLBACK(kGrayRowConverter)};
  std::vector<GrayRowConverter> runnable;
  for (const GrayRowConverter* converter : RunnableTables(compiled)) runnable.push_back(*converter);
  return runnable;
}

}  // namespace grayedge
#endif  // HWY_ONCE
