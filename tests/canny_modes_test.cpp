// Threshold modes, the normaliser of the caller's, the planes and the
// warnings of the detector, against the scalar reference.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "edges/canny.h"
#include "edges/threshold_levels.h"
#include "grayedge/gray_image.h"
#include "grayedge/gray_image16.h"
#include "support/canny_reference.h"
#include "support/shapes.h"

namespace grayedge {
namespace {

using test::ReferenceMode;

int Differences(const GrayImage& a, const GrayImage& b) {
  int count = 0;
  for (int y = 0; y < a.height; ++y) {
    for (int x = 0; x < a.width; ++x) count += a.data[y][x] != b.data[y][x];
  }
  return count;
}

ThresholdMode LibraryMode(ReferenceMode::Kind kind) {
  switch (kind) {
    case ReferenceMode::kAbsolute:
      return ThresholdMode::kAbsolute;
    case ReferenceMode::kQuantile:
      return ThresholdMode::kQuantile;
    default:
      return ThresholdMode::kRelative;
  }
}

// The value that most interior pixels share among those above 0 in
// `values`: a threshold there puts many pixels exactly on it.
float MostSharedValue(const std::vector<float>& values) {
  std::map<float, int> counts;
  for (float v : values) {
    if (v > 0) ++counts[v];
  }
  float best = 0;
  int most = 0;
  for (const auto& [value, count] : counts) {
    if (count > most) best = value, most = count;
  }
  return best;
}

// A fraction whose rank falls inside the longest run of equal magnitudes
// above 0 (sorted), so that many pixels tie with the threshold; `second`
// takes the second longest run.
float FractionInsideATie(const std::vector<float>& magnitudes, bool second) {
  std::vector<float> sorted = magnitudes;
  std::sort(sorted.begin(), sorted.end());
  std::vector<std::pair<std::size_t, std::size_t>> runs;  // (length, middle rank)
  for (std::size_t i = 0; i < sorted.size();) {
    std::size_t j = i;
    while (j < sorted.size() && sorted[j] == sorted[i]) ++j;
    if (sorted[i] > 0) runs.emplace_back(j - i, (i + j) / 2 + 1);
    i = j;
  }
  std::sort(runs.rbegin(), runs.rend());
  const std::size_t rank = runs[second && runs.size() > 1 ? 1 : 0].second;
  return static_cast<float>(static_cast<double>(rank) / static_cast<double>(sorted.size()));
}

struct ModeRun {
  ReferenceMode mode;
  float high, low;
};

// Runs for one picture: each mode with thresholds on values that many
// pixels share, and with plain ones.
std::vector<ModeRun> RunsWithTies(const GrayImage& image, float sigma, bool searched) {
  std::vector<ModeRun> runs;
  const test::ReferenceStages relative = test::ReferenceCannyStages(image, sigma, searched);
  ReferenceMode absolute{ReferenceMode::kAbsolute, 0};
  const test::ReferenceStages raw = test::ReferenceCannyStages(image, sigma, searched, absolute);
  const float tiedRelative = MostSharedValue(relative.suppressed);
  const float tiedAbsolute = MostSharedValue(raw.suppressed);
  runs.push_back({{}, tiedRelative, tiedRelative / 2});
  runs.push_back({{}, 0.3f, tiedRelative});
  runs.push_back({absolute, tiedAbsolute, tiedAbsolute / 3});
  runs.push_back({absolute, raw.maxMagnitude * 0.4f, tiedAbsolute});
  runs.push_back({absolute, 40.0f, 15.0f});
  const ReferenceMode quantile{ReferenceMode::kQuantile, 0};
  runs.push_back({quantile, FractionInsideATie(raw.magnitude, false),
                  FractionInsideATie(raw.magnitude, true)});
  runs.push_back({quantile, 0.9f, 0.7f});
  runs.push_back({quantile, 0.0f, 0.0f});
  runs.push_back({quantile, 1.0f, 0.5f});
  // Relative with a normaliser of the caller's, below and above the frame's.
  runs.push_back({{ReferenceMode::kRelative, raw.maxMagnitude * 0.5f}, 0.6f, 0.3f});
  runs.push_back({{ReferenceMode::kRelative, raw.maxMagnitude * 3}, 0.1f, 0.05f});
  return runs;
}

std::string Describe(const std::string& name, const ModeRun& run, bool searched) {
  static const char* const names[] = {"relative", "absolute", "quantile"};
  return name + (searched ? " searched " : " ") + names[run.mode.kind] + " high " +
         std::to_string(run.high) + " low " + std::to_string(run.low) + " max " +
         std::to_string(run.mode.maxMagnitude);
}

// Every mode on every target and two thread counts, on pictures whose
// straight and symmetric edges give many equal magnitudes, with thresholds
// on those values: a pixel equal to `high` is not strong, one equal to
// `low` is not joined, and quantile thresholds keep ties together.
TEST(CannyModesTest, EachModeMatchesTheReferenceWithTiesAtTheThresholds) {
  std::vector<test::NamedImage> pictures;
  pictures.push_back({"disk", test::Disk(41, 12.5, 200, 40)});
  pictures.push_back({"vertical step", test::VerticalStep(24, 30, 13, 30, 200)});
  pictures.push_back({"diamond", test::Diamond(37, 11)});
  pictures.push_back({"checkerboard", test::Checkerboard(36, 44, 6)});
  pictures.push_back({"scene", test::Scene(57, 83, 5)});
  const float sigma = 1.0f;
  int tiedAtHigh = 0;
  for (const test::NamedImage& picture : pictures) {
    for (bool searched : {false, true}) {
      for (const ModeRun& run : RunsWithTies(picture.image, sigma, searched)) {
        GrayImage expected(picture.image);
        test::ReferenceCanny(expected, run.high, run.low, sigma, searched, test::TraceOrder::kQueue,
                             run.mode);
        {
          const test::ReferenceStages stages =
              test::ReferenceCannyStages(picture.image, sigma, searched, run.mode);
          float high = run.high, low = run.low;
          test::ReferenceThresholds(stages, run.mode, high, low);
          tiedAtHigh += static_cast<int>(
              std::count(stages.suppressed.begin(), stages.suppressed.end(), high));
        }
        for (const RowKernels* kernels : RunnableRowKernels()) {
          for (int threads : {1, 3}) {
            GrayImage fast(picture.image);
            CannyOptions options;
            options.sigma = sigma;
            options.searched = searched;
            options.high = run.high;
            options.low = run.low;
            options.thresholds = LibraryMode(run.mode.kind);
            options.maxMagnitude = run.mode.maxMagnitude;
            options.threads = threads;
            ASSERT_TRUE(DetectEdgesWith(fast, options, *kernels).ok());
            EXPECT_EQ(Differences(fast, expected), 0)
                << Describe(picture.name, run, searched) << " " << TargetName(*kernels)
                << " threads " << threads;
          }
        }
      }
    }
  }
  EXPECT_GT(tiedAtHigh, 100) << "the pictures put few pixels on the thresholds";
}

// The modes on 16-bit samples: the same steps with the samples as they are.
TEST(CannyModesTest, EachModeMatchesTheReferenceAt16Bits) {
  const GrayImage scene = test::Scene(47, 61, 9);
  GrayImage16 deep(scene.height, scene.width);
  for (int y = 0; y < scene.height; ++y) {
    for (int x = 0; x < scene.width; ++x) {
      deep.data[y][x] = static_cast<std::uint16_t>(scene.data[y][x] * 257 + (x * 31 + y * 7) % 200);
    }
  }
  for (const ModeRun& run : std::vector<ModeRun>{{{ReferenceMode::kAbsolute, 0}, 30000, 12000},
                                                 {{ReferenceMode::kQuantile, 0}, 0.9f, 0.6f},
                                                 {{ReferenceMode::kRelative, 90000}, 0.3f, 0.1f}}) {
    const GrayImage expected = test::ReferenceCanny(deep, run.high, run.low, 1.0f, false,
                                                    test::TraceOrder::kQueue, run.mode);
    CannyOptions options;
    options.high = run.high;
    options.low = run.low;
    options.thresholds = LibraryMode(run.mode.kind);
    options.maxMagnitude = run.mode.maxMagnitude;
    GrayImage edges;
    ASSERT_TRUE(DetectEdges(deep, edges, options).ok());
    EXPECT_EQ(Differences(edges, expected), 0) << Describe("16-bit scene", run, false);
  }
}

// The levels a detection reports: the normaliser of each mode and, in
// quantile mode, the magnitudes of the ranks.
TEST(CannyModesTest, LevelsAreTheNormaliserAndTheComparedThresholds) {
  const GrayImage scene = test::Scene(45, 70, 2);
  const test::ReferenceStages raw =
      test::ReferenceCannyStages(scene, 1.0f, false, {ReferenceMode::kAbsolute, 0});
  struct Case {
    ThresholdMode mode;
    float maxMagnitude, high, low;
    float normaliser;  // negative: the frame's largest
  };
  const Case cases[] = {{ThresholdMode::kRelative, 0, 0.2f, 0.1f, -1},
                        {ThresholdMode::kRelative, 123.5f, 0.2f, 0.1f, 123.5f},
                        {ThresholdMode::kAbsolute, 0, 50, 20, 1},
                        {ThresholdMode::kQuantile, 0, 0.95f, 0.8f, 1}};
  for (const Case& c : cases) {
    GrayImage image(scene);
    CannyOptions options;
    options.thresholds = c.mode;
    options.maxMagnitude = c.maxMagnitude;
    options.high = c.high;
    options.low = c.low;
    CannyLevels levels;
    options.levels = &levels;
    ASSERT_TRUE(DetectEdges(image, options).ok());
    EXPECT_EQ(levels.largestMagnitude, raw.maxMagnitude);
    EXPECT_EQ(levels.normaliser, c.normaliser < 0 ? raw.maxMagnitude : c.normaliser);
    float high = c.high, low = c.low;
    test::ReferenceThresholds(raw, {c.mode == ThresholdMode::kQuantile ? ReferenceMode::kQuantile
                                                                      : ReferenceMode::kAbsolute,
                                    0},
                              high, low);
    EXPECT_EQ(levels.high, high);
    EXPECT_EQ(levels.low, low);
  }
}

TEST(CannyModesTest, QuantileRanks) {
  // q as the float it is: 0.91f is 0.910000026, whose rank of 100 is 92.
  struct Case {
    float q;
    std::size_t count, rank;
  };
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const Case cases[] = {{0.0f, 10, 1},  {-0.5f, 10, 1}, {nan, 10, 1},   {1.0f, 10, 10},
                        {2.0f, 10, 10}, {0.5f, 4, 2},   {0.5f, 5, 3},   {0.25f, 4, 1},
                        {1e-9f, 10, 1}, {0.75f, 1, 1},  {0.9f, 100, 90}, {0.91f, 100, 92}};
  for (const Case& c : cases) {
    EXPECT_EQ(QuantileRank(c.q, c.count), c.rank) << c.q << " of " << c.count;
  }
}

// The planes: magnitudes divided as relative thresholds divide them,
// whatever the mode, and the direction classes; the edge map as without.
TEST(CannyModesTest, PlanesHoldTheNormalisedMagnitudeAndTheClasses) {
  std::vector<GrayImage> images = {test::Scene(50, 67, 8), test::Disk(25, 7.5, 180, 20),
                                   GrayImage(2, 5), GrayImage(7, 1)};
  for (const GrayImage& source : images) {
    for (ThresholdMode mode :
         {ThresholdMode::kRelative, ThresholdMode::kAbsolute, ThresholdMode::kQuantile}) {
      for (float maxMagnitude : {0.0f, 100.0f}) {
        CannyOptions options;
        options.thresholds = mode;
        options.maxMagnitude = maxMagnitude;
        options.high = mode == ThresholdMode::kAbsolute ? 60.0f : 0.2f;
        options.low = mode == ThresholdMode::kAbsolute ? 30.0f : 0.1f;
        GrayImage plain(source), withPlanes(source);
        ASSERT_TRUE(DetectEdges(plain, options).ok());
        CannyPlanes planes;
        options.planes = &planes;
        ASSERT_TRUE(DetectEdges(withPlanes, options).ok());
        EXPECT_EQ(Differences(plain, withPlanes), 0);
        const test::ReferenceStages stages = test::ReferenceCannyStages(
            source, 1.0f, false, {ReferenceMode::kRelative, maxMagnitude});
        ASSERT_EQ(planes.height, source.height);
        ASSERT_EQ(planes.width, source.width);
        ASSERT_EQ(planes.magnitude.size(), stages.normalised.size());
        int wrong = 0;
        for (std::size_t i = 0; i < stages.normalised.size(); ++i) {
          wrong += planes.magnitude[i] != stages.normalised[i] ||
                   planes.direction[i] != stages.direction[i];
        }
        EXPECT_EQ(wrong, 0) << source.height << "x" << source.width << " mode "
                            << static_cast<int>(mode) << " max " << maxMagnitude;
        // The same planes into the caller's memory, the vectors left empty.
        std::vector<float> magnitude(planes.magnitude.size(), -1.0f);
        std::vector<std::uint8_t> direction(planes.direction.size(), 0);
        CannyPlanes into;
        into.magnitudeInto = magnitude.data();
        into.directionInto = direction.data();
        options.planes = &into;
        GrayImage again(source);
        ASSERT_TRUE(DetectEdges(again, options).ok());
        EXPECT_TRUE(into.magnitude.empty() && into.direction.empty());
        EXPECT_EQ(into.height, source.height);
        EXPECT_TRUE(magnitude == planes.magnitude && direction == planes.direction);
        EXPECT_EQ(Differences(again, plain), 0);
      }
    }
  }
}

// A still scene of low contrast and a bright speck that comes in on the
// third frame and moves: with every frame divided by the first frame's
// largest magnitude the map away from the speck is the same on every
// frame; divided by its own, it changes once the speck raises the largest.
TEST(CannyModesTest, TheFirstFramesNormaliserKeepsAStillSceneSteady) {
  const int height = 60, width = 120, speck = 4;
  auto frameAt = [&](int index) {
    GrayImage frame(height, width);
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) {
        const bool disk = std::hypot(y - 30.0, x - 25.0) <= 14;
        const bool bar = x >= 45 && x < 52 && y >= 10 && y < 50;
        frame.data[y][x] = disk ? 140 : bar ? 125 : 100;
      }
    }
    if (index >= 2) {
      const int left = 64 + 4 * (index - 2);
      for (int y = 28; y < 28 + speck; ++y) {
        for (int x = left; x < left + speck; ++x) frame.data[y][x] = 255;
      }
    }
    return frame;
  };
  const int reach = 3 + 2;  // sigma 1's half-width, and suppression and tracing beside it
  auto sameAwayFromSpeck = [&](const GrayImage& a, const GrayImage& b) {
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < 64 - reach; ++x) {
        if (a.data[y][x] != b.data[y][x]) return false;
      }
    }
    return true;
  };
  CannyOptions steady;
  steady.high = 0.25f;
  steady.low = 0.1f;
  CannyLevels first;
  steady.levels = &first;
  GrayImage firstMap = frameAt(0);
  ASSERT_TRUE(DetectEdges(firstMap, steady).ok());
  steady.levels = nullptr;
  steady.maxMagnitude = first.largestMagnitude;
  int edgePixels = 0;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) edgePixels += firstMap.data[y][x] == 255;
  }
  ASSERT_GT(edgePixels, 50);
  int flickering = 0;
  for (int index = 1; index < 12; ++index) {
    GrayImage steadyMap = frameAt(index), ownMap = frameAt(index);
    ASSERT_TRUE(DetectEdges(steadyMap, steady).ok());
    EXPECT_TRUE(sameAwayFromSpeck(steadyMap, firstMap)) << "frame " << index;
    CannyOptions own = steady;
    own.maxMagnitude = 0;
    CannyLevels levels;
    own.levels = &levels;
    ASSERT_TRUE(DetectEdges(ownMap, own).ok());
    if (index >= 2) {
      EXPECT_GT(levels.largestMagnitude, first.largestMagnitude);
      flickering += !sameAwayFromSpeck(ownMap, firstMap);
    }
  }
  EXPECT_EQ(flickering, 10) << "the speck should change the maps normalised frame by frame";
}

