// A pixmap row of more than INT_MAX bytes: every byte offset must be
// computed in size_t. Needs about 4.3 GB; labelled "large".
#include <gtest/gtest.h>

#include <cstddef>

#include "grayedge/rgb_image.h"

namespace grayedge {
namespace {

// 3 * x passes INT_MAX from x = 715,827,883 on.
constexpr int kWidth = 715827885;
constexpr int kLast = kWidth - 1;

const unsigned char* Pixel(const RgbImage& image, int x) {
  return image.data[0] + 3 * static_cast<std::size_t>(x);
}

TEST(WidePixmapTest, OffsetsPastIntMaxReachTheRightBytes) {
  const unsigned char blue[3] = {200, 0, 0};  // colour byte 0 is blue
  RgbImage image(1, kWidth, blue);
  if (!image.data) GTEST_SKIP() << "not enough memory for a 2.1 GB row";
  EXPECT_EQ(Pixel(image, kLast)[2], 200);
  EXPECT_EQ(Pixel(image, kLast)[0], 0);

  const unsigned char red[3] = {0, 0, 9};
  image.Fill(red);
  EXPECT_EQ(Pixel(image, kLast)[0], 9);
  EXPECT_EQ(Pixel(image, kLast)[2], 0);

  const unsigned char green[3] = {0, 7, 0};
  image.SetPixel(kLast, 0, green);
  image.SetPixel(kWidth, 0, blue);  // outside: nothing written
  EXPECT_EQ(Pixel(image, kLast)[0], 0);
  EXPECT_EQ(Pixel(image, kLast)[1], 7);
  EXPECT_EQ(Pixel(image, kLast - 1)[0], 9);  // its neighbour keeps the fill

  const RgbImage copy(image);
  if (!copy.data) GTEST_SKIP() << "not enough memory for a second 2.1 GB row";
  EXPECT_EQ(Pixel(copy, kLast)[1], 7);
  EXPECT_EQ(Pixel(copy, kLast - 1)[0], 9);
}

}  // namespace
}  // namespace grayedge
