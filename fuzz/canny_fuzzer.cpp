// Both detectors on a fuzzed graymap, on a fuzzed target of those this
// processor runs, with fuzzed sigma, thresholds and thread count: the
// certified path (approximations, the reference's steps only where a
// decision is close) and the reference's steps on whole planes, each
// checked against the scalar reference of the test suite.
#include <cstdlib>
#include <initializer_list>
#include <vector>

#include "edges/canny.h"
#include "edges/row_kernels.h"
#include "fuzz/fuzz_checks.h"
#include "fuzz/fuzz_input.h"
#include "grayedge/gray_image.h"
#include "tests/support/canny_reference.h"

namespace {

float FromByte(std::uint8_t b) { return (static_cast<int>(b) - 32) / 100.0f; }

bool Same(const grayedge::GrayImage& a, const grayedge::GrayImage& b) {
  return grayedge::fuzz::SameRows(a.data, b.data, a.height, a.width);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The last five bytes choose the target, the thread count (1 to 4), the
  // border mode (zero, reflect, replicate) and whether a mask is taken too
  // from one byte, sigma (0 to 12.75: wide kernels take the double steps
  // everywhere), high and low (-0.32 to 2.23).
  if (size < 5 || size > (1 << 14)) return 0;
  static const std::vector<const grayedge::RowKernels*> targets = grayedge::RunnableRowKernels();
  const grayedge::RowKernels& kernels = *targets[data[size - 5] % targets.size()];
  const int threads = 1 + data[size - 4] % 4;
  const int border = data[size - 4] / 4 % 3;
  const bool masked = data[size - 4] / 12 % 2 != 0;
  const float sigma = data[size - 3] / 20.0f;
  const float high = FromByte(data[size - 2]), low = FromByte(data[size - 1]);
  grayedge::fuzz::SilenceMessages();
  std::FILE* stream = grayedge::fuzz::OpenBytes(data, size - 5, false);
  if (!stream) std::abort();
  grayedge::GrayImage image;
  const bool read = image.ReadFrom(stream);
  std::fclose(stream);
  if (!read || static_cast<long>(image.height) * image.width > 48 * 48) return 0;

  for (bool searched : {false, true}) {
    grayedge::GrayImage fast(image), planes(image), slow(image);
    grayedge::CannyOptions options;
    options.high = high;
    options.low = low;
    options.sigma = sigma;
    options.searched = searched;
    options.threads = threads;
    options.border = static_cast<grayedge::BorderMode>(border);
    grayedge::test::ReferenceMode mode;
    mode.border = static_cast<grayedge::test::ReferenceMode::Border>(border);
    if (!grayedge::DetectEdgesWith(fast, options, kernels).ok()) std::abort();
    grayedge::SetDetectorPath(grayedge::DetectorPath::kPlanes);
    const bool done = grayedge::DetectEdgesWith(planes, options, kernels).ok();
    grayedge::SetDetectorPath(grayedge::DetectorPath::kCertified);
    if (!done) std::abort();
    grayedge::test::ReferenceCanny(slow, high, low, sigma, searched,
                                   grayedge::test::TraceOrder::kQueue, mode);
    if (!Same(fast, slow) || !Same(planes, slow)) std::abort();
    // Quantile (high and low read as fractions of 2.23) and Otsu levels,
    // mask or not: the certified path's map is the planes'.
    for (const grayedge::ThresholdMode levels :
         {grayedge::ThresholdMode::kQuantile, grayedge::ThresholdMode::kOtsu}) {
      grayedge::CannyOptions chosen = options;
      chosen.thresholds = levels;
      const auto fraction = [](float v) { return v < 0 ? 0.0f : v > 2.23f ? 1.0f : v / 2.23f; };
      chosen.high = levels == grayedge::ThresholdMode::kQuantile ? fraction(high) : 0.0f;
      chosen.low = levels == grayedge::ThresholdMode::kQuantile ? fraction(low) : 0.0f;
      grayedge::GrayImage mask(image);
      for (int y = 0; y < mask.height; ++y) {
        for (int x = 0; x < mask.width; ++x) mask.data[y][x] = mask.data[y][x] > 127;
      }
      if (masked) chosen.mask = mask.data;
      grayedge::GrayImage fastChosen(image), planesChosen(image);
      grayedge::SetDetectorPath(grayedge::DetectorPath::kBands);
      const bool fastDone = grayedge::DetectEdgesWith(fastChosen, chosen, kernels).ok();
      grayedge::SetDetectorPath(grayedge::DetectorPath::kPlanes);
      const bool planesDone = grayedge::DetectEdgesWith(planesChosen, chosen, kernels).ok();
      grayedge::SetDetectorPath(grayedge::DetectorPath::kCertified);
      if (fastDone != planesDone || (fastDone && !Same(fastChosen, planesChosen))) std::abort();
    }
    if (!masked) continue;
    // Inside where the sample is above the middle: a mask that follows the
    // image's own shapes. Both paths must give the same map.
    grayedge::GrayImage mask(image);
    for (int y = 0; y < mask.height; ++y) {
      for (int x = 0; x < mask.width; ++x) mask.data[y][x] = mask.data[y][x] > 127;
    }
    options.mask = mask.data;
    grayedge::GrayImage fastMasked(image), planesMasked(image);
    if (!grayedge::DetectEdgesWith(fastMasked, options, kernels).ok()) std::abort();
    grayedge::SetDetectorPath(grayedge::DetectorPath::kPlanes);
    const bool maskedDone = grayedge::DetectEdgesWith(planesMasked, options, kernels).ok();
    grayedge::SetDetectorPath(grayedge::DetectorPath::kCertified);
    if (!maskedDone || !Same(fastMasked, planesMasked)) std::abort();
  }
  return 0;
}