TEST(CannyModesTest, ANormaliserThatCannotBeIsRefused) {
  for (float bad : {-1.0f, std::numeric_limits<float>::infinity(),
                    std::numeric_limits<float>::quiet_NaN()}) {
    GrayImage image = test::Disk(20, 6, 200, 10), before(image);
    CannyOptions options;
    options.maxMagnitude = bad;
    const Status status = DetectEdges(image, options);
    EXPECT_EQ(status.code, Status::Code::kInvalidArgument) << bad;
    EXPECT_EQ(Differences(image, before), 0);
  }
}

// Settings that cannot work each give one warning, in words that say what
// happens; sound settings give none. A warning changes no result.
TEST(CannyModesTest, WarningsForSettingsThatCannotWork) {
  struct Case {
    ThresholdMode mode;
    float high, low, sigma, maxMagnitude;
    bool searched;
    std::vector<std::string> says;  // one entry a warning, in order
  };
  const ThresholdMode relative = ThresholdMode::kRelative, absolute = ThresholdMode::kAbsolute,
                      quantile = ThresholdMode::kQuantile;
  const Case cases[] = {
      {relative, 0.2f, 0.1f, 1.0f, 0, false, {}},
      {relative, 1.0f, 0.1f, 1.0f, 0, false, {"high (1) finds no edge"}},
      {relative, 1.5f, 0.1f, 1.0f, 200, false, {}},  // values above 1 can be
      {relative, 0.2f, -0.5f, 1.0f, 200, false, {"low (-0.5) is negative"}},
      {relative, 0.2f, 0.5f, 1.0f, 0, false, {"low (0.5) is above high (0.2): both are used as given (not swapped)"}},
      {relative, 2.0f, 0.1f, 1.0f, 0, false, {"high (2) finds no edge"}},
      {relative, 0.2f, -0.1f, 1.0f, 0, false, {"low (-0.1) is negative"}},
      {relative, 0.2f, 1.5f, 1.0f, 0, false, {"is above high", "low (1.5) lies outside 0 .. 1"}},
      {absolute, 80, 30, 1.0f, 0, false, {}},
      {absolute, 80, 30, 1.0f, 5, false, {"changes no edge with absolute thresholds"}},
      {absolute, -1, -2, 1.0f, 0, false, {"high (-1) is negative", "low (-2) is negative"}},
      {quantile, 0.9f, 0.7f, 1.0f, 0, false, {}},
      {quantile, 1.0f, 0.7f, 1.0f, 0, false, {"high (1) finds no edge: no magnitude is above the largest"}},
      {quantile, 0.9f, -0.1f, 1.0f, 0, false, {"low (-0.1) lies outside 0 .. 1, and these thresholds are fractions of the pixels"}},
      {relative, 0.2f, 0.1f, 0.15f, 0, false, {"sigma (0.15) gives a kernel of a single element"}},
      {relative, 0.2f, 0.1f, 0.16f, 0, false, {}},
      {relative, 0.2f, 0.1f, 0.3f, 0, true, {"gives a kernel of a single element"}},
      {relative, 0.2f, 0.1f, 0.0f, 0, false, {"sigma (0) gives"}},
  };
  for (const Case& c : cases) {
    CannyOptions options;
    options.thresholds = c.mode;
    options.high = c.high;
    options.low = c.low;
    options.sigma = c.sigma;
    options.maxMagnitude = c.maxMagnitude;
    options.searched = c.searched;
    const std::vector<std::string> warnings = CannyWarnings(options);
    ASSERT_EQ(warnings.size(), c.says.size())
        << c.high << " " << c.low << " " << c.sigma << ": "
        << (warnings.empty() ? "" : warnings.front());
    for (std::size_t i = 0; i < warnings.size(); ++i) {
      EXPECT_NE(warnings[i].find(c.says[i]), std::string::npos) << warnings[i];
      EXPECT_EQ(warnings[i].find('\n'), std::string::npos);
    }
  }
}

