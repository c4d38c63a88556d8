// The gray conversion with the BT.601, BT.709 and caller's weights.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "grayedge/gray_conversion.h"
#include "grayedge/gray_image.h"
#include "grayedge/rgb_image.h"
#include "tests/support/gray_reference.h"

namespace grayedge {
namespace {

using test::ReferenceGray;

// A weight set with its weights as whole ten-thousandths, which gives the
// exact decimal sum of a colour as a whole number.
struct WeightSet {
  const char* name;
  GrayWeights weights;
  long long red, green, blue;  // / 10000
};
const WeightSet kSets[] = {{"lcone", kLConeWeights, 3811, 5783, 402},
                           {"bt601", kBt601Weights, 2990, 5870, 1140},
                           {"bt709", kBt709Weights, 2126, 7152, 722},
                           {"own", {0.25, 0.5, 0.25}, 2500, 5000, 2500}};

// Colours that matter: black, white, the primaries and secondaries, greys,
// colours whose exact sum for some set is a half, and a spread of others.
std::vector<std::array<int, 3>> ColourTable() {
  std::vector<std::array<int, 3>> colours = {
      {0, 0, 0},     {255, 255, 255}, {255, 0, 0},   {0, 255, 0},    {0, 0, 255},
      {255, 255, 0}, {0, 255, 255},   {255, 0, 255}, {128, 128, 128}, {1, 1, 1},
      {254, 254, 254}, {0, 80, 180},  {0, 178, 213}, {2, 96, 105},   {50, 50, 50},
      {0, 0, 250},   {0, 60, 20},     {0, 150, 100}, {1, 42, 45},     {0, 0, 10},
      {1, 33, 175},  {10, 0, 0},      {0, 10, 0},    {0, 0, 5},       {2, 2, 0}};
  unsigned state = 12345;
  for (int i = 0; i < 2000; ++i) {
    std::array<int, 3> c;
    for (int& v : c) {
      state = state * 1103515245u + 12345u;
      v = static_cast<int>(state >> 16) & 255;
    }
    colours.push_back(c);
  }
  return colours;
}

int ExactRound(long long numerator) {  // numerator / 10000, a half going down
  const long long whole = numerator / 10000, rest = numerator % 10000;
  return static_cast<int>(whole + (rest > 5000 ? 1 : 0));
}

// On every colour of the table, every target's rows and the threaded
// conversion give the double sum in order, Round as ever; and that is the
// exact decimal sum rounded, except where the exact sum is a half, which
// the double sum may leave just above or below.
TEST(GrayWeightsTest, EachSetOnATableOfColoursAgainstTheExactSum) {
  const std::vector<std::array<int, 3>> colours = ColourTable();
  const int n = static_cast<int>(colours.size());
  RgbImage image(1, n);
  for (int i = 0; i < n; ++i) {
    image.data[0][3 * i] = static_cast<unsigned char>(colours[i][0]);
    image.data[0][3 * i + 1] = static_cast<unsigned char>(colours[i][1]);
    image.data[0][3 * i + 2] = static_cast<unsigned char>(colours[i][2]);
  }
  for (const WeightSet& set : kSets) {
    const GrayWeights& w = set.weights;
    EXPECT_EQ(GrayWeightsProblem(w), "") << set.name;
    std::vector<std::vector<unsigned char>> results;
    for (const GrayRowConverter& converter : RunnableGrayRowConverters()) {
      results.emplace_back(static_cast<std::size_t>(n));
      converter.convertWeighted(image.data[0], results.back().data(), n, w);
    }
    GrayImage threaded(1, n);
    ConvertToGray(image, threaded, 3, w);
    results.emplace_back(threaded.data[0], threaded.data[0] + n);
    int halves = 0;
    for (int i = 0; i < n; ++i) {
      const auto& c = colours[i];
      const int expected = ReferenceGray(c[0], c[1], c[2], w.red, w.green, w.blue);
      for (const auto& result : results) {
        ASSERT_EQ(result[i], expected) << set.name << " " << c[0] << "," << c[1] << "," << c[2];
      }
      const long long exact = set.red * c[0] + set.green * c[1] + set.blue * c[2];
      if (exact % 10000 == 5000) {
        ++halves;
        EXPECT_TRUE(expected == ExactRound(exact) || expected == ExactRound(exact) + 1);
      } else {
        EXPECT_EQ(expected, ExactRound(exact))
            << set.name << " " << c[0] << "," << c[1] << "," << c[2];
      }
    }
    EXPECT_GE(halves, 1) << set.name << ": the table should hold a colour on a half";
  }
  // White, pure red and the documented halves, by hand.
  struct Known {
    const GrayWeights* weights;
    int r, g, b, gray;
  };
  const Known known[] = {{&kBt601Weights, 255, 255, 255, 255}, {&kBt601Weights, 255, 0, 0, 76},
                         {&kBt601Weights, 0, 255, 0, 150},     {&kBt601Weights, 0, 0, 255, 29},
                         {&kBt709Weights, 255, 255, 255, 255}, {&kBt709Weights, 255, 0, 0, 54},
                         {&kBt709Weights, 0, 255, 0, 182},     {&kBt709Weights, 0, 0, 255, 18},
                         {&kLConeWeights, 0, 80, 180, 53}};
  for (const Known& k : known) {
    const unsigned char rgb[3] = {static_cast<unsigned char>(k.r), static_cast<unsigned char>(k.g),
                                  static_cast<unsigned char>(k.b)};
    unsigned char gray = 0;
    ConvertRowToGray(rgb, &gray, 1, *k.weights);
    EXPECT_EQ(gray, k.gray) << k.r << "," << k.g << "," << k.b;
  }
}

// Every one of the 2^24 colours, each set, against the scalar sum; the
// default weights through the weighted rows give the default bytes.
TEST(GrayWeightsTest, EveryColourMatchesTheScalarSum) {
  RgbImage all(256, 65536);
  for (int r = 0; r < 256; ++r) {
    for (int i = 0; i < 65536; ++i) {
      all.data[r][3 * i] = static_cast<unsigned char>(r);
      all.data[r][3 * i + 1] = static_cast<unsigned char>(i >> 8);
      all.data[r][3 * i + 2] = static_cast<unsigned char>(i & 255);
    }
  }
  GrayImage plain(256, 65536);
  ConvertToGray(all, plain, 0);
  for (const WeightSet& set : kSets) {
    GrayImage gray(256, 65536);
    ConvertToGray(all, gray, 0, set.weights);
    long wrong = 0, unlikeDefault = 0;
    for (int r = 0; r < 256; ++r) {
      for (int i = 0; i < 65536; ++i) {
        const GrayWeights& w = set.weights;
        wrong += gray.data[r][i] != ReferenceGray(r, i >> 8, i & 255, w.red, w.green, w.blue);
        unlikeDefault += gray.data[r][i] != plain.data[r][i];
      }
    }
    EXPECT_EQ(wrong, 0) << set.name;
    if (std::string(set.name) == "lcone") {
      EXPECT_EQ(unlikeDefault, 0);
    }
  }
}

TEST(GrayWeightsTest, SixteenBitSamplesTakeTheWeightsToo) {
  const std::uint16_t rgb[] = {65535, 65535, 65535, 65535, 0, 0, 1000, 2000, 3000, 7, 300, 65000};
  for (const WeightSet& set : kSets) {
    std::uint16_t gray[4] = {};
    ConvertRowToGray(rgb, gray, 4, set.weights);
    for (int i = 0; i < 4; ++i) {
      const GrayWeights& w = set.weights;
      EXPECT_EQ(gray[i], ReferenceGray(rgb[3 * i], rgb[3 * i + 1], rgb[3 * i + 2], w.red, w.green,
                                       w.blue))
          << set.name << " pixel " << i;
    }
  }
}

TEST(GrayWeightsTest, WeightsThatCannotBeUsedAreNamed) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    GrayWeights weights;
    bool usable;
  };
  const Case cases[] = {{{1, 0, 0}, true},          {{0, 0, 1}, true},
                        {{0, 0, 0}, true},          {{0.5, 0.5, 0}, true},
                        {{0.5, 0.5, 0.1}, false},   {{-0.1, 0.6, 0.5}, false},
                        {{nan, 0.5, 0.1}, false},   {{inf, 0, 0}, false},
                        {{1.001, 0, 0}, false} /* fits 8 bits, not 16 */, {{0.3333333333, 0.3333333333, 0.3333333334}, true}};
  for (const Case& c : cases) {
    EXPECT_EQ(GrayWeightsProblem(c.weights).empty(), c.usable)
        << c.weights.red << "," << c.weights.green << "," << c.weights.blue;
  }
}

}  // namespace
}  // namespace grayedge
