// The 16-bit rasters: lifetime, editing, markers, and the gray conversion
// at full depth on every target.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "grayedge/gray_conversion.h"
#include "grayedge/gray_image16.h"
#include "grayedge/rgb_image16.h"
#include "tests/support/gray_reference.h"

namespace grayedge {
namespace {

// Copies one row out so that a whole row can be compared, and printed on failure, in one
// expectation. y must be a row of an allocated raster.
std::vector<std::uint16_t> Row(const GrayImage16& image, int y) {
  return std::vector<std::uint16_t>(image.data[y], image.data[y] + image.width);
}

TEST(Raster16Test, ConstructorsCopiesAndMoves) {
  const GrayImage16 empty;
  EXPECT_EQ(empty.height, -1);
  EXPECT_EQ(empty.data, nullptr);
  GrayImage16 filled(2, 3, 65535);
  EXPECT_EQ(filled.maxVal, 65535);
  EXPECT_EQ(Row(filled, 1), std::vector<std::uint16_t>(3, 65535));
  EXPECT_EQ(GrayImage16(-1, 4).data, nullptr);
  filled.maxVal = 4095;
  GrayImage16 copy(filled);
  EXPECT_EQ(copy.maxVal, 4095);  // the depth travels with the samples
  copy.data[0][0] = 7;
  EXPECT_EQ(filled.data[0][0], 65535);
  // Reading copy after the move is intended: its null pointer shows that the samples changed hands
  // and were not duplicated.
  GrayImage16 moved(std::move(copy));
  EXPECT_EQ(copy.data, nullptr);
  EXPECT_EQ(moved.data[0][0], 7);

  // Colours are given blue first but stored red first, so {10, 20, 60000} reads back as 60000, 20,
  // 10 in each pixel.
  const std::uint16_t colour[3] = {10, 20, 60000};  // blue, green, red
  RgbImage16 rgb(1, 2, colour);
  EXPECT_EQ(rgb.maxVal, 65535);
  EXPECT_EQ(std::vector<std::uint16_t>(rgb.data[0], rgb.data[0] + 6),
            (std::vector<std::uint16_t>{60000, 20, 10, 60000, 20, 10}));
  rgb.maxVal = 1023;
  RgbImage16 rgbCopy;
  rgbCopy = rgb;
  EXPECT_EQ(rgbCopy.maxVal, 1023);
  EXPECT_EQ(rgbCopy.data[0][3], 60000);
  EXPECT_EQ(RgbImage16(0, 5).height, 0);
}

TEST(Raster16Test, EditingAndMarkers) {
  GrayImage16 image(7, 8);
  image.maxVal = 4095;
  image.DrawSquare(2, 2);
  EXPECT_EQ(image.data[0][0], 4095);  // the depth's white
  EXPECT_EQ(image.data[2][4], 4095);
  EXPECT_EQ(image.data[2][2], 0);
  image.DrawSquare(6, 3);  // would leave the raster: nothing drawn
  EXPECT_EQ(image.data[3][7], 0);
  // 40000 is above maxVal and is still stored as given: the marker is not clipped to the depth.
  // With column 5 and row 4 as the centre, the points checked lie two pixels to the left and two
  // below.
  image.DrawPlus(5, 4, 40000);
  EXPECT_EQ(image.data[4][3], 40000);
  EXPECT_EQ(image.data[6][5], 40000);
  // The column comes before the row: (8, 0) is one past the last of 8 columns, and (7, 6) is the
  // last pixel, data[6][7].
  image.SetPixel(8, 0, 1);  // outside
  image.SetPixel(7, 6, 300);
  EXPECT_EQ(image.data[6][7], 300);

  GrayImage16 small(2, 3, 9);
  image.CopyPixels(small);
  EXPECT_EQ(image.data[1][2], 9);
  EXPECT_EQ(image.data[1][3], 0);
  small.CopyPixels(image);  // only the block both hold
  EXPECT_EQ(Row(small, 0), (std::vector<std::uint16_t>{9, 9, 9}));
  image.Fill(65535);
  EXPECT_EQ(Row(image, 6), std::vector<std::uint16_t>(8, 65535));
  image.Clear();
  EXPECT_EQ(Row(image, 3), std::vector<std::uint16_t>(8, 0));

  const std::uint16_t red[3] = {0, 0, 65535};
  RgbImage16 rgb(5, 5);
  rgb.DrawSquare(2, 2, red);
  EXPECT_EQ(rgb.data[0][0], 65535);
  EXPECT_EQ(rgb.data[0][1], 0);
  // Three samples a pixel: index 12 is the red of column 4, and index 6 below is the red of column
  // 2, the hollow centre.
  EXPECT_EQ(rgb.data[4][12], 65535);
  EXPECT_EQ(rgb.data[2][6], 0);
  rgb.SetPixel(-1, 0, red);
  RgbImage16 other(5, 5, red);
  rgb.CopyPixels(other);
  EXPECT_EQ(rgb.data[2][6], 65535);
}

// Colours over the whole range, the extremes and values near 65535, row
// lengths that leave every remainder of a vector.
TEST(Raster16Test, GrayAtFullDepthOnEveryTargetMatchesTheScalarReference) {
  std::vector<std::uint16_t> rgb;
  std::uint32_t state = 12345;
  for (int i = 0; i < 20000; ++i) {
    // A congruential generator whose overflow wraps at 32 bits. The samples are cut from the upper
    // half because the low bits of such a generator repeat after short periods.
    state = state * 1664525u + 1013904223u;
    const int kind = i % 4;
    for (int c = 0; c < 3; ++c) {
      state = state * 1664525u + 1013904223u;
      const std::uint16_t v = static_cast<std::uint16_t>(state >> 16);
      // In turn the full range, 65280 to 65535, 10-bit and 12-bit values.
      rgb.push_back(kind == 0   ? v
                    : kind == 1 ? 65535 - (v & 255)
                    : kind == 2 ? v & 1023
                                : v & 4095);
    }
  }
  for (std::uint16_t v : {0, 1, 255, 256, 1023, 4095, 65534, 65535}) {
    // Four pixels for each value: a gray, then red, green and blue alone, which would show two
    // weights swapped.
    rgb.insert(rgb.end(), {v, v, v, v, 0, 0, 0, v, 0, 0, 0, v});
  }
  const std::size_t count = rgb.size() / 3;
  std::vector<int> expected(count);
  for (std::size_t i = 0; i < count; ++i) {
    expected[i] = test::ReferenceGray(rgb[3 * i], rgb[3 * i + 1], rgb[3 * i + 2]);
  }
  for (const GrayRowConverter16& converter : RunnableGrayRowConverters16()) {
    // 20000 generated and 32 fixed pixels make 20032, a multiple of 64; one less and seven less
    // leave 63 and 57 over.
    for (std::size_t length : {count, count - 1, count - 7, std::size_t{1}, std::size_t{33}}) {
      std::vector<std::uint16_t> gray(length);
      converter.convert(rgb.data(), gray.data(), length);
      for (std::size_t i = 0; i < length; ++i) {
        ASSERT_EQ(gray[i], expected[i]) << "target " << converter.target << " pixel " << i;
      }
    }
  }
  EXPECT_EQ(test::ReferenceGray(65535, 65535, 65535), 65509);  // 0.9996 * 65535 = 65508.8
}

// Below 256 the 16-bit conversion gives the 8-bit one's values.
TEST(Raster16Test, EightBitColoursGiveTheEightBitGray) {
  std::vector<unsigned char> rgb8;
  std::vector<std::uint16_t> rgb16;
  for (int i = 0; i < 3 * 5000; ++i) {
    rgb8.push_back(static_cast<unsigned char>((i * 2654435761u) >> 24));
    rgb16.push_back(rgb8.back());
  }
  std::vector<unsigned char> gray8(5000);
  std::vector<std::uint16_t> gray16(5000);
  ConvertRowToGray(rgb8.data(), gray8.data(), 5000);
  ConvertRowToGray(rgb16.data(), gray16.data(), 5000);
  EXPECT_EQ(std::vector<std::uint16_t>(gray8.begin(), gray8.end()), gray16);
}

TEST(Raster16Test, ToGrayTakesTheDepthAndWritesTheCommonBlock) {
  const std::uint16_t colour[3] = {1000, 2000, 3000};
  RgbImage16 rgb(3, 4, colour);
  rgb.maxVal = 4095;
  // Smaller in rows and larger in columns than the source: the common block is 2 by 4, and columns
  // 4 and 5 must keep their 5.
  GrayImage16 gray(2, 6, 5);
  for (int threads : {1, 0}) {
    ConvertToGray(rgb, gray, threads);
    EXPECT_EQ(gray.maxVal, 4095);
    // colour is blue first and the reference takes red first, hence the reversed order.
    const std::uint16_t g = static_cast<std::uint16_t>(test::ReferenceGray(3000, 2000, 1000));
    EXPECT_EQ(Row(gray, 1), (std::vector<std::uint16_t>{g, g, g, g, 5, 5}));
  }
  GrayImage16 whole(3, 4);
  rgb.ToGray(whole);
  EXPECT_EQ(whole.data[2][3], test::ReferenceGray(3000, 2000, 1000));
  // With weights too, at any depth: a 10-bit raster stays 10-bit.
  const std::uint16_t tenBit[3] = {1023, 512, 7};
  RgbImage16 deep(2, 2, tenBit);
  deep.maxVal = 1023;
  for (int threads : {1, 0}) {
    GrayImage16 weighted(2, 2);
    ConvertToGray(deep, weighted, threads, kBt601Weights);
    EXPECT_EQ(weighted.maxVal, 1023);
    // 0.299 * 7 + 0.587 * 512 + 0.114 * 1023 is about 419.26, well within 10 bits.
    EXPECT_EQ(weighted.data[1][1], test::ReferenceGray(7, 512, 1023, 0.299, 0.587, 0.114));
  }
}

}  // namespace
}  // namespace grayedge
