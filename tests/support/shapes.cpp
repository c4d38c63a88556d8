/*
 * Builds the 8-bit shapes and noise by asking a function of row and column for each pixel, through
 * the shared `Draw`. The 16-bit pictures fill their own arrays, and `Scene` converts a generated
 * colour picture. Noise comes from a seeded integer recurrence, so the same arguments give the
 * same samples on each run. `ShapeGallery` gathers named examples of the 8-bit kinds.
 */
#include "tests/support/shapes.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>

#include "grayedge/rgb_image.h"
#include "tools/scene.h"

namespace grayedge::test {

namespace {
// Calls `at` once per pixel, left to right and top to bottom; `Noise` relies on that order because
// each call advances its state.
GrayImage Draw(int height, int width, const std::function<unsigned char(int, int)>& at) {
  GrayImage image(height, width);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) image.data[y][x] = at(y, x);
  }
  return image;
}
}  // namespace

GrayImage Disk(int size, double radius, unsigned char inside, unsigned char outside) {
  // The centre is 20 for size 41 and 19.5 for size 40, so the disk is symmetric about the middle
  // of the raster either way.
  const double c = (size - 1) / 2.0;
  return Draw(size, size, [=](int y, int x) {
    return std::hypot(y - c, x - c) <= radius ? inside : outside;
  });
}

GrayImage Ring(int size, double inner, double outer) {
  const double c = (size - 1) / 2.0;
  return Draw(size, size, [=](int y, int x) {
    const double d = std::hypot(y - c, x - c);
    return static_cast<unsigned char>(d >= inner && d <= outer ? 220 : 30);
  });
}

GrayImage Diamond(int size, int radius) {
  // A whole-pixel centre: exact for odd sizes, half a pixel towards the lower right for even ones.
  const int c = size / 2;
  return Draw(size, size, [=](int y, int x) {
    return static_cast<unsigned char>(std::abs(y - c) + std::abs(x - c) <= radius ? 200 : 10);
  });
}

GrayImage VerticalStep(int height, int width, int column, unsigned char left,
                       unsigned char right) {
  return Draw(height, width, [=](int, int x) { return x < column ? left : right; });
}

GrayImage HorizontalStep(int height, int width, int row, unsigned char top,
                         unsigned char bottom) {
  return Draw(height, width, [=](int y, int) { return y < row ? top : bottom; });
}

GrayImage DiagonalStep(int size, int offset, bool lowerRight) {
  return Draw(size, size, [=](int y, int x) {
    // Pixels with `key` equal to `offset` stay dark: at size 32 and offset 31, `lowerRight` leaves
    // the whole corner-to-corner diagonal at 20.
    const int key = lowerRight ? x + y : x - y;
    return static_cast<unsigned char>(key > offset ? 240 : 20);
  });
}

GrayImage Checkerboard(int height, int width, int cell) {
  return Draw(height, width, [=](int y, int x) {
    return static_cast<unsigned char>(((y / cell) + (x / cell)) % 2 ? 255 : 0);
  });
}

GrayImage Scene(int height, int width, unsigned seed) {
  const RgbImage scene = tools::MakeScene(height, width, seed);
  GrayImage gray(height, width);
  scene.ToGray(gray);
  return gray;
}

GrayImage Noise(int height, int width, unsigned seed) {
  std::uint32_t state = seed * 2654435761u + 1;
  return Draw(height, width, [&](int, int) {
    state = state * 1664525u + 1013904223u;
    // The high byte is taken because the low bits of such a recurrence modulo 2^32 repeat after
    // short cycles.
    return static_cast<unsigned char>(state >> 24);
  });
}

GrayImage16 Widened(const GrayImage& image, int maxVal) {
  GrayImage16 wide(image.height, image.width);
  wide.maxVal = maxVal;
  for (int y = 0; y < image.height; ++y) {
    for (int x = 0; x < image.width; ++x) {
      // Multiplying first keeps the precision: 100 at maxVal 1023 gives 102300 / 255 = 401,
      // whereas dividing 1023 by 255 first would give 400.
      wide.data[y][x] = static_cast<std::uint16_t>(image.data[y][x] * maxVal / 255);
    }
  }
  return wide;
}

GrayImage16 Noise16(int height, int width, unsigned seed, int lowest, int highest) {
  GrayImage16 noise(height, width);
  noise.maxVal = highest;
  std::uint32_t state = seed * 2654435761u + 1;
  // The range is inclusive, so `highest` must not be below `lowest`. 0 to 65535 gives a span of
  // 65536, well within the 24 bits that `state >> 8` keeps.
  const std::uint32_t span = static_cast<std::uint32_t>(highest - lowest + 1);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      state = state * 1664525u + 1013904223u;
      noise.data[y][x] = static_cast<std::uint16_t>(lowest + (state >> 8) % span);
    }
  }
  return noise;
}

std::vector<NamedImage> ShapeGallery() {
  std::vector<NamedImage> gallery;
  gallery.push_back({"disk", Disk(41, 12.5, 230, 20)});
  gallery.push_back({"dark disk", Disk(40, 11, 10, 200)});
  gallery.push_back({"ring", Ring(45, 8, 15)});
  gallery.push_back({"diamond", Diamond(39, 13)});
  gallery.push_back({"vertical step", VerticalStep(24, 30, 15, 30, 200)});
  gallery.push_back({"horizontal step", HorizontalStep(30, 24, 13, 200, 30)});
  gallery.push_back({"diagonal step up", DiagonalStep(32, 2, false)});
  gallery.push_back({"diagonal step down", DiagonalStep(32, 31, true)});
  gallery.push_back({"checkerboard", Checkerboard(36, 44, 6)});
  gallery.push_back({"scene", Scene(72, 96)});
  gallery.push_back({"noise", Noise(33, 47, 5)});
  return gallery;
}

}  // namespace grayedge::test