// A caller's names stand for every setting, in each sentence that names it;
// the rules are the same (the same count, the same words around them).
TEST(CannyModesTest, WarningsNameTheSettingsAsTheCallerDoes) {
  const auto option = [](CannySetting setting, const std::string& value) {
    const char* names[] = {"--high", "--low", "--sigma", "--max-magnitude"};
    return std::string(names[static_cast<int>(setting)]) + " " + value;
  };
  CannyOptions options;
  options.low = 0.5f;
  options.sigma = 0.1f;
  EXPECT_EQ(CannyWarnings(options, option),
            (std::vector<std::string>{
                "--low 0.5 is above --high 0.2: both are used as given (not swapped), so "
                "hysteresis adds nothing and the edges are the pixels above the high threshold alone",
                "--sigma 0.1 gives a kernel of a single element: every response is 0 and no edge "
                "is found"}));
  options = CannyOptions();
  options.thresholds = ThresholdMode::kAbsolute;
  options.high = -1;
  options.low = 30;
  options.maxMagnitude = 5;
  const std::vector<std::string> named = CannyWarnings(options, option);
  const std::vector<std::string> plain = CannyWarnings(options);
  ASSERT_EQ(named.size(), 3u);
  ASSERT_EQ(plain.size(), named.size());
  EXPECT_EQ(named[0].rfind("--low 30 is above --high -1: ", 0), 0u) << named[0];
  EXPECT_EQ(named[1], "--high -1 is negative: every pixel inside the frame passes it");
  EXPECT_EQ(named[2].rfind("--max-magnitude 5 changes no edge with absolute thresholds", 0), 0u);
  EXPECT_EQ(plain[2].rfind("maxMagnitude (5) changes no edge with absolute thresholds", 0), 0u);
}

}  // namespace
}  // namespace grayedge
