/*
 * Pins the gray conversion to the exact byte. Every 24-bit colour goes through `ToGray` and is
 * compared with `ReferenceGray`; the resulting raster then serves as the expected output for each
 * row converter this processor can run. Further tests vary row length, thread count and raster
 * sizes that do not match, and the last one requires the direct PGM writers to give the same bytes
 * as converting first and writing after.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "grayedge/gray_conversion.h"
#include "grayedge/gray_image.h"
#include "grayedge/rgb_image.h"
#include "tests/support/files.h"
#include "tests/support/gray_reference.h"
#include "tools/scene.h"

namespace grayedge {
namespace {

using test::ReferenceGray;

int GrayOfOnePixel(unsigned char r, unsigned char g, unsigned char b) {
  // The fill colour is given blue first, while the raster's own bytes run red, green, blue.
  const unsigned char colour[3] = {b, g, r};
  RgbImage rgb(1, 1, colour);
  GrayImage gray(1, 1);
  rgb.ToGray(gray);
  return gray.data[0][0];
}

// A sum moves up only when its fraction exceeds one half: 255 * 0.3811 = 97.1805 gives 97. The
// last three cases sit at a half in decimal, where double rounding and summation order decide.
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
      // Row 1, column 2 is index 4098, or 0x001002: red 0, green 16, blue 2.
      const std::uint32_t index = static_cast<std::uint32_t>(i) * 4096 + j;
      rgb.data[i][3 * j] = index >> 16;
      rgb.data[i][3 * j + 1] = (index >> 8) & 0xFF;
      rgb.data[i][3 * j + 2] = index & 0xFF;
    }
  }
  return rgb;
}

TEST(ToGrayTest, EveryColourOnEveryTargetMatchesTheScalarReference) {
  const RgbImage rgb = AllColours();
  GrayImage gray(4096, 4096);
  rgb.ToGray(gray);
  int decimalDifferences = 0, otherOrderDifferences = 0;
  for (int i = 0; i < 4096; ++i) {
    for (int j = 0; j < 4096; ++j) {
      const unsigned r = rgb.data[i][3 * j], g = rgb.data[i][3 * j + 1], b = rgb.data[i][3 * j + 2];
      const int expected = ReferenceGray(r, g, b);
      ASSERT_EQ(gray.data[i][j], expected) << r << "," << g << "," << b;

      // The sum in exact decimal, in units of 1/10000.
      const long exact = 3811L * r + 5783L * g + 402L * b;
      // Colour (0, 178, 213) sums to 1115000: whole 111, rest 5000, so decimal keeps 111. The
      // double sum lands just above the half and gives 112, which counts as one difference.
      const long whole = exact / 10000, rest = exact % 10000;
      decimalDifferences += (rest > 5000 ? whole + 1 : whole) != expected;
      // `volatile` has each partial sum stored and read back as a double, so the additions cannot
      // be regrouped into the reference's order.
      volatile double otherOrder = g * 0.5783;
      otherOrder = otherOrder + b * 0.0402;
      otherOrder = otherOrder + r * 0.3811;
      const double f = std::floor(otherOrder);
      otherOrderDifferences += (otherOrder - f > 0.5 ? f + 1 : f) != expected;
    }
  }
  // These exact counts guard the reference itself: a changed order or tie rule can shift them even
  // if the converter changed along with it.
  EXPECT_EQ(decimalDifferences, 353);
  EXPECT_EQ(otherOrderDifferences, 253);

  // Every compiled target this processor runs, on every colour.
  std::vector<unsigned char> row(4096);
  for (const GrayRowConverter& converter : RunnableGrayRowConverters()) {
    for (int i = 0; i < 4096; ++i) {
      converter.convert(rgb.data[i], row.data(), 4096);
      ASSERT_EQ(0, std::memcmp(row.data(), gray.data[i], 4096)) << "target " << converter.target << " row " << i;
    }
  }
}

TEST(ToGrayTest, RowsOfEveryLengthOnEveryTarget) {
  // Vectors of up to 64 pixels; the last pixels of a row go through a copy.
  const RgbImage scene = tools::MakeScene(37, 200);
  for (const GrayRowConverter& converter : RunnableGrayRowConverters()) {
    for (int count = 0; count <= 200; ++count) {
      const unsigned char* rgb = scene.data[count % 37];
      // The extra 0xAB byte must survive, so a converter that writes just past `count` fails; at
      // count 0 it is the only byte.
      std::vector<unsigned char> fast(count + 1, 0xAB), expected(count + 1, 0xAB);
      for (int j = 0; j < count; ++j) expected[j] = ReferenceGray(rgb[3 * j], rgb[3 * j + 1], rgb[3 * j + 2]);
      converter.convert(rgb, fast.data(), count);
      EXPECT_EQ(fast, expected) << "target " << converter.target << " count " << count;
    }
  }
}

TEST(ToGrayTest, EveryThreadCountGivesTheSameRaster) {
  const RgbImage scene = tools::MakeScene(301, 123);
  GrayImage one(301, 123), all(301, 123), three(301, 123);
  ConvertToGray(scene, one, 1);
  // Thread count 0 asks for every allowed processor; the one-thread raster is the yardstick.
  ConvertToGray(scene, all, 0);
  ConvertToGray(scene, three, 3);
  for (int i = 0; i < 301; ++i) {
    ASSERT_EQ(0, std::memcmp(one.data[i], all.data[i], 123)) << i;
    ASSERT_EQ(0, std::memcmp(one.data[i], three.data[i], 123)) << i;
  }
}

TEST(ToGrayTest, WritesOnlyTheBlockBothRastersHold) {
  const unsigned char white[3] = {255, 255, 255};
  RgbImage rgb(2, 3, white);
  GrayImage larger(3, 4, 9);
  rgb.ToGray(larger);
  for (int i = 0; i < 3; ++i) {
    // Rows 0 and 1, columns 0 to 2 turn white; the fill value 9 must survive everywhere else.
    for (int j = 0; j < 4; ++j) EXPECT_EQ(larger.data[i][j], i < 2 && j < 3 ? 255 : 9);
  }
  GrayImage smaller(1, 2, 9);
  rgb.ToGray(smaller);  // must not write past its rows
  EXPECT_EQ(smaller.data[0][0], 255);
  EXPECT_EQ(smaller.data[0][1], 255);

  // With an empty raster on either side there is nothing to convert, and the calls must simply
  // return.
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
  // Sizes with a zero side must still give a file, unlike the default-constructed image below,
  // which is refused before a file appears.
  for (auto [height, width] : {std::pair{45, 77}, {3, 0}, {0, 5}, {1, 1}}) {
    const RgbImage scene = tools::MakeScene(height, width);
    GrayImage gray(height, width);
    scene.ToGray(gray);
    ASSERT_TRUE(gray.Write(dir.File("a.pgm").c_str()));
    ASSERT_TRUE(scene.WriteGray(dir.File("b.pgm").c_str()));
    EXPECT_EQ(test::ReadFileBytes(dir.File("a.pgm")), test::ReadFileBytes(dir.File("b.pgm")));
    std::FILE* stream = std::fopen(dir.File("c.pgm").c_str(), "wb");
    ASSERT_TRUE(stream);
    EXPECT_TRUE(WriteGrayTo(scene, stream, 2));
    // Closing flushes the stream; reading the file back before that could miss buffered bytes.
    std::fclose(stream);
    EXPECT_EQ(test::ReadFileBytes(dir.File("a.pgm")), test::ReadFileBytes(dir.File("c.pgm")));
  }
  EXPECT_FALSE(RgbImage().WriteGray(dir.File("d.pgm").c_str()));
  EXPECT_FALSE(test::FileExists(dir.File("d.pgm")));
  // The directory "no" does not exist, so the file cannot be opened.
  EXPECT_FALSE(RgbImage(2, 2).WriteGray(dir.File("no/c.pgm").c_str()));
}

}  // namespace
}  // namespace grayedge
