// Otsu thresholds: the relative thresholds of the bin that the test finds
// on its own from the reference's normalised magnitudes, on every target
// and thread count.
#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <string>
#include <vector>

#include "edges/canny.h"
#include "grayedge/gray_image.h"
#include "support/canny_reference.h"
#include "support/shapes.h"

namespace grayedge {
namespace {

// Otsu's bin of the values, as the documentation states it, each class's
// counts and sums taken afresh for every t.
int OtsuBinOf(const std::vector<float>& values) {
  std::vector<long long> histogram(256, 0);
  for (float v : values) {
    // Widening to double keeps the product exact: 0.5 gives 128. The comparison comes before the
    // cast, so a value too large for int never reaches it; 1.0 scales to 256 and lands in bin 255.
    const double scaled = std::floor(256.0 * static_cast<double>(v));
    ++histogram[scaled >= 255 ? 255 : static_cast<int>(scaled)];
  }
  // Stays 255 when no t leaves values on both sides, as when the list is empty or all values share
  // one bin; the caller's high is then 256 / 256 = 1.
  int best = 255;
  double bestVariance = -1;
  for (int t = 0; t < 255; ++t) {
    long long n0 = 0, n1 = 0, s0 = 0, s1 = 0;
    for (int i = 0; i < 256; ++i) {
      (i <= t ? n0 : n1) += histogram[i];
      (i <= t ? s0 : s1) += histogram[i] * i;
    }
    // An empty class has no mean, and its zero count would make the divisor below zero.
    if (n0 == 0 || n1 == 0) continue;
    // n0 * n1 * (mean0 - mean1)^2 without dividing for the means. With two values in bin 10 and
    // one in bin 40, t = 10 gives d = 20 * 1 - 40 * 2 = -60 and a variance of 3600 / 2 = 1800, the
    // same as 2 * 1 * 30^2.
    const double d = double(s0) * double(n1) - double(s1) * double(n0);
    const double variance = d * d / (double(n0) * double(n1));
    // Strictly greater, so the lowest t wins a tie: in that example every t from 10 to 39 splits
    // the values alike, and 10 is kept.
    if (variance > bestVariance) best = t, bestVariance = variance;
  }
  return best;
}

// Counts the pixels that differ; b must be at least as large as a, whose size bounds both loops.
int Differences(const GrayImage& a, const GrayImage& b) {
  int count = 0;
  for (int y = 0; y < a.height; ++y) {
    for (int x = 0; x < a.width; ++x) count += a.data[y][x] != b.data[y][x];
  }
  return count;
}

TEST(OtsuTest, OtsuIsRelativeAtTheBinFoundFromTheMagnitudes) {
  std::vector<test::NamedImage> pictures;
  pictures.push_back({"disk", test::Disk(41, 12.5, 200, 40)});
  pictures.push_back({"checkerboard", test::Checkerboard(36, 44, 6)});
  pictures.push_back({"scene", test::Scene(57, 83, 5)});
  pictures.push_back({"noise", test::Noise(40, 50, 3)});
  pictures.push_back({"flat", GrayImage(20, 20, 90)});
  std::set<int> bins;
  for (const test::NamedImage& picture : pictures) {
    for (const bool searched : {false, true}) {
      for (const float ratio : {0.5f, 0.3f}) {
        // With the frame's own largest, and with a normaliser below it
        // (values above 1 fall in the last bin).
        for (const double scale : {0.0, 0.6}) {
          // A first pass without a mode supplies the largest magnitude that the scale is applied
          // to.
          const test::ReferenceStages own = test::ReferenceCannyStages(picture.image, 1.0f, searched);
          const test::ReferenceMode mode{test::ReferenceMode::kRelative,
                                         static_cast<float>(own.maxMagnitude * scale)};
          const test::ReferenceStages stages =
              test::ReferenceCannyStages(picture.image, 1.0f, searched, mode);
          const int t = OtsuBinOf(stages.normalised);
          bins.insert(t);
          // The upper edge of bin t, so bins above t reach high. Dividing by 256 is exact in
          // float: t = 10 gives 11 / 256 = 0.04296875, which lets the levels below be compared
          // with EXPECT_EQ.
          const float high = static_cast<float>(t + 1) / 256, low = ratio * high;
          GrayImage expected(picture.image);
          test::ReferenceCanny(expected, high, low, 1.0f, searched, test::TraceOrder::kQueue, mode);
          for (const RowKernels* kernels : RunnableRowKernels()) {
            for (const int threads : {1, 3}) {
              SCOPED_TRACE(picture.name + (searched ? " searched" : "") + " ratio " +
                           std::to_string(ratio) + " scale " + std::to_string(scale) + " " +
                           TargetName(*kernels) + " threads " + std::to_string(threads));
              // Detection overwrites its image, so each run starts from a new copy.
              GrayImage fast(picture.image);
              CannyOptions options;
              options.thresholds = ThresholdMode::kOtsu;
              options.high = 0.9f;  // not used
              options.low = 0.8f;
              options.ratio = ratio;
              options.searched = searched;
              options.maxMagnitude = mode.maxMagnitude;
              options.threads = threads;
              CannyLevels levels;
              options.levels = &levels;
              ASSERT_TRUE(DetectEdgesWith(fast, options, *kernels).ok());
              EXPECT_EQ(levels.high, high);
              EXPECT_EQ(levels.low, low);
              EXPECT_EQ(Differences(fast, expected), 0);
            }
          }
        }
      }
    }
  }
  // Guards against pictures that all lead to the same few thresholds, which would let a wrong bin
  // search pass.
  EXPECT_GE(bins.size(), 5u) << "the pictures give few different bins";
}

}  // namespace
}  // namespace grayedge
