/*
 * Checks how the 8-bit gray and colour rasters are built, copied and moved, mostly through their
 * public fields. ExpectEmpty pins the one state that default construction, negative sizes and
 * moved-from rasters share. Copies must own separate pixels, whereas moves must hand over the very
 * same row table, which the tests see by comparing pointers.
 */
#include <gtest/gtest.h>

#include <utility>

#include "grayedge/gray_image.h"
#include "grayedge/rgb_image.h"

namespace grayedge {
namespace {

// Empty means -1 by -1 with no table, which is not the same as a raster of zero rows: that one has
// height 0 and a table.
void ExpectEmpty(const GrayImage& image) {
  EXPECT_EQ(image.height, -1);
  EXPECT_EQ(image.width, -1);
  EXPECT_EQ(image.data, nullptr);
}

void ExpectEmpty(const RgbImage& image) {
  EXPECT_EQ(image.height, -1);
  EXPECT_EQ(image.width, -1);
  EXPECT_EQ(image.data, nullptr);
}

TEST(RasterTest, GrayConstructors) {
  GrayImage filled(2, 3, 7);
  ASSERT_EQ(filled.height, 2);
  ASSERT_EQ(filled.width, 3);
  for (int i = 0; i < 2; ++i) {
    for (int j = 0; j < 3; ++j) EXPECT_EQ(filled.data[i][j], 7);
  }
  GrayImage zeros(2, 2);
  EXPECT_EQ(zeros.data[1][1], 0);
  EXPECT_EQ(zeros.maxVal, 255);

  GrayImage noRows(0, 5);  // a table with no rows
  EXPECT_EQ(noRows.height, 0);
  EXPECT_NE(noRows.data, nullptr);
  GrayImage emptyRows(3, 0);
  EXPECT_EQ(emptyRows.height, 3);
  EXPECT_EQ(emptyRows.width, 0);

  ExpectEmpty(GrayImage());
  // One negative dimension is enough to give the empty raster, and the -1 or -2 passed in is not
  // kept beside the valid size.
  ExpectEmpty(GrayImage(-1, 4));
  ExpectEmpty(GrayImage(4, -2, 9));
}

TEST(RasterTest, RgbConstructors) {
  RgbImage zeros(2, 2);
  EXPECT_EQ(zeros.maxVal, 255);
  for (int j = 0; j < 6; ++j) EXPECT_EQ(zeros.data[1][j], 0);

  const unsigned char colour[3] = {10, 20, 30};  // blue 10, green 20, red 30
  RgbImage filled(1, 2, colour);
  const unsigned char expected[6] = {30, 20, 10, 30, 20, 10};
  for (int j = 0; j < 6; ++j) EXPECT_EQ(filled.data[0][j], expected[j]);
  EXPECT_EQ(filled.maxVal, 255);

  ExpectEmpty(RgbImage());
  ExpectEmpty(RgbImage(-3, 2));
  ExpectEmpty(RgbImage(2, -3, colour));
}

TEST(RasterTest, CopiesAreDeep) {
  GrayImage source(2, 3, 5);
  source.maxVal = 15;
  GrayImage copy(source);
  EXPECT_EQ(copy.height, 2);
  EXPECT_EQ(copy.width, 3);
  EXPECT_EQ(copy.maxVal, 255);  // not carried over
  copy.data[0][0] = 99;
  EXPECT_EQ(source.data[0][0], 5);
  {
    // The temporary is destroyed before `source` is read again. An assignment that only shared its
    // rows would leave `source` pointing at freed memory.
    GrayImage temporary(source);
    source = temporary;
  }
  EXPECT_EQ(source.data[1][2], 5);
  EXPECT_EQ(source.maxVal, 255);  // assignment copies as the copy constructor does

  RgbImage rgb(1, 1);
  rgb.maxVal = 100;
  rgb.data[0][2] = 42;
  RgbImage rgbCopy(rgb);
  // Unlike the gray raster, the colour one carries maxVal along when copied.
  EXPECT_EQ(rgbCopy.maxVal, 100);
  rgbCopy.data[0][2] = 1;
  EXPECT_EQ(rgb.data[0][2], 42);
  RgbImage assigned;
  assigned = rgb;
  // Both the row table and the rows must be new; a copied table pointing at the old rows would
  // still share pixels.
  EXPECT_NE(assigned.data, rgb.data);
  EXPECT_NE(assigned.data[0], rgb.data[0]);
  EXPECT_EQ(assigned.data[0][2], 42);
}

TEST(RasterTest, CopiesOfTheEmptyRasterAreEmpty) {
  GrayImage empty;
  ExpectEmpty(GrayImage(empty));
  // The target already holds pixels, so assignment has to drop them and not merely skip an empty
  // source.
  GrayImage target(2, 2);
  target = empty;
  ExpectEmpty(target);
  RgbImage emptyRgb;
  ExpectEmpty(RgbImage(emptyRgb));
}

TEST(RasterTest, MovesTransferOwnership) {
  GrayImage source(2, 2, 3);
  // Remembered so that the later comparisons prove a hand-over rather than an equal copy.
  unsigned char** rows = source.data;
  GrayImage moved(std::move(source));
  EXPECT_EQ(moved.data, rows);
  ExpectEmpty(source);
  GrayImage target(5, 5);
  target = std::move(moved);
  EXPECT_EQ(target.data, rows);
  EXPECT_EQ(target.height, 2);
  ExpectEmpty(moved);

  RgbImage rgb(1, 3);
  rows = rgb.data;
  RgbImage rgbTarget;
  rgbTarget = std::move(rgb);
  EXPECT_EQ(rgbTarget.data, rows);
  ExpectEmpty(rgb);
}

}  // namespace
}  // namespace grayedge
