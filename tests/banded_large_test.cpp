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

constexpr int kPeriodX = 48, kPeriodY = 200;
constexpr int kWidth = 40000, kHeight = 27000;  // 1.08 gigapixels

// Bars apart from each other, every component of the map within one
// period, and absolute thresholds depend on no other pixel. Each bar fades
// from top to bottom: its long edges are strong only near the top, weak
// below, and hysteresis follows them down through many seams.
unsigned char At(int y, int x) {
  const int dy = y % kPeriodY, dx = x % kPeriodX;
  if (dy < 10 || dy >= 190 || dx < 14 || dx >= 34) return 30;
  return static_cast<unsigned char>(200 - (dy - 10) * 140 / 180);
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
  const std::string options = "--thresholds absolute --low 20 --high 300";
  const auto run = test::RunProcess(
      test::Tool("edges " + options + " --max-memory 512M big.pgm map.pgm"), dir.path());
  ASSERT_EQ(run.status, 0) << run.err;

  GrayImage small(8 * kPeriodY, 8 * kPeriodX);
  for (int y = 0; y < small.height; ++y) {
    for (int x = 0; x < small.width; ++x) small.data[y][x] = At(y, x);
  }
  CannyOptions canny;
  canny.thresholds = ThresholdMode::kAbsolute;
  canny.low = 20;
  canny.high = 300;
  ASSERT_TRUE(DetectEdges(small, canny).ok());
  int edges = 0;
  for (int y = 2 * kPeriodY; y < 3 * kPeriodY; ++y) {
    for (int x = 2 * kPeriodX; x < 3 * kPeriodX; ++x) edges += small.data[y][x] == 255;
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
    if (y < 2 * kPeriodY || y >= kHeight - 2 * kPeriodY) continue;
    const unsigned char* expected = small.data[2 * kPeriodY + y % kPeriodY];
    for (int x = 2 * kPeriodX; x < kWidth - 2 * kPeriodX; ++x) {
      differences += row[x] != expected[2 * kPeriodX + x % kPeriodX];
    }
  }
  std::fclose(map);
  EXPECT_EQ(differences, 0);
}

}  // namespace
}  // namespace grayedge
