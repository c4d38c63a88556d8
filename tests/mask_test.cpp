// Masks: pixels outside are never edges and no chain passes through them;
// the levels come from the pixels inside alone; the responses and
// suppression use the whole image. Expected maps are made from the
// reference's planes and GrayImage::TraceEdge, with the levels found here.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "edges/canny.h"
#include "grayedge/gray_image.h"
#include "support/canny_reference.h"
#include "support/shapes.h"

namespace grayedge {
namespace {

// A mask of two blobs and a thin band, so that chains meet its edge often.
GrayImage MaskFor(int height, int width) {
  GrayImage mask(height, width);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      // The blob is a disc centred at 0.3 of the width and 0.4 of the height, with a squared
      // radius of 0.06 of the area: for 71 by 93 that is about 396, a radius near 20 pixels.
      const double dx = x - width * 0.3, dy = y - height * 0.4;
      const bool blob = dx * dx + dy * dy < height * width * 0.06;
      // The bands are one row high, at y = 3, 20, 37 and so on, so a chain crossing one is outside
      // again after a single step. The lower right corner is a solid block.
      const bool band = y % 17 == 3 || (x > width * 0.6 && y > height * 0.5);
      // Inside values run from 1 to 200, so a detector that took only 255 as inside, or used the
      // value as a weight, would not match.
      mask.data[y][x] = blob || band ? static_cast<unsigned char>(1 + (x * y) % 200) : 0;
    }
  }
  return mask;
}

// The map from suppressed values (NaN outside, which passes nothing), by
// strong pixels and TraceEdge, as the unmasked detector is defined.
GrayImage MapOf(const GrayImage& image, std::vector<float> suppressed, float high, float low,
                const GrayImage& mask) {
  const int h = image.height, w = image.width;
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      // Every comparison with NaN is false, so such a pixel is neither strong below nor able to
      // pass a low threshold. The plane was taken by value, so the caller's copy stays as it was.
      if (!mask.data[y][x]) suppressed[y * w + x] = std::numeric_limits<float>::quiet_NaN();
    }
  }
  std::vector<float> edge(suppressed.size());
  std::vector<float*> edgeRows(h);
  std::vector<float*> suppressedRows(h);
  for (int y = 0; y < h; ++y) {
    edgeRows[y] = edge.data() + y * w;
    suppressedRows[y] = suppressed.data() + y * w;
    // In this plane 0 marks an edge and 255 none, the reverse of the map returned.
    for (int x = 0; x < w; ++x) edge[y * w + x] = suppressed[y * w + x] > high ? 0.0f : 255.0f;
  }
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      if (edge[y * w + x] == 0) image.TraceEdge(y, x, low, edgeRows.data(), suppressedRows.data());
    }
  }
  GrayImage map(h, w);
  for (int y = 0; y < h; ++y) {
    // Read only after all traces are done, so weak pixels that a trace has set to 0 count as well
    // as the strong ones.
    for (int x = 0; x < w; ++x) map.data[y][x] = edge[y * w + x] == 0 ? 255 : 0;
  }
  return map;
}

// The values must be a row-major plane of the mask's own size; they come back in scan order,
// without their positions.
std::vector<float> Inside(const std::vector<float>& values, const GrayImage& mask) {
  std::vector<float> inside;
  for (int y = 0; y < mask.height; ++y) {
    for (int x = 0; x < mask.width; ++x) {
      if (mask.data[y][x]) inside.push_back(values[y * mask.width + x]);
    }
  }
  return inside;
}

// Returns the last bin of the lower class. The score is n0 * n1 * (difference of means) squared.
// With two values in bin 10 and two in bin 20, t = 10 gives d = 20 * 2 - 40 * 2 = -40 and a score
// of 1600 / 4 = 400; t = 11 to 19 tie, and the strict comparison keeps 10. If all values share one
// bin, no split has two classes and 255 is returned.
int OtsuBin(const std::vector<float>& values) {
  std::vector<long long> h(256, 0);
  // Values must not be negative; 1.0 would fall in bin 256 and is held at 255.
  for (float v : values) h[std::min(255, static_cast<int>(std::floor(256.0 * v)))]++;
  int best = 255;
  double most = -1;
  for (int t = 0; t < 255; ++t) {
    long long n0 = 0, n1 = 0, s0 = 0, s1 = 0;
    for (int i = 0; i < 256; ++i) (i <= t ? n0 : n1) += h[i], (i <= t ? s0 : s1) += h[i] * i;
    if (!n0 || !n1) continue;
    const double d = double(s0) * double(n1) - double(s1) * double(n0);
    if (d * d / (double(n0) * double(n1)) > most) most = d * d / (double(n0) * double(n1)), best = t;
  }
  return best;
}

int Count(const GrayImage& map) {
  int n = 0;
  for (int y = 0; y < map.height; ++y) n += static_cast<int>(std::count(map.data[y], map.data[y] + map.width, 255));
  return n;
}

