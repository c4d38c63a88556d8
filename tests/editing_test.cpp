/*
 * Checks the drawing, filling and copying operations of GrayImage and RgbImage, and that they
 * leave samples outside their reach alone. Each test builds small rasters, edits them, and then
 * either turns a gray one into rows of text with Picture or reads samples straight from data[y].
 * Constructors take height before width, while the drawing calls take x before y. Colour arguments
 * hold red in their last byte, and the rasters store red first.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "grayedge/gray_image.h"
#include "grayedge/rgb_image.h"

namespace grayedge {
namespace {

// Rows of '#' (255), '.' (0) and digits for other values, for readable expectations.
std::vector<std::string> Picture(const GrayImage& image) {
  std::vector<std::string> rows;
  for (int y = 0; y < image.height; ++y) {
    std::string row;
    for (int x = 0; x < image.width; ++x) {
      const int v = image.data[y][x];
      // Only the last digit is shown, so 7 and 17 look alike and 10 looks like 0. Pictures are
      // clear only for 0, 255 and 1 to 9.
      row += v == 255 ? '#' : v == 0 ? '.' : static_cast<char>('0' + v % 10);
    }
    rows.push_back(row);
  }
  return rows;
}

TEST(EditingTest, SquareThenPlusOnFiveByFive) {
  GrayImage image(5, 5, 9);
  // The raster starts at 9, so a Clear that missed a pixel would leave a 9 in the picture.
  image.Clear();
  image.DrawSquare(2, 2);
  EXPECT_EQ(Picture(image),
            (std::vector<std::string>{"#####", "#...#", "#...#", "#...#", "#####"}));
  // Drawn second, the plus overwrites the square where its four arms end on the border.
  image.DrawPlus(2, 2, 7);
  EXPECT_EQ(Picture(image),
            (std::vector<std::string>{"##7##", "#.7.#", "77777", "#.7.#", "##7##"}));
}

TEST(EditingTest, MarkersAreDrawnWholeOrNotAtAll) {
  // Both markers span five by five pixels, so a centre needs two pixels on every side: x 2..6 and
  // y 2..5 here. The unequal sides would expose swapped coordinates.
  const int width = 9, height = 8;
  const struct {
    int x, y;
    bool drawn;
  } cases[] = {
      {2, 2, true},   {width - 3, 2, true},  {2, height - 3, true}, {width - 3, height - 3, true},
      {1, 3, false},  {width - 2, 3, false}, {3, 1, false},         {3, height - 2, false},
      {-5, -5, false}};
  for (const auto& c : cases) {
    GrayImage square(height, width, 0), plus(height, width, 0);
    square.maxVal = 15;  // a square is 255 whatever the maximum says
    square.DrawSquare(c.x, c.y);
    plus.DrawPlus(c.x, c.y, 100);
    int squareCount = 0, plusCount = 0;
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) {
        squareCount += square.data[y][x] == 255;
        plusCount += plus.data[y][x] == 100;
      }
    }
    // The outline of a 5x5 square has 25 - 9 = 16 pixels, and two bars of five that share their
    // centre have 9. Any other count means a clipped marker.
    EXPECT_EQ(squareCount, c.drawn ? 16 : 0) << c.x << "," << c.y;
    EXPECT_EQ(plusCount, c.drawn ? 9 : 0) << c.x << "," << c.y;

    const unsigned char colour[3] = {1, 2, 3};
    RgbImage rgb(height, width);
    rgb.DrawSquare(c.x, c.y, colour);
    int rgbCount = 0;
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) rgbCount += rgb.data[y][3 * x] == 3;
    }
    EXPECT_EQ(rgbCount, c.drawn ? 16 : 0) << c.x << "," << c.y;
  }
  // Four rows cannot hold a five-row marker at any centre. Row 2 would show part of either marker
  // if it were clipped instead of left out.
  GrayImage small(4, 40, 0);
  small.DrawSquare(20, 2);
  small.DrawPlus(20, 1, 5);
  EXPECT_EQ(Picture(small)[2], std::string(40, '.'));
}

TEST(EditingTest, SetPixelWritesOnlyInside) {
  GrayImage gray(3, 4, 0);
  // With width 4 and height 3, these points lie just one step beyond each of the four edges.
  for (auto [x, y] : {std::pair{-1, 0}, {4, 0}, {0, -1}, {0, 3}}) gray.SetPixel(x, y, 9);
  EXPECT_EQ(Picture(gray), (std::vector<std::string>{"....", "....", "...."}));
  gray.SetPixel(0, 0, 255);
  gray.SetPixel(3, 2, 255);
  EXPECT_EQ(Picture(gray), (std::vector<std::string>{"#...", "....", "...#"}));

  const unsigned char colour[3] = {10, 20, 30};
  RgbImage rgb(2, 2);
  for (auto [x, y] : {std::pair{-1, 0}, {2, 0}, {0, -1}, {0, 2}}) rgb.SetPixel(x, y, colour);
  for (int y = 0; y < 2; ++y) {
    for (int j = 0; j < 6; ++j) EXPECT_EQ(rgb.data[y][j], 0);
  }
  rgb.SetPixel(1, 1, colour);
  EXPECT_EQ(rgb.data[1][3], 30);  // red from colour byte 2
  EXPECT_EQ(rgb.data[1][4], 20);
  EXPECT_EQ(rgb.data[1][5], 10);
}

TEST(EditingTest, FillClearAndColourByteOrder) {
  const unsigned char colour[3] = {10, 20, 30};
  RgbImage rgb(2, 3);
  rgb.Fill(colour);
  for (int y = 0; y < 2; ++y) {
    for (int x = 0; x < 3; ++x) {
      EXPECT_EQ(rgb.data[y][3 * x], 30);
      EXPECT_EQ(rgb.data[y][3 * x + 1], 20);
      EXPECT_EQ(rgb.data[y][3 * x + 2], 10);
    }
  }
  rgb.Clear();
  EXPECT_EQ(rgb.data[1][8], 0);
  GrayImage gray(2, 2);
  gray.Fill(42);
  EXPECT_EQ(gray.data[1][1], 42);
  gray.Clear();
  EXPECT_EQ(gray.data[1][1], 0);

  GrayImage empty;  // whole-raster operations on the empty raster do nothing
  empty.Clear();
  empty.Fill(3);
  // The empty raster shares no pixels with the source, so copying must not allocate any: data is
  // still null at the end.
  empty.CopyPixels(gray);
  empty.SetPixel(0, 0, 1);
  empty.DrawSquare(2, 2);
  RgbImage emptyRgb;
  emptyRgb.Fill(colour);
  emptyRgb.CopyPixels(rgb);
  emptyRgb.SetPixel(0, 0, colour);
  EXPECT_EQ(empty.data, nullptr);
  EXPECT_EQ(emptyRgb.data, nullptr);
}

TEST(EditingTest, CopyPixelsCopiesTheBlockBothHold) {
  GrayImage large(4, 5, 0);
  for (int y = 0; y < 4; ++y) {
    for (int x = 0; x < 5; ++x) large.data[y][x] = static_cast<unsigned char>(10 * y + x);
  }
  GrayImage target(2, 3, 99);
  target.CopyPixels(large);  // the top-left block of the target's size
  // Samples are 10 * y + x, so row 1, column 2 must read 12.
  EXPECT_EQ(target.data[1][2], 12);
  GrayImage small(1, 2, 7);
  GrayImage wide(3, 4, 99);
  wide.CopyPixels(small);  // never reads past the smaller source
  EXPECT_EQ(wide.data[0][0], 7);
  EXPECT_EQ(wide.data[0][1], 7);
  EXPECT_EQ(wide.data[0][2], 99);
  EXPECT_EQ(wide.data[1][0], 99);

  RgbImage rgbLarge(3, 3), rgbSmall(1, 1);
  rgbLarge.data[0][0] = 5;
  rgbSmall.data[0][0] = 6;
  RgbImage rgbTarget(2, 2);
  rgbTarget.CopyPixels(rgbLarge);
  EXPECT_EQ(rgbTarget.data[0][0], 5);
  rgbTarget.CopyPixels(rgbSmall);
  EXPECT_EQ(rgbTarget.data[0][0], 6);
  // The one-pixel copy replaced only the top-left pixel. This row still holds the 0 that came from
  // rgbLarge.
  EXPECT_EQ(rgbTarget.data[1][0], 0);
}

}  // namespace
}  // namespace grayedge
