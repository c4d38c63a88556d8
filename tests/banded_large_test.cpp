// A frame of more pixels than a raster in memory may hold (over 2^30), run
// band by band from the file: its map, away from the frame's edges, is the
// map of a small frame of the same periodic picture, which the detector in
// memory gives. Labelled "large" (a 1 GB frame and its 1 GB map).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "grayedge/canny_options.h"
#include "grayedge/gray_image.h"
#include "tests/support/files.h"
#include "tests/support/programs.h"

namespace grayedge {
namespace {

constexpr int kPeriod = 64;
constexpr int kWidth = 40000, kHeight = 27000;  // 1.08 gigapixels

// Disks apart from each other, with a notch: every component of the map
// lies within one period, and absolute thresholds depend on no other pixel.
unsigned char At(int y, int x) {
  const int dy = y % kPeriod - 31, dx = x % kPeriod - 30;
  const bool disk = dy * dy + dx * dx < 18 * 18 && !(dx > 4 && dy > -2 && dy < 2);
  return disk ? 200 : 30;
}

TEST(BandedLargeTest, AFrameOverAGigapixelRunsInBands) {
  test::TempDir dir;
  {
    std::FILE* f = std::fopen(dir.File("big.pgm").c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fprintf(f, "P5\n%d %d\n255\n", kWidth, kHeight);
    std::vector<unsigned char> row(kWidth);
    for (int y = 0; y < kHeight; ++y) {
      for (int x = 0; x < kWidth; ++x) row[x] = At(y, x);
      ASSERT_EQ(std::fwrite(row.data(), 1, row.size(), f), row.size());
    }
    ASSERT_EQ(std::fclose(f), 0);
  }
  const std::string options = "--thresholds absolute --low 30 --high 90";
  const auto run = test::RunProcess(
      test::Tool("edges " + options + " --max-memory 512M big.pgm map.pgm"), dir.path());
  ASSERT_EQ(run.status, 0) << run.err;

  GrayImage small(8 * kPeriod, 8 * kPeriod);
  for (int y = 0; y < small.height; ++y) {
    for (int x = 0; x < small.width; ++x) small.data[y][x] = At(y, x);
  }
  CannyOptions canny;
  canny.thresholds = ThresholdMode::kAbsolute;
  canny.low = 30;
  canny.high = 90;
  ASSERT_TRUE(DetectEdges(small, canny).ok());
  int edges = 0;
  for (int y = 2 * kPeriod; y < 3 * kPeriod; ++y) {
    for (int x = 2 * kPeriod; x < 3 * kPeriod; ++x) edges += small.data[y][x] == 255;
  }
  ASSERT_GT(edges, 50);

  std::FILE* map = std::fopen(dir.File("map.pgm").c_str(), "rb");
  ASSERT_NE(map, nullptr);
  int width = 0, height = 0, maxVal = 0;
  ASSERT_EQ(std::fscanf(map, "P5 #%*[^\n] %d %d %d", &width, &height, &maxVal), 3);
  std::fgetc(map);
  ASSERT_EQ(width, kWidth);
  ASSERT_EQ(height, kHeight);
  std::vector<unsigned char> row(kWidth);
  long long differences = 0;
  for (int y = 0; y < kHeight; ++y) {
    ASSERT_EQ(std::fread(row.data(), 1, row.size(), map), row.size()) << y;
    if (y < 2 * kPeriod || y >= kHeight - 2 * kPeriod) continue;
    const unsigned char* expected = small.data[2 * kPeriod + y % kPeriod];
    for (int x = 2 * kPeriod; x < kWidth - 2 * kPeriod; ++x) {
      differences += row[x] != expected[2 * kPeriod + x % kPeriod];
    }
  }
  std::fclose(map);
  EXPECT_EQ(differences, 0);
}

}  // namespace
}  // namespace grayedge
