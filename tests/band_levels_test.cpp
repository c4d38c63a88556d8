// Quantile and Otsu thresholds on the certified band passes: the levels and
// the map of the whole-plane pass (which reads every exact magnitude), to
// the bit, on frames whose magnitudes tie at the chosen rank or sit on
// Otsu's bin edges: symmetric shapes, checkers, ramps, flat and black
// frames, noise, rows that mislead a guess from every eighth; q at 0 and 1;
// 8 and 16 bits, masks, every thread count.
#include <gtest/gtest.h>

#include <cmath>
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

using test::DetectOn;
using test::Differing;
using test::Outcome;

struct Frame {
  std::string name;
  GrayImage image;
};

// A ramp along the rows: every magnitude of the inner columns equal.
GrayImage Ramp(int height, int width) {
  GrayImage image(height, width);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) image.data[y][x] = static_cast<unsigned char>(30 + 3 * x);
  }
  return image;
}

std::vector<Frame> Frames() {
  std::vector<Frame> frames;
  frames.push_back({"scene", test::Scene(83, 71, 5)});
  frames.push_back({"disk", test::Disk(61, 19.5, 200, 40)});
  frames.push_back({"checkerboard", test::Checkerboard(48, 53, 4)});
  frames.push_back({"ramp", Ramp(40, 66)});
  frames.push_back({"noise", test::Noise(37, 45, 9)});
  frames.push_back({"flat", GrayImage(30, 41, 128)});
  frames.push_back({"black", GrayImage(30, 41, 0)});
  // Black rows above and below a step: rows of exact zeros beside others.
  GrayImage banded(70, 40, 0);
  for (int y = 30; y < 36; ++y) {
    for (int x = 20; x < 40; ++x) banded.data[y][x] = 90;
  }
  frames.push_back({"black with a bar", banded});
  // Tall enough for the ranges guessed from every eighth row: a scene, where
  // the guess holds, and rows whose every eighth is noise over a smooth
  // ramp, where it misses and the proven ranges are taken.
  frames.push_back({"tall scene", test::Scene(150, 61, 7)});
  GrayImage striped = Ramp(160, 50);
  const GrayImage noise = test::Noise(160, 50, 4);
  for (int y = 0; y < 160; y += 8) {
    for (int x = 0; x < 50; ++x) striped.data[y][x] = noise.data[y][x];
  }
  frames.push_back({"every eighth row noise", striped});
  return frames;
}

struct Levels {
  ThresholdMode mode;
  float high, low;
};

const Levels kLevels[] = {
    {ThresholdMode::kQuantile, 0.9f, 0.7f},   {ThresholdMode::kQuantile, 1.0f, 0.0f},
    {ThresholdMode::kQuantile, 0.5f, 0.5f},   {ThresholdMode::kQuantile, 0.999f, 0.001f},
    {ThresholdMode::kQuantile, 0.25f, 0.1f},  {ThresholdMode::kQuantile, NAN, 0.6f},
    {ThresholdMode::kOtsu, 0, 0},
};

std::string ModeName(const Levels& l) {
  if (l.mode == ThresholdMode::kOtsu) return "otsu";
  return "quantile " + std::to_string(l.high) + "/" + std::to_string(l.low);
}

GrayImage16 Deep(const GrayImage& image) {
  GrayImage16 deep(image.height, image.width);
  deep.maxVal = 65535;
  for (int y = 0; y < deep.height; ++y) {
    for (int x = 0; x < deep.width; ++x) deep.data[y][x] = image.data[y][x] * 257;
  }
  return deep;
}

// Runs every level choice on `frame` with `base`'s other options, on both
// paths, and holds the bands to the planes' levels and map.
void ExpectPlanesBits(const Frame& frame, const CannyOptions& base, const std::string& what,
                      const std::vector<int>& threadCounts, bool sixteen) {
  const GrayImage16 deep = Deep(frame.image);
  const GrayImage16* d = sixteen ? &deep : nullptr;
  for (const Levels& l : kLevels) {
    CannyOptions options = base;
    options.thresholds = l.mode;
    if (l.mode == ThresholdMode::kQuantile) {
      options.high = l.high;
      options.low = l.low;
    }
    const Outcome planes = DetectOn(DetectorPath::kPlanes, frame.image, options, d);
    for (int threads : threadCounts) {
      options.threads = threads;
      const Outcome bands = DetectOn(DetectorPath::kBands, frame.image, options, d);
      const std::string where = frame.name + ", " + what + ", " + ModeName(l) +
                                (sixteen ? ", 16 bits" : ", 8 bits") + ", threads " +
                                std::to_string(threads);
      EXPECT_TRUE(bands.onBands) << where;
      EXPECT_EQ(Differing(bands.map, planes.map), 0) << where;
      // The same bits (NaN for a NaN quantile on both).
      EXPECT_EQ(std::isnan(bands.levels.high), std::isnan(planes.levels.high)) << where;
      if (!std::isnan(planes.levels.high)) {
        EXPECT_EQ(bands.levels.high, planes.levels.high) << where;
      }
      EXPECT_EQ(bands.levels.low, planes.levels.low) << where;
      EXPECT_EQ(bands.levels.normaliser, planes.levels.normaliser) << where;
    }
  }
}

