// Masks on the certified band passes: the map and the levels (the largest
// magnitude inside) of the whole-plane pass, which the mask tests hold to
// the reference, to the bit: masks whose edges cut blocks, that leave the
// frame's strongest pixels outside, that hold nothing or one pixel, on
// ramps where every pixel of a row is a candidate for the largest, with
// each border mode, 8 and 16 bits, every thread count, frames given up.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "edges/band_passes.h"
#include "edges/canny.h"
#include "grayedge/canny_options.h"
#include "grayedge/gray_image.h"
#include "grayedge/gray_image16.h"
#include "tests/support/detector_paths.h"
#include "tests/support/shapes.h"

namespace grayedge {
namespace {

using test::Differing;
using test::DetectOn;
using test::Outcome;

template <typename Inside>
GrayImage MaskOf(int height, int width, Inside inside) {
  GrayImage mask(height, width, 0);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) mask.data[y][x] = inside(y, x) ? 1 + (x + y) % 250 : 0;
  }
  return mask;
}

// A gentle ramp on the left, a strong step on the right (the frame's
// largest magnitudes), scene beneath.
GrayImage RampAndStep(int height, int width) {
  GrayImage image = test::Scene(height, width, 4);
  for (int y = 0; y < height / 2; ++y) {
    for (int x = 0; x < width; ++x) {
      image.data[y][x] = x < width / 2 ? static_cast<unsigned char>(40 + 2 * x) : x < width * 3 / 4 ? 0 : 255;
    }
  }
  return image;
}

// Rows of one ramp, gentle on the left and steeper on the right: inside a
// mask on the gentle part, every pixel of a row is a candidate for the
// largest, and the steeper pixels of the same rows are not.
GrayImage TwoRamps(int height, int width) {
  GrayImage image(height, width);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      image.data[y][x] = static_cast<unsigned char>(x < width / 2 ? 20 + 2 * x : 20 + width + 3 * (x - width / 2));
    }
  }
  return image;
}

struct Case {
  std::string name;
  GrayImage image, mask;
};

std::vector<Case> Cases() {
  const int h = 90, w = 77;
  const GrayImage scene = RampAndStep(h, w);
  std::vector<Case> cases;
  cases.push_back({"disk", scene, MaskOf(h, w, [&](int y, int x) {
                     return (y - 40) * (y - 40) + (x - 30) * (x - 30) < 27 * 27;
                   })});
  cases.push_back({"the strong step outside", scene, MaskOf(h, w, [&](int, int x) { return x < w / 2; })});
  cases.push_back({"the ramp's rows alone", scene, MaskOf(h, w, [&](int y, int x) { return y < h / 2 && x < w / 2; })});
  cases.push_back({"every third column", scene, MaskOf(h, w, [](int, int x) { return x % 3 == 0; })});
  cases.push_back({"one pixel", scene, MaskOf(h, w, [](int y, int x) { return y == 61 && x == 40; })});
  cases.push_back({"nothing", scene, MaskOf(h, w, [](int, int) { return false; })});
  cases.push_back({"everything", scene, MaskOf(h, w, [](int, int) { return true; })});
  cases.push_back({"the gentle ramp alone", TwoRamps(40, 70), MaskOf(40, 70, [](int y, int x) {
                     return y > 8 && y < 30 && x > 8 && x < 27;
                   })});
  const GrayImage small = test::Noise(5, 12, 3);
  cases.push_back({"noise 5x12, a corner", small, MaskOf(5, 12, [](int y, int x) { return y < 3 && x > 7; })});
  return cases;
}

GrayImage16 Deep(const GrayImage& image) {
  GrayImage16 deep(image.height, image.width);
  for (int y = 0; y < deep.height; ++y) {
    for (int x = 0; x < deep.width; ++x) deep.data[y][x] = image.data[y][x] * 257 + (x * 5 + y) % 100;
  }
  return deep;
}

TEST(BandMaskTest, BandsGiveThePlanesMapAndLevels) {
  for (const Case& c : Cases()) {
    const GrayImage16 deep = Deep(c.image);
    for (BorderMode border : {BorderMode::kZero, BorderMode::kReflect, BorderMode::kReplicate}) {
      for (float sigma : {1.0f, 2.0f}) {
        for (bool sixteen : {false, true}) {
          for (bool given : {false, true}) {  // the frame's own largest, or a given normaliser
            CannyOptions options;
            options.sigma = sigma;
            options.border = border;
            options.mask = c.mask.data;
            if (given) options.maxMagnitude = sixteen ? 20000.0f : 90.0f;
            const GrayImage16* d = sixteen ? &deep : nullptr;
            const Outcome planes = DetectOn(DetectorPath::kPlanes, c.image, options, d);
            for (int threads : {1, 2, 3, 0}) {
              options.threads = threads;
              const Outcome bands = DetectOn(DetectorPath::kCertified, c.image, options, d);
              const std::string what = c.name + ", border " + std::to_string(static_cast<int>(border)) +
                                       ", sigma " + std::to_string(sigma) + (sixteen ? ", 16 bits" : ", 8 bits") +
                                       (given ? ", given normaliser" : "") + ", threads " + std::to_string(threads);
              EXPECT_EQ(Differing(bands.map, planes.map), 0) << what;
              EXPECT_EQ(bands.levels.largestMagnitude, planes.levels.largestMagnitude) << what;
              EXPECT_EQ(bands.levels.normaliser, planes.levels.normaliser) << what;
              if (!sixteen) {
                EXPECT_TRUE(bands.onBands) << what;
              }
            }
          }
        }
      }
    }
  }
}

// A frame given up keeps the codes in its own rows, the mask apart.
TEST(BandMaskTest, AFrameGivenUpGivesTheMapOfTheFrameKept) {
  const std::vector<Case> cases = Cases();
  for (const Case& c : cases) {
    for (int threads : {1, 3}) {
      CannyOptions options;
      options.mask = c.mask.data;
      options.threads = threads;
      ASSERT_TRUE(CodesGoInFrame(options));
      GrayImage kept(c.image);
      ASSERT_TRUE(DetectEdges(kept, options).ok());
      GrayImage given(c.image), map;
      ASSERT_TRUE(DetectEdges(std::move(given), map, options).ok());
      EXPECT_EQ(Differing(map, kept), 0) << c.name << ", threads " << threads;
    }
  }
}

}  // namespace
}  // namespace grayedge
