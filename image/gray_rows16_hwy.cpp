// The gray conversion of 16-bit rows for every Highway target: the double
// sums of the 8-bit body (image/gray_rows-inl.h) on samples of two bytes, so
// the result of a sample below 256 is the 8-bit one.

#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "image/gray_rows16_hwy.cpp"
#include <hwy/foreach_target.h>  // IWYU pragma: keep
#include <hwy/highway.h>

#include "common/vector_targets.h"
#include "grayedge/gray_conversion.h"
#include "image/gray_rows-inl.h"

HWY_BEFORE_NAMESPACE();
namespace grayedge {
namespace HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

// With the default weights every sum is at most 0.9996 * 65535 < 65509, and
// other weights are checked (GrayWeightsProblem): the rounding fits 16 bits.
void ConvertVector16(const std::uint16_t* rgb, std::uint16_t* gray, const GrayWeights& w) {
  HWY_ALIGN std::uint16_t red[kLanesMax<std::uint16_t>], green[kLanesMax<std::uint16_t>],
      blue[kLanesMax<std::uint16_t>];
  const std::size_t n = SplitChannels(rgb, red, green, blue);
  DoubleSums(red, green, blue, n, gray, w);
}

void ConvertRow16Weighted(const std::uint16_t* rgb, std::uint16_t* gray, std::size_t count,
                          const GrayWeights& weights) {
  ConvertRowByVectors(rgb, gray, count, [&](const std::uint16_t* in, std::uint16_t* out) {
    ConvertVector16(in, out, weights);
  });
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