TEST(BandLevelsTest, BandsGiveThePlanesLevelsAndMap) {
  for (const Frame& frame : Frames()) {
    for (float sigma : {1.0f, 2.0f}) {
      for (bool sixteen : {false, true}) {
        CannyOptions options;
        options.sigma = sigma;
        ExpectPlanesBits(frame, options, "sigma " + std::to_string(sigma), {1, 3, 0}, sixteen);
      }
    }
  }
}

// Frames whose every interval meets the rank's range, too many pixels to
// keep a list of: their exact values are counted, upper bits then lower.
TEST(BandLevelsTest, FramesOfManyOpenPixelsAreCounted) {
  GrayImage flatAndBar(260, 250, 77);
  for (int y = 100; y < 104; ++y) {
    for (int x = 0; x < 250; ++x) flatAndBar.data[y][x] = 78;
  }
  for (const Frame& frame : {Frame{"flat", GrayImage(260, 250, 200)}, Frame{"flat with a faint bar", flatAndBar}}) {
    CannyOptions options;
    ExpectPlanesBits(frame, options, "sigma 1", {1, 3}, false);
  }
}

TEST(BandLevelsTest, MasksBordersAndAGivenNormaliser) {
  const Frame frame{"scene", test::Scene(77, 64, 2)};
  GrayImage mask(77, 64, 0);
  for (int y = 0; y < 77; ++y) {
    for (int x = 0; x < 64; ++x) mask.data[y][x] = (y - 38) * (y - 38) + (x - 30) * (x - 30) < 500;
  }
  const GrayImage none(77, 64, 0);
  for (BorderMode border : {BorderMode::kZero, BorderMode::kReflect, BorderMode::kReplicate}) {
    CannyOptions options;
    options.border = border;
    const std::string b = "border " + std::to_string(static_cast<int>(border));
    ExpectPlanesBits(frame, options, b, {1, 2}, false);
    options.mask = mask.data;
    ExpectPlanesBits(frame, options, b + ", disk mask", {1, 2}, false);
    options.mask = none.data;
    ExpectPlanesBits(frame, options, b + ", empty mask", {2}, false);
  }
  CannyOptions given;
  given.maxMagnitude = 300.0f;  // Otsu's bins of a normaliser not the frame's
  ExpectPlanesBits(frame, given, "normaliser 300", {1, 3}, false);
  ExpectPlanesBits(frame, given, "normaliser 300", {3}, true);
}

// A frame given up takes its codes in its own rows: the levels' passes read
// its samples before any code goes there.
TEST(BandLevelsTest, AFrameGivenUpGivesTheMapOfTheFrameKept) {
  const GrayImage scene = test::Scene(90, 77, 3);
  for (const Levels& l : kLevels) {
    for (int threads : {1, 3}) {
      CannyOptions options;
      options.thresholds = l.mode;
      if (l.mode == ThresholdMode::kQuantile) {
        options.high = l.high;
        options.low = l.low;
      }
      options.threads = threads;
      test::ExpectGivenUpMapsAsKept(scene, options, ModeName(l) + ", threads " + std::to_string(threads));
    }
  }
}

// Quantiles cost the band passes more time than planes: a frame the caller
// keeps takes planes, one it gives up (asking for the memory) the bands.
TEST(BandLevelsTest, QuantilesTakeTheBandsOnlyForAFrameGivenUp) {
  const GrayImage scene = test::Scene(90, 77, 3);
  CannyOptions options;
  options.thresholds = ThresholdMode::kQuantile;
  options.high = 0.9f;
  options.low = 0.7f;
  GrayImage kept(scene);
  TakeDecisionCounts();
  ASSERT_TRUE(DetectEdges(kept, options).ok());
  EXPECT_EQ(TakeDecisionCounts().pixels, 0u);
  GrayImage given(scene), map;
  ASSERT_TRUE(DetectEdges(std::move(given), map, options).ok());
  EXPECT_GT(TakeDecisionCounts().pixels, 0u);
  EXPECT_EQ(Differing(map, kept), 0);
  options.thresholds = ThresholdMode::kOtsu;
  GrayImage otsu(scene);
  ASSERT_TRUE(DetectEdges(otsu, options).ok());
  EXPECT_GT(TakeDecisionCounts().pixels, 0u);
}

}  // namespace
}  // namespace grayedge
