// The detector on 16-bit samples against the scalar reference, on every
// target and thread count, and beside the same image at 8 bits.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <utility>

#include "edges/canny.h"
#include "grayedge/canny_options.h"
#include "grayedge/gray_image.h"
#include "grayedge/gray_image16.h"
#include "support/canny_reference.h"
#include "support/sanitizer.h"
#include "support/shapes.h"

namespace grayedge {
namespace {

int Differing(const GrayImage& a, const GrayImage& b) {
  if (a.height != b.height || a.width != b.width) return -1;
  int count = 0;
  for (int y = 0; y < a.height; ++y) {
    for (int x = 0; x < a.width; ++x) count += a.data[y][x] != b.data[y][x];
  }
  return count;
}

struct Case16 {
  std::string name;
  GrayImage16 image;
  float high, low, sigma;
};

std::vector<Case16> Cases() {
  std::vector<Case16> cases;
  cases.push_back({"scene 16", test::Widened(test::Scene(150, 170, 3), 65535), 0.2f, 0.1f, 1.0f});
  cases.push_back(
      {"scene 16 sigma 2", test::Widened(test::Scene(150, 170, 4), 65535), 0.2f, 0.1f, 2.0f});
  cases.push_back({"noise near 65535", test::Noise16(130, 140, 8, 65000, 65535), 0.3f, 0.1f, 1.5f});
  cases.push_back(
      {"disk 4095", test::Widened(test::Disk(101, 40, 230, 20), 4095), 0.99f, 0.01f, 1.0f});
  cases.push_back({"noise 1023", test::Noise16(90, 110, 2, 0, 1023), 0.3f, 0.1f, 0.5f});
  cases.push_back(
      {"ring 16 sigma 6.45", test::Widened(test::Ring(80, 15, 30), 65535), 0.2f, 0.1f, 6.45f});
  return cases;
}

TEST(Canny16Test, MatchesTheScalarReferenceOnEveryTargetAndThreadCount) {
  for (const Case16& c : Cases()) {
    for (bool searched : {false, true}) {
      const GrayImage expected = test::ReferenceCanny(c.image, c.high, c.low, c.sigma, searched);
      CannyOptions options;
      options.high = c.high;
      options.low = c.low;
      options.sigma = c.sigma;
      options.searched = searched;
      for (const RowKernels* kernels : RunnableRowKernels()) {
        GrayImage edges;
        ASSERT_TRUE(DetectEdgesWith(c.image, edges, options, *kernels).ok());
        EXPECT_EQ(Differing(edges, expected), 0)
            << c.name << (searched ? " searched " : " ") << TargetName(*kernels);
      }
      for (int threads : {1, 3, 0}) {
        options.threads = threads;
        GrayImage edges;
        ASSERT_TRUE(DetectEdges(c.image, edges, options).ok());
        EXPECT_EQ(Differing(edges, expected), 0) << c.name << " threads " << threads;
      }
      // Handed over, the image's rows make way for the map once the
      // gradients are taken: the same map, and the image left empty.
      GrayImage16 handed(c.image);
      GrayImage edges;
      ASSERT_TRUE(DetectEdges(std::move(handed), edges, options).ok());
      EXPECT_EQ(Differing(edges, expected), 0) << c.name << " handed over";
      EXPECT_EQ(handed.data, nullptr);
      // Read where the rows lie, the map into the caller's rows.
      GrayImage onRows(c.image.height, c.image.width, 7);
      ASSERT_TRUE(DetectEdgesOnRows(c.image.data, c.image.height, c.image.width, onRows.data,
                                    options)
                      .ok());
      EXPECT_EQ(Differing(onRows, expected), 0) << c.name << " on rows";
    }
  }
}

// At sigma 2 the fused steps are proved exact for samples up to 255, not
// for 16-bit ones, whose sums reach 257 times as far; at sigma 1 for both.
// A 16-bit difference between one rounding and two would need a sum that
// meets a float's midpoint to 2^-29 of its size, which no sample of any
// kernel term at these sigmas gives: the choice itself is checked, on every
// target (the fused steps only where the target has them).
TEST(Canny16Test, SixteenBitSamplesTakeTheDoubleStepsWhereTheFusedAreNotExact) {
  const GrayImage scene = test::Scene(40, 50, 3);
  const GrayImage16 wide = test::Widened(scene, 65535);
  for (const RowKernels* kernels : RunnableRowKernels()) {
    for (const float sigma : {1.0f, 2.0f}) {
      CannyOptions options;
      options.sigma = sigma;
      GrayImage narrow(scene), edges;
      ASSERT_TRUE(DetectEdgesWith(narrow, options, *kernels).ok());
      EXPECT_EQ(LatestDetectionTookFloatSteps(), kernels->fusedMultiplyAdd)
          << TargetName(*kernels) << " 8-bit sigma " << sigma;
      ASSERT_TRUE(DetectEdgesWith(wide, edges, options, *kernels).ok());
      EXPECT_EQ(LatestDetectionTookFloatSteps(), sigma == 1.0f && kernels->fusedMultiplyAdd)
          << TargetName(*kernels) << " 16-bit sigma " << sigma;
    }
  }
}

// 257 v is the same picture at 16 bits: every response grows 257 times, the
// normalised magnitudes stay within a few roundings, and so do the maps.
TEST(Canny16Test, AnImageWidenedTo16BitsGivesNearlyTheSameMap) {
  const GrayImage scene = test::Scene(200, 240, 6);
  for (float sigma : {1.0f, 2.0f}) {
    GrayImage narrow(scene);
    ASSERT_TRUE(narrow.CannyEdges(0.2f, 0.1f, sigma));
    GrayImage wide;
    CannyOptions options;
    options.sigma = sigma;
    ASSERT_TRUE(DetectEdges(test::Widened(scene, 65535), wide, options).ok());
    int edges = 0;
    for (int y = 0; y < narrow.height; ++y) {
      for (int x = 0; x < narrow.width; ++x) edges += narrow.data[y][x] != 0;
    }
    ASSERT_GT(edges, 500);
    EXPECT_LT(Differing(narrow, wide), edges / 100) << sigma << " of " << edges;
  }
}

// A map of the image's size (the last frame's) takes the new map in its own
// rows, whole, and is left as it was by a call that stops; one of another
// size is replaced.
TEST(Canny16Test, AMapOfTheImagesSizeIsWrittenInItsOwnRows) {
  const GrayImage16 image = test::Widened(test::Scene(60, 70, 5), 65535);
  CannyOptions options;
  GrayImage expected;
  ASSERT_TRUE(DetectEdges(image, expected, options).ok());
  for (bool handedOver : {false, true}) {
    for (int threads : {1, 0}) {
      options.threads = threads;
      GrayImage edges(60, 70, 77);
      edges.maxVal = 9;
      unsigned char** const rows = edges.data;
      GrayImage16 handed(image);
      const Status status = handedOver ? DetectEdges(std::move(handed), edges, options)
                                       : DetectEdges(image, edges, options);
      ASSERT_TRUE(status.ok());
      EXPECT_EQ(edges.data, rows);
      EXPECT_EQ(edges.maxVal, 255);
      EXPECT_EQ(Differing(edges, expected), 0) << handedOver << " threads " << threads;
      if (handedOver) {
        EXPECT_EQ(handed.data, nullptr);
      }
    }
  }
  for (auto [h, w] : {std::pair{60, 69}, {60, 71}, {59, 70}, {61, 70}}) {
    GrayImage edges(h, w, 77);
    ASSERT_TRUE(DetectEdges(image, edges, options).ok());
    EXPECT_EQ(Differing(edges, expected), 0) << h << " x " << w;
  }
  std::atomic<bool> cancel{true};
  options.cancel = &cancel;
  GrayImage kept(60, 70, 77);
  EXPECT_EQ(DetectEdges(image, kept, options).code, Status::Code::kCancelled);
  EXPECT_EQ(Differing(kept, GrayImage(60, 70, 77)), 0);
}

// A new map may take the block a freed one held: no codes of the last map
// show through, whatever rows the new one has edges in.
TEST(Canny16Test, ANewMapInTheLastMapsBlockHoldsOnlyItsOwnCodes) {
  const GrayImage16 busy = test::Noise16(80, 90, 3, 0, 65535);
  const GrayImage16 flat(80, 90, 1000);
  GrayImage16 half(flat);
  for (int y = 40; y < 80; ++y) {
    for (int x = 0; x < 90; ++x) half.data[y][x] = static_cast<std::uint16_t>(busy.data[y][x]);
  }
  CannyOptions options;
  for (int threads : {1, 0}) {
    options.threads = threads;
    for (const GrayImage16* image : {&flat, static_cast<const GrayImage16*>(&half)}) {
      GrayImage expected;
      ASSERT_TRUE(DetectEdges(*image, expected, options).ok());
      {
        GrayImage last;
        ASSERT_TRUE(DetectEdges(busy, last, options).ok());
      }
      GrayImage edges;
      ASSERT_TRUE(DetectEdges(*image, edges, options).ok());
      EXPECT_EQ(Differing(edges, expected), 0) << "threads " << threads;
    }
  }
}

#if !defined(GRAYEDGE_UNDER_ASAN) && !defined(GRAYEDGE_UNDER_TSAN)
// The address space the process has mapped, in bytes (0 if unknown).
std::size_t MappedBytes() {
  std::ifstream status("/proc/self/status");
  std::string key;
  while (status >> key) {
    std::size_t kib = 0;
    if (key == "VmSize:" && status >> kib) return kib << 10;
  }
  return 0;
}

// In a child process: a 16-bit detection into a new map with little room
// beyond the image, after a smaller map freed left its block; 0 when it
// fails cleanly for memory with `kept` as it was.
int DetectUnderCap() {
  const GrayImage16 image = test::Noise16(12000, 1000, 5, 0, 65535);
  CannyOptions options;
  options.threads = 1;
  {
    GrayImage small;
    if (!DetectEdges(test::Noise16(20, 20, 1, 0, 65535), small, options).ok()) return 2;
  }
  const std::size_t mapped = MappedBytes();
  const rlimit cap = {mapped + (std::size_t(8) << 20), mapped + (std::size_t(8) << 20)};
  if (!mapped || setrlimit(RLIMIT_AS, &cap) != 0) return 3;
  GrayImage kept(3, 3, 9);
  const Status status = DetectEdges(image, kept, options);
  std::fprintf(stderr, "%s\n", status.reason.c_str());
  if (status.code != Status::Code::kNoMemory) return 4;
  return Differing(kept, GrayImage(3, 3, 9)) == 0 ? 0 : 5;
}
#endif

TEST(Canny16Test, NoRoomForANewMapIsACleanFailure) {
#if defined(GRAYEDGE_UNDER_ASAN)
  GTEST_SKIP() << "AddressSanitizer reserves more address space than the cap";
#elif defined(GRAYEDGE_UNDER_TSAN)
  GTEST_SKIP() << "ThreadSanitizer's allocator fails under the cap";
#else
  // A fresh process: what earlier tests freed would leave room under the cap.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(std::_Exit(DetectUnderCap()), testing::ExitedWithCode(0), "out of memory");
#endif
}

TEST(Canny16Test, SmallAndEmptyImagesAndRefusalsAtBothDepths) {
  CannyOptions options;
  GrayImage edges(2, 2, 7);
  ASSERT_TRUE(DetectEdges(GrayImage16(), edges, options).ok());
  EXPECT_EQ(edges.data, nullptr);
  EXPECT_EQ(edges.height, -1);
  for (auto [h, w] : {std::pair{0, 5}, {5, 0}, {2, 9}, {9, 2}}) {
    GrayImage map, map8;
    ASSERT_TRUE(DetectEdges(GrayImage16(h, w, 65535), map, options).ok());
    EXPECT_EQ(map.height, h);
    EXPECT_EQ(map.width, w);
    EXPECT_EQ(Differing(map, GrayImage(h, w)), 0) << h << " x " << w;
    // The 8-bit map of a kept frame takes the same path.
    ASSERT_TRUE(DetectEdges(GrayImage(h, w, 200), map8, options).ok());
    EXPECT_EQ(Differing(map8, GrayImage(h, w)), 0) << h << " x " << w << ", 8 bits";
  }
  edges = GrayImage(2, 2, 7);
  ASSERT_TRUE(DetectEdges(GrayImage(), edges, options).ok());
  EXPECT_EQ(edges.data, nullptr);
  // A refused call leaves the map as it was.
  GrayImage kept(3, 3, 9);
  options.threads = -1;
  EXPECT_EQ(DetectEdges(test::Noise16(20, 20, 1, 0, 65535), kept, options).code,
            Status::Code::kInvalidArgument);
  EXPECT_EQ(Differing(kept, GrayImage(3, 3, 9)), 0);
  EXPECT_EQ(DetectEdges(test::Scene(20, 20), kept, options).code, Status::Code::kInvalidArgument);
  EXPECT_EQ(Differing(kept, GrayImage(3, 3, 9)), 0);
  // ... and an image handed over as it was.
  GrayImage16 handed = test::Noise16(20, 20, 1, 0, 65535);
  const GrayImage16 before(handed);
  EXPECT_EQ(DetectEdges(std::move(handed), kept, options).code, Status::Code::kInvalidArgument);
  ASSERT_NE(handed.data, nullptr);
  for (int y = 0; y < 20; ++y) {
    for (int x = 0; x < 20; ++x) ASSERT_EQ(handed.data[y][x], before.data[y][x]);
  }
}

}  // namespace
}  // namespace grayedge
