// The gray conversion of rows for every Highway target, compiled once per
// target through foreach_target.h; dispatched like the detector's loops
// (edges/row_kernels_hwy.cpp).

#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "image/gray_rows_hwy.cpp"
#include <hwy/foreach_target.h>  // IWYU pragma: keep

#include <hwy/highway.h>

#include <cmath>

#include "common/vector_targets.h"
#include "grayedge/gray_conversion.h"
#include "image/gray_rows-inl.h"

HWY_BEFORE_NAMESPACE();
namespace grayedge {
namespace HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

// The weights in units of 2^-23, each rounded to the nearest integer, for
// the integer sum that settles almost every pixel; `usable` is false when
// some weighted sample could leave 31 bits.
struct FixedWeights {
  std::int32_t red, green, blue;
  bool usable;
};

constexpr int kFixedBits = 23;
constexpr std::int32_t kFixedHalf = 1 << (kFixedBits - 1);
// How far the integer sum may lie from the double sum, in units of 2^-23:
// each weight is off by at most 1/2 a unit, so 255 * 3 / 2 = 382.5 for the
// three samples, and the double sum is within 2^-43 of the exact one, far
// below a unit. 512 leaves room.
constexpr std::int32_t kFixedMargin = 512;

FixedWeights ToFixed(const GrayWeights& w) {
  const double scale = static_cast<double>(1 << kFixedBits);
  // White must round to at most 255, so the weights add up to less than
  // 255.5 / 255; 1.003 keeps 255 * 2^23 * 1.003 + 2^22 below 2^31.
  if (!(w.red >= 0 && w.green >= 0 && w.blue >= 0 && w.red + w.green + w.blue <= 1.003)) {
    return {0, 0, 0, false};
  }
  return {static_cast<std::int32_t>(std::nearbyint(w.red * scale)),
          static_cast<std::int32_t>(std::nearbyint(w.green * scale)),
          static_cast<std::int32_t>(std::nearbyint(w.blue * scale)), true};
}

// The integer sum F of the samples times the fixed weights is within
// kFixedMargin of the double sum s (both in units of 2^-23). Where F's
// fraction is further than that from a half, s lies on the same side of
// the same half, so Round(s) = (F + half - 1) >> 23: a fraction just above
// 0 or just below 1 rounds to the same whole number either way. Returns
// false when some pixel is that near a half; the caller then takes the
// double sums for the vector.
bool FixedSums(const std::uint8_t* red, const std::uint8_t* green, const std::uint8_t* blue,
               std::size_t n, std::uint8_t* gray, const FixedWeights& w) {
  const hn::ScalableTag<std::int32_t> di;
  const hn::Rebind<std::uint8_t, decltype(di)> db;
  const auto wr = hn::Set(di, w.red), wg = hn::Set(di, w.green), wb = hn::Set(di, w.blue);
  const auto fraction = hn::Set(di, (1 << kFixedBits) - 1);
  const auto nearLow = hn::Set(di, kFixedHalf - kFixedMargin);
  const auto below = hn::Set(di, -1), above = hn::Set(di, 2 * kFixedMargin + 1);
  const auto roundUp = hn::Set(di, kFixedHalf - 1);
  auto near = hn::Zero(di);
  for (std::size_t i = 0; i < n; i += hn::Lanes(di)) {
    auto f = hn::Mul(hn::PromoteTo(di, hn::LoadU(db, red + i)), wr);
    f = hn::Add(f, hn::Mul(hn::PromoteTo(di, hn::LoadU(db, green + i)), wg));
    f = hn::Add(f, hn::Mul(hn::PromoteTo(di, hn::LoadU(db, blue + i)), wb));
    // Bits set where the fraction lies within the margin of a half.
    const auto offset = hn::Sub(hn::And(f, fraction), nearLow);
    near = hn::Or(near, hn::VecFromMask(di, hn::And(hn::Gt(offset, below), hn::Lt(offset, above))));
    const auto rounded = hn::ShiftRight<kFixedBits>(hn::Add(f, roundUp));
    hn::StoreU(hn::DemoteTo(db, rounded), db, gray + i);
  }
  return hn::AllTrue(di, hn::Eq(near, hn::Zero(di)));
}

// One full vector of pixels: split into red, green and blue bytes, then
// the integer sums, or the double sums where those cannot settle a pixel.
void ConvertVector(const std::uint8_t* rgb, std::uint8_t* gray, const GrayWeights& w,
                   const FixedWeights& fixed) {
  HWY_ALIGN std::uint8_t red[kLanesMax<std::uint8_t>], green[kLanesMax<std::uint8_t>],
      blue[kLanesMax<std::uint8_t>];
  const std::size_t n = SplitChannels(rgb, red, green, blue);
  if (!fixed.usable || !FixedSums(red, green, blue, n, gray, fixed)) {
    DoubleSums(red, green, blue, n, gray, w);
  }
}

void ConvertRowWeighted(const unsigned char* rgb, unsigned char* gray, std::size_t count,
                        const GrayWeights& weights) {
  const FixedWeights fixed = ToFixed(weights);
  ConvertRowByVectors(rgb, gray, count, [&](const std::uint8_t* in, std::uint8_t* out) {
    ConvertVector(in, out, weights, fixed);
  });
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
