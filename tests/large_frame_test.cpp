// A frame of over 100 megapixels through togray and back, so that no int
// overflow or quadratic step hides at sizes the small tests never reach.
// Labelled "large": leave it out of quick runs with `ctest -LE large`.
#include <gtest/gtest.h>

#include <cmath>

#include "grayedge/gray_image.h"
#include "grayedge/rgb_image.h"
#include "tests/support/files.h"
#include "tests/support/gray_reference.h"

namespace grayedge {
namespace {

constexpr int kWidth = 10240, kHeight = 10000;  // 102.4 megapixels

unsigned char Red(int y, int x) { return static_cast<unsigned char>(x * 7 + y * 3); }
unsigned char Green(int y, int x) { return static_cast<unsigned char>(x ^ (y * 5)); }
unsigned char Blue(int y, int x) { return static_cast<unsigned char>((x + y) >> 5); }

using test::ReferenceGray;

TEST(LargeFrameTest, ConvertsOverAHundredMegapixels) {
  test::TempDir dir;
  {
    RgbImage frame(kHeight, kWidth);
    ASSERT_EQ(frame.height, kHeight);
    for (int y = 0; y < kHeight; ++y) {
      unsigned char* row = frame.data[y];
      for (int x = 0; x < kWidth; ++x) {
        row[3 * x] = Red(y, x);
        row[3 * x + 1] = Green(y, x);
        row[3 * x + 2] = Blue(y, x);
      }
    }
    ASSERT_TRUE(frame.Write(dir.File("mobil000.ppm").c_str()));
  }
  const auto result = test::RunProcess(TOGRAY_PATH, dir.path());
  ASSERT_EQ(result.status, 0) << result.out;

  GrayImage gray(dir.File("out.pgm").c_str());
  ASSERT_EQ(gray.height, kHeight);
  ASSERT_EQ(gray.width, kWidth);
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      const int expected = ReferenceGray(Red(y, x), Green(y, x), Blue(y, x));
      if (gray.data[y][x] != expected) {
        FAIL() << "row " << y << " column " << x << ": " << int(gray.data[y][x]) << " not "
               << expected;
      }
    }
  }
}

}  // namespace
}  // namespace grayedge
