// A frame given up to the detector (DetectEdges(GrayImage&&, ...)) takes the
// certified path's codes in its own rows: the map must be the one of the
// frame kept, on shapes where bands read their neighbours' rows (short
// bands, wide kernels: a row read by bands two and more away), where every
// band reads one shared copy, with and without the largest magnitude's
// pass, on several thread counts. A frame kept (DetectEdges(const
// GrayImage&, ...)) gets the same map in new rows or the given map's.
#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "grayedge/canny_options.h"
#include "grayedge/gray_image.h"
#include "tests/support/shapes.h"

namespace grayedge {
namespace {

bool SameMap(const GrayImage& a, const GrayImage& b) {
  if (a.height != b.height || a.width != b.width) return false;
  for (int y = 0; y < a.height; ++y) {
    for (int x = 0; x < a.width; ++x) {
      if (a.data[y][x] != b.data[y][x]) return false;
    }
  }
  return true;
}

TEST(CodesInPlaceTest, AFrameGivenUpGivesTheMapOfTheFrameKept) {
  const struct {
    int height, width;
  } sizes[] = {{3, 3}, {4, 50}, {37, 41}, {600, 45}, {90, 700}, {257, 129}};
  const float sigmas[] = {0.6f, 1.0f, 2.0f, 6.0f};
  const ThresholdMode modes[] = {ThresholdMode::kRelative, ThresholdMode::kAbsolute};
  int compared = 0;
  for (const auto& size : sizes) {
    const GrayImage scene = test::Scene(size.height, size.width, 7);
    for (float sigma : sigmas) {
      for (ThresholdMode mode : modes) {
        for (int threads : {1, 2, 3, 7}) {
          for (bool searched : {false, true}) {
            CannyOptions options;
            options.sigma = sigma;
            options.thresholds = mode;
            if (mode == ThresholdMode::kAbsolute) {
              options.high = 40;
              options.low = 15;
            }
            options.threads = threads;
            options.searched = searched;
            const std::string what = std::to_string(size.height) + "x" + std::to_string(size.width) +
                                     " sigma " + std::to_string(sigma) + " threads " +
                                     std::to_string(threads) + (searched ? " searched" : "") +
                                     (mode == ThresholdMode::kAbsolute ? " absolute" : "");
            GrayImage kept = scene;
            ASSERT_TRUE(DetectEdges(kept, options)) << what;
            GrayImage given = scene;
            GrayImage map;
            ASSERT_TRUE(DetectEdges(std::move(given), map, options)) << what;
            EXPECT_EQ(given.data, nullptr) << what;
            EXPECT_TRUE(SameMap(map, kept)) << what;
            // The map in the frame's own object.
            GrayImage frame = scene;
            ASSERT_TRUE(DetectEdges(std::move(frame), frame, options)) << what;
            EXPECT_TRUE(SameMap(frame, kept)) << what;
            ++compared;
          }
        }
      }
    }
  }
  EXPECT_GT(compared, 0);
}

TEST(CodesInPlaceTest, BadOptionsLeaveTheFrameAsItWas) {
  const GrayImage scene = test::Scene(20, 20, 3);
  GrayImage frame = scene;
  GrayImage map;
  CannyOptions options;
  options.threads = -1;
  EXPECT_FALSE(DetectEdges(std::move(frame), map, options));
  EXPECT_TRUE(SameMap(frame, scene));
  EXPECT_EQ(map.data, nullptr);
}

// The map the detector makes in place, in new or given rows, the frame
// untouched.
TEST(CodesInPlaceTest, AFrameKeptGetsTheInPlaceMapInNewOrGivenRows) {
  CannyOptions quantile;
  quantile.thresholds = ThresholdMode::kQuantile;
  quantile.high = 0.9f;
  quantile.low = 0.7f;
  CannyOptions wide;
  wide.sigma = 2.0f;
  CannyOptions searched;
  searched.searched = true;
  const struct {
    const char* name;
    CannyOptions options;
  } cases[] = {{"default", CannyOptions()}, {"sigma 2", wide}, {"searched", searched},
               {"quantile (planes)", quantile}};
  const GrayImage frame = test::Scene(150, 170, 7);
  for (const auto& c : cases) {
    for (int threads : {1, 0}) {
      SCOPED_TRACE(testing::Message() << c.name << ", threads " << threads);
      CannyOptions options = c.options;
      options.threads = threads;
      GrayImage expected(frame);
      ASSERT_TRUE(DetectEdges(expected, options).ok());
      GrayImage fresh;
      ASSERT_TRUE(DetectEdges(frame, fresh, options).ok());
      EXPECT_TRUE(SameMap(fresh, expected));
      EXPECT_EQ(fresh.maxVal, 255);
      GrayImage given(150, 170, 77);
      given.maxVal = 9;
      unsigned char** const rows = given.data;
      ASSERT_TRUE(DetectEdges(frame, given, options).ok());
      EXPECT_EQ(given.data, rows);
      EXPECT_EQ(given.maxVal, 255);
      EXPECT_TRUE(SameMap(given, expected));
      GrayImage otherSize(150, 171, 77);
      ASSERT_TRUE(DetectEdges(frame, otherSize, options).ok());
      EXPECT_TRUE(SameMap(otherSize, expected));
      GrayImage self(frame);
      self.maxVal = 9;
      ASSERT_TRUE(DetectEdges(self, self, options).ok());
      EXPECT_TRUE(SameMap(self, expected));
      EXPECT_EQ(self.maxVal, 255);
      EXPECT_TRUE(SameMap(frame, test::Scene(150, 170, 7)));
    }
  }
}

}  // namespace
}  // namespace grayedge