TEST(MaskTest, EveryModeTakesItsLevelsInsideAndNoChainLeavesTheMask) {
  const GrayImage image = test::Scene(71, 93, 7);
  const GrayImage mask = MaskFor(image.height, image.width);
  // Absolute mode, because the magnitudes are wanted here before any level is chosen.
  const test::ReferenceStages raw =
      test::ReferenceCannyStages(image, 1.0f, false, {test::ReferenceMode::kAbsolute, 0});
  const std::vector<float> inside = Inside(raw.magnitude, mask);
  const float largest = *std::max_element(inside.begin(), inside.end());
  // If the largest lay inside, a detector that wrongly scanned the whole frame would find the same
  // value and still pass.
  ASSERT_LT(largest, raw.maxMagnitude) << "the frame's largest should lie outside";
  struct Case {
    const char* name;
    ThresholdMode mode;
    float high, low;
  } cases[] = {{"relative", ThresholdMode::kRelative, 0.3f, 0.1f},
               {"absolute", ThresholdMode::kAbsolute, 60.0f, 20.0f},
               {"quantile", ThresholdMode::kQuantile, 0.9f, 0.75f},
               {"otsu", ThresholdMode::kOtsu, 0, 0}};
  for (const Case& c : cases) {
    // The expected levels and suppressed plane, from the pixels inside.
    test::ReferenceMode mode{test::ReferenceMode::kAbsolute, 0};
    float high = c.high, low = c.low;
    if (c.mode == ThresholdMode::kRelative || c.mode == ThresholdMode::kOtsu) {
      // The reference is handed the largest magnitude inside the mask instead of the frame's.
      mode = {test::ReferenceMode::kRelative, largest};
    }
    const test::ReferenceStages stages = test::ReferenceCannyStages(image, 1.0f, false, mode);
    if (c.mode == ThresholdMode::kQuantile) {
      std::vector<float> sorted = inside;
      std::sort(sorted.begin(), sorted.end());
      const auto rank = [&](float q) {
        // Nearest rank, counted from 1: with 10 values and q = 0.75, ceil(7.5) = 8 picks the
        // eighth smallest, at index 7. A q of 0 would index before the start.
        return sorted[static_cast<std::size_t>(std::ceil(double(q) * double(sorted.size()))) - 1];
      };
      high = rank(c.high), low = rank(c.low);
    }
    if (c.mode == ThresholdMode::kOtsu) {
      // The level is the upper bound of the chosen bin: bin 63 gives 64 / 256 = 0.25, and low
      // 0.125. Both are exact in float, so they can be compared with equality below.
      high = static_cast<float>(OtsuBin(Inside(stages.normalised, mask)) + 1) / 256;
      low = 0.5f * high;
    }
    const GrayImage expected = MapOf(image, stages.suppressed, high, low, mask);
    // Keeps the comparison from passing on two nearly empty maps.
    ASSERT_GT(Count(expected), 50) << c.name;
    for (const RowKernels* kernels : RunnableRowKernels()) {
      for (const int threads : {1, 3}) {
        SCOPED_TRACE(std::string(c.name) + " " + TargetName(*kernels) + " threads " +
                     std::to_string(threads));
        // Detection overwrites its image, so each run starts from a fresh copy.
        GrayImage masked(image);
        CannyOptions options;
        options.thresholds = c.mode;
        options.high = c.high;
        options.low = c.low;
        options.threads = threads;
        options.mask = mask.data;
        CannyLevels levels;
        options.levels = &levels;
        ASSERT_TRUE(DetectEdgesWith(masked, options, *kernels).ok());
        // Exact equality is meant: the levels may not vary with the kernels or the number of
        // threads.
        EXPECT_EQ(levels.largestMagnitude, largest);
        EXPECT_EQ(levels.high, high);
        EXPECT_EQ(levels.low, low);
        int differences = 0;
        for (int y = 0; y < image.height; ++y) {
          for (int x = 0; x < image.width; ++x) differences += masked.data[y][x] != expected.data[y][x];
        }
        EXPECT_EQ(differences, 0);
      }
    }
  }
}

// With absolute thresholds nothing but the mask differs: no edge outside
// it, and none that the map without it lacks (while chains that ran
// through the outside are cut, so some are lost).
TEST(MaskTest, AbsoluteMapsLoseEdgesOutsideAndGainNone) {
  const GrayImage image = test::Scene(64, 80, 11);
  const GrayImage mask = MaskFor(image.height, image.width);
  CannyOptions options;
  options.thresholds = ThresholdMode::kAbsolute;
  options.high = 50.0f;
  options.low = 10.0f;
  GrayImage plain(image), masked(image);
  ASSERT_TRUE(DetectEdges(plain, options).ok());
  // The options are otherwise those of the plain run, so any difference between the maps comes
  // from the mask.
  options.mask = mask.data;
  ASSERT_TRUE(DetectEdges(masked, options).ok());
  int outside = 0, gained = 0, lostInside = 0;
  for (int y = 0; y < image.height; ++y) {
    for (int x = 0; x < image.width; ++x) {
      const bool in = mask.data[y][x] != 0;
      outside += !in && masked.data[y][x];
      gained += masked.data[y][x] && !plain.data[y][x];
      // Counts pixels inside the mask whose link to a strong pixel ran through the outside, or
      // whose strong pixel lay there.
      lostInside += in && plain.data[y][x] && !masked.data[y][x];
    }
  }
  EXPECT_EQ(outside, 0);
  EXPECT_EQ(gained, 0);
  EXPECT_GT(lostInside, 0) << "no chain was cut by the mask: the test shows little";
  EXPECT_GT(Count(masked), 50);
}

}  // namespace
}  // namespace grayedge
