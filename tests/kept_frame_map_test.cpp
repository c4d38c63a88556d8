// The 8-bit map of a frame the caller keeps: the map the detector makes in
// place, in new rows or the given map's, with the frame untouched.
#include <gtest/gtest.h>

#include <utility>

#include "grayedge/canny_options.h"
#include "grayedge/gray_image.h"
#include "tests/support/shapes.h"

namespace grayedge {
namespace {

// Shape is compared first, so the loops stay within the rows of both images; images without rows
// match on shape alone. maxVal is not compared, so the tests check it separately.
bool Same(const GrayImage& a, const GrayImage& b) {
  if (a.height != b.height || a.width != b.width) return false;
  for (int y = 0; y < a.height; ++y) {
    for (int x = 0; x < a.width; ++x) {
      if (a.data[y][x] != b.data[y][x]) return false;
    }
  }
  return true;
}

TEST(KeptFrameMapTest, TheMapIsTheInPlaceMapInNewOrGivenRows) {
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
      // The two-argument call overwrites its image with the map, so it gets a copy and `frame`
      // stays usable as input below.
      GrayImage expected(frame);
      ASSERT_TRUE(DetectEdges(expected, options).ok());
      GrayImage fresh;
      ASSERT_TRUE(DetectEdges(frame, fresh, options).ok());
      EXPECT_TRUE(Same(fresh, expected));
      EXPECT_EQ(fresh.maxVal, 255);
      // The fill of 77 and the maximum of 9 are stale values: either would show below if the call
      // left it in place.
      GrayImage given(150, 170, 77);
      given.maxVal = 9;
      unsigned char** const rows = given.data;
      ASSERT_TRUE(DetectEdges(frame, given, options).ok());
      // The same row table as before the call means a map of matching shape was filled, not
      // reallocated.
      EXPECT_EQ(given.data, rows);
      EXPECT_EQ(given.maxVal, 255);
      EXPECT_TRUE(Same(given, expected));
      // One column too wide (171 against 170), so Same passes only if the call reshapes the map.
      GrayImage otherSize(150, 171, 77);
      ASSERT_TRUE(DetectEdges(frame, otherSize, options).ok());
      EXPECT_TRUE(Same(otherSize, expected));
      // Frame and map are one object here, so the result must equal the in-place map.
      GrayImage self(frame);
      self.maxVal = 9;
      ASSERT_TRUE(DetectEdges(self, self, options).ok());
      EXPECT_TRUE(Same(self, expected));
      EXPECT_EQ(self.maxVal, 255);
      // Scene is rebuilt from the same arguments to show that no call in this pass wrote to
      // `frame`.
      EXPECT_TRUE(Same(frame, test::Scene(150, 170, 7)));
    }
  }
}

TEST(KeptFrameMapTest, EmptyAndSmallFramesAndRefusals) {
  CannyOptions options;
  // Starts as a real 2 x 2 image, so the null data and height of -1 must come from the call.
  GrayImage edges(2, 2, 7);
  ASSERT_TRUE(DetectEdges(GrayImage(), edges, options).ok());
  EXPECT_EQ(edges.data, nullptr);
  EXPECT_EQ(edges.height, -1);
  // For 0 x 5 only the shape can be compared; the other two are just 2 pixels along one side.
  for (auto [h, w] : {std::pair{0, 5}, {2, 9}, {9, 2}}) {
    const GrayImage frame(h, w, 200);
    GrayImage map;
    ASSERT_TRUE(DetectEdges(frame, map, options).ok());
    EXPECT_TRUE(Same(map, GrayImage(h, w))) << h << " x " << w;
  }
  GrayImage kept(3, 3, 9);
  options.threads = -1;
  EXPECT_EQ(DetectEdges(test::Scene(20, 20), kept, options).code, Status::Code::kInvalidArgument);
  // A refused call leaves the map's old shape and samples, though the frame was 20 x 20.
  EXPECT_TRUE(Same(kept, GrayImage(3, 3, 9)));
}

}  // namespace
}  // namespace grayedge
