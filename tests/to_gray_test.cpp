#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

#include "app/gray_weights.h"
#include "image/gray_image.h"
#include "image/rgb_image.h"
#include "support/files.h"
#include "support/gray_reference.h"
#include "tools/scene.h"

namespace grayedge {
namespace {

// A literal transcription of the conversion: three double products summed
// red first, then the rounding rule spelled out with floor.

using test::ReferenceGray;

int GrayOfOnePixel(unsigned char r, unsigned char g, unsigned char b) {
  const unsigned char colour[3] = {b, g, r};
  RgbImage rgb(1, 1, colour);
  GrayImage gray(1, 1);
  rgb.ToGray(gray);
  return gray.data[0][0];
}

TEST(ToGrayTest, KnownColours) {
  const struct {
    unsigned char r, g, b;
    int gray;
  } cases[] = {
      {255, 255, 255, 255}, {0, 0, 0, 0},    {255, 0, 0, 97},
      {0, 255, 0, 147},     {0, 0, 255, 10}, {0, 80, 180, 53},  // exactly 53.5: the half goes down
      {0, 178, 213, 112},  // 111.5 in decimal, just above in double
      {2, 96, 105, 60},    // 60.5 in this order, 61 summing G + B first
  };
  for (const auto& c : cases) {
    EXPECT_EQ(GrayOfOnePixel(c.r, c.g, c.b), c.gray)
        << int(c.r) << "," << int(c.g) << "," << int(c.b);
  }
}

// Every colour once: 4096 rows of 4096 pixels, colour index = row * 4096 + column.
RgbImage AllColours() {
  RgbImage rgb(4096, 4096);
  for (int i = 0; i < 4096; ++i) {
    for (int j = 0; j < 4096; ++j) {
      const std::uint32_t index = static_cast<std::uint32_t>(i) * 4096 + j;
      rgb.data[i][3 * j] = index >> 16;
      rgb.data[i][3 * j + 1] = (index >> 8) & 0xFF;
      rgb.data[i][3 * j + 2] = index & 0xFF;
    }
  }
  return rgb;
}

TEST(ToGrayTest, EveryColourMatchesTheLiteralArithmetic) {
  const RgbImage rgb = AllColours();
  GrayImage gray(4096, 4096);
  rgb.ToGray(gray);
  std::vector<unsigned char> portable(4096);
  int decimalDifferences = 0, otherOrderDifferences = 0;
  for (int i = 0; i < 4096; ++i) {
    ConvertRowToGrayPortable(rgb.data[i], portable.data(), 4096);
    for (int j = 0; j < 4096; ++j) {
      const unsigned r = rgb.data[i][3 * j], g = rgb.data[i][3 * j + 1], b = rgb.data[i][3 * j + 2];
      const int expected = ReferenceGray(r, g, b);
      ASSERT_EQ(gray.data[i][j], expected) << r << "," << g << "," << b;
      ASSERT_EQ(portable[j], expected) << r << "," << g << "," << b;

      // The sum in exact decimal, in units of 1/10000.
      const long exact = 3811L * r + 5783L * g + 402L * b;
      const long whole = exact / 10000, rest = exact % 10000;
      decimalDifferences += (rest > 5000 ? whole + 1 : whole) != expected;
      volatile double otherOrder = g * 0.5783;
      otherOrder = otherOrder + b * 0.0402;
      otherOrder = otherOrder + r * 0.3811;
      const double f = std::floor(otherOrder);
      otherOrderDifferences += (otherOrder - f > 0.5 ? f + 1 : f) != expected;
    }
  }
  EXPECT_EQ(decimalDifferences, 353);
  EXPECT_EQ(otherOrderDifferences, 253);
}

TEST(ToGrayTest, RowsOfEveryLengthMatchThePortablePath) {
  // The vector path works in blocks of eight pixels; the tails take the rest.
  const RgbImage scene = tools::MakeScene(37, 41);
  for (int count = 0; count <= 41; ++count) {
    std::vector<unsigned char> fast(count + 1, 0xAB), slow(count + 1, 0xAB);
    ConvertRowToGray(scene.data[count % 37], fast.data(), count);
    ConvertRowToGrayPortable(scene.data[count % 37], slow.data(), count);
    EXPECT_EQ(fast, slow) << count;
    EXPECT_EQ(fast[count], 0xAB) << "wrote past the row at " << count;
  }
}

TEST(ToGrayTest, WritesOnlyTheBlockBothRastersHold) {
  const unsigned char white[3] = {255, 255, 255};
  RgbImage rgb(2, 3, white);
  GrayImage larger(3, 4, 9);
  rgb.ToGray(larger);
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 4; ++j) EXPECT_EQ(larger.data[i][j], i < 2 && j < 3 ? 255 : 9);
  }
  GrayImage smaller(1, 2, 9);
  rgb.ToGray(smaller);  // must not write past its rows
  EXPECT_EQ(smaller.data[0][0], 255);
  EXPECT_EQ(smaller.data[0][1], 255);

  GrayImage empty;
  rgb.ToGray(empty);
  RgbImage noPixels(0, 0);
  noPixels.ToGray(larger);
  EXPECT_EQ(larger.data[2][3], 9);
}

}  // namespace
}  // namespace grayedge

namespace grayedge {
namespace {

TEST(WriteGrayTest, WritesWhatToGrayAndWriteGive) {
  test::TempDir dir;
  for (auto [height, width] : {std::pair{45, 77}, {3, 0}, {0, 5}, {1, 1}}) {
    const RgbImage scene = tools::MakeScene(height, width);
    GrayImage gray(height, width);
    scene.ToGray(gray);
    ASSERT_TRUE(gray.Write(dir.File("a.pgm").c_str()));
    ASSERT_TRUE(scene.WriteGray(dir.File("b.pgm").c_str()));
    EXPECT_EQ(test::ReadFileBytes(dir.File("a.pgm")), test::ReadFileBytes(dir.File("b.pgm")));
  }
  EXPECT_FALSE(RgbImage().WriteGray(dir.File("c.pgm").c_str()));
  EXPECT_FALSE(test::FileExists(dir.File("c.pgm")));
  EXPECT_FALSE(RgbImage(2, 2).WriteGray(dir.File("no/c.pgm").c_str()));
}

}  // namespace
}  // namespace grayedge
