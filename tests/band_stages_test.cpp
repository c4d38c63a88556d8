// The band stages and the banded detection against the whole-frame
// detector: the same bytes for every band height, chunk and thread count.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "edges/band_stages.h"
#include "edges/banded_detection.h"
#include "grayedge/canny_options.h"
#include "grayedge/gray_image.h"
#include "grayedge/gray_image16.h"
#include "grayedge/parallel.h"
#include "support/shapes.h"

namespace grayedge {
namespace {

// Rows of a frame handed to the stages as copies of just the rows asked
// for, so that a stage reading beyond them reads outside its memory (and
// the sanitizer build says so).
template <typename Sample>
class CopiedRows {
 public:
  CopiedRows(const Sample* const* rows, int width) : rows_(rows), width_(width) {}
  Status Read(int first, int count, BandSamples& out) {
    copy_.assign(static_cast<std::size_t>(count) * width_, 0);
    table_.resize(static_cast<std::size_t>(count));
    for (int r = 0; r < count; ++r) {
      Sample* row = copy_.data() + static_cast<std::size_t>(r) * width_;
      std::memcpy(row, rows_[first + r], sizeof(Sample) * static_cast<std::size_t>(width_));
      table_[static_cast<std::size_t>(r)] = row;
    }
    out = BandSamples();
    if constexpr (sizeof(Sample) == 1) {
      out.bytes = table_.data();
    } else {
      out.words = table_.data();
    }
    out.top = first;
    out.count = count;
    return OkStatus();
  }

 private:
  const Sample* const* rows_;
  int width_;
  std::vector<Sample> copy_;
  std::vector<const Sample*> table_;
};

// The banded map of `rows`, checking that the sink gets every row once, in
// order. options.mask's rows go to the stages as copies of the rows asked
// for, as the samples do.
template <typename Sample>
GrayImage Banded(const Sample* const* samples, int height, int width, const CannyOptions& options,
                 BandedLayout layout) {
  CopiedRows<Sample> source(samples, width);
  CopiedRows<unsigned char> mask(options.mask, width);
  GrayImage map(height, width);
  int next = 0;
  const Status status = DetectEdgesInBands(
      height, width, sizeof(Sample) == 2, options, layout,
      [&](int first, int count, BandSamples& rows) {
        if (Status s = source.Read(first, count, rows); !s || !options.mask) return s;
        BandSamples inside;
        if (Status s = mask.Read(first, count, inside); !s) return s;
        rows.mask = inside.bytes;
        return OkStatus();
      },
      [&](int first, int count, const unsigned char* const* rows) {
        EXPECT_EQ(first, next);
        for (int r = 0; r < count; ++r) std::memcpy(map.data[first + r], rows[r], width);
        next = first + count;
        return OkStatus();
      });
  EXPECT_TRUE(status.ok()) << status.reason;
  EXPECT_EQ(next, height);
  return map;
}

GrayImage WholeFrame(const GrayImage& image, const CannyOptions& options) {
  GrayImage map = image;
  EXPECT_TRUE(DetectEdges(map, options).ok());
  return map;
}

int Differences(const GrayImage& a, const GrayImage& b) {
  int count = 0;
  for (int y = 0; y < a.height; ++y) {
    for (int x = 0; x < a.width; ++x) count += a.data[y][x] != b.data[y][x];
  }
  return count;
}

int EdgePixels(const GrayImage& map) {
  int count = 0;
  for (int y = 0; y < map.height; ++y) {
    for (int x = 0; x < map.width; ++x) count += map.data[y][x] == 255;
  }
  return count;
}

// A faint stroke three pixels wide that snakes down the frame from top to
// bottom (runs across joined by short legs down), brighter near its lower
// end: the only strong pixels lie there, and hysteresis must follow the
// stroke's contour up through every seam.
GrayImage Serpentine(int height, int width) {
  GrayImage image(height, width);
  for (int y = 0; y < height; ++y) std::memset(image.data[y], 0, width);
  const auto stroke = [&](int y, int x) {
    for (int r = y - 1; r <= y + 1; ++r) {
      for (int c = x - 1; c <= x + 1; ++c) image.data[r][c] = 60;
    }
  };
  int x = 5;
  for (int y = 5; y < height - 10; ++y) {
    if (y % 8 == 5) {
      const int to = (y / 8) % 2 ? 5 : width - 6;
      for (int c = std::min(x, to); c <= std::max(x, to); ++c) stroke(y, c);
      x = to;
    } else {
      stroke(y, x);
    }
  }
  // The last leg's lower end brighter: the same contour, strong there.
  for (int y = height - 16; y < height - 9; ++y) {
    for (int c = x - 1; c <= x + 1; ++c) {
      if (image.data[y][c]) image.data[y][c] = 120;
    }
  }
  return image;
}

struct Case {
  std::string name;
  GrayImage image;
};

std::vector<Case> Frames() {
  std::vector<Case> frames;
  frames.push_back({"scene", test::Scene(61, 83)});
  frames.push_back({"noise", test::Noise(37, 29, 3)});
  frames.push_back({"serpentine", Serpentine(70, 31)});
  // Flat rows above and below a disk: bands with no candidate at all.
  GrayImage flat(90, 40);
  for (int y = 0; y < flat.height; ++y) {
    for (int x = 0; x < flat.width; ++x) {
      flat.data[y][x] = std::hypot(y - 45, x - 20) < 9 ? 200 : 20;
    }
  }
  frames.push_back({"flat bands", std::move(flat)});
  frames.push_back({"three rows", test::Noise(3, 12, 9)});
  frames.push_back({"two rows", test::Noise(2, 12, 9)});
  frames.push_back({"one column", test::Noise(9, 1, 9)});
  return frames;
}

struct Settings {
  std::string name;
  CannyOptions options;
};

std::vector<Settings> SettingsTable() {
  std::vector<Settings> table;
  CannyOptions o;
  table.push_back({"defaults", o});
  o.searched = true;
  o.sigma = 2;
  table.push_back({"searched sigma 2", o});
  o = CannyOptions();
  o.sigma = 2;
  o.low = 0.05f;
  o.high = 0.3f;
  table.push_back({"sigma 2", o});
  o = CannyOptions();
  o.low = 0.3f;  // above high: strong pixels that are not candidates
  o.high = 0.15f;
  table.push_back({"low above high", o});
  o = CannyOptions();
  o.thresholds = ThresholdMode::kAbsolute;
  o.low = 20;
  o.high = 60;
  table.push_back({"absolute", o});
  o = CannyOptions();
  o.thresholds = ThresholdMode::kQuantile;
  o.low = 0.7f;
  o.high = 0.9f;
  table.push_back({"quantile", o});
  o.searched = true;
  o.high = 0.95f;
  o.low = 0.95f;  // one bucket serves both
  table.push_back({"quantile searched, equal", o});
  o = CannyOptions();
  o.maxMagnitude = 300;
  table.push_back({"given normaliser", o});
  o = CannyOptions();
  o.thresholds = ThresholdMode::kOtsu;
  table.push_back({"otsu", o});
  o.ratio = 0.3f;
  o.maxMagnitude = 200;
  o.searched = true;
  table.push_back({"otsu searched, ratio 0.3, given normaliser", o});
  o = CannyOptions();
  o.low = -1;
  o.high = -1;
  table.push_back({"negative: every interior pixel", o});
  o = CannyOptions();
  o.high = std::numeric_limits<float>::quiet_NaN();
  table.push_back({"high not a number", o});
  return table;
}

TEST(BandedDetection, SameBytesAsTheWholeFrameForEveryBandHeight) {
  const std::vector<BandedLayout> layouts = {
      {1, 1}, {2, 2}, {3, 7}, {5, 10}, {16, 64}, {64, 64}, {1000, 1000}};
  for (const Case& frame : Frames()) {
    for (const Settings& s : SettingsTable()) {
      const GrayImage expected = WholeFrame(frame.image, s.options);
      for (const BandedLayout& layout : layouts) {
        const GrayImage map = Banded(frame.image.data, frame.image.height, frame.image.width,
                                     s.options, layout);
        EXPECT_EQ(Differences(map, expected), 0)
            << frame.name << ", " << s.name << ", bands of " << layout.bandRows << ", chunks of "
            << layout.chunkRows;
      }
    }
  }
}

// Rows beyond the frame's top and bottom come from its own first and last
// rows, which the first and last bands hold: the same bytes as the whole
// frame for bands far shorter than the kernel's reach, and for frames
// shorter than it (reflected again at the far edge).
TEST(BandedDetection, BordersReadFromTheFrameGiveTheWholeFrameBytes) {
  std::vector<Case> frames = Frames();
  frames.push_back({"noise to the bottom", test::Noise(23, 17, 5)});
  frames.push_back({"five rows", test::Noise(5, 14, 2)});
  frames.push_back({"one row", test::Noise(1, 12, 9)});
  const std::vector<BandedLayout> layouts = {{1, 1}, {2, 6}, {3, 7}, {16, 64}, {1000, 1000}};
  int changed = 0;  // frames whose map the border changes
  for (const BorderMode border : {BorderMode::kReflect, BorderMode::kReplicate}) {
    for (const float sigma : {1.0f, 3.0f}) {
      CannyOptions options;
      options.border = border;
      options.sigma = sigma;
      CannyOptions zero = options;
      zero.border = BorderMode::kZero;
      for (const Case& frame : frames) {
        const GrayImage expected = WholeFrame(frame.image, options);
        changed += Differences(expected, WholeFrame(frame.image, zero)) > 0;
        for (const BandedLayout& layout : layouts) {
          EXPECT_EQ(Differences(Banded(frame.image.data, frame.image.height, frame.image.width,
                                       options, layout),
                                expected),
                    0)
              << frame.name << ", border " << static_cast<int>(border) << ", sigma " << sigma
              << ", bands of " << layout.bandRows << ", chunks of " << layout.chunkRows;
        }
      }
    }
  }
  EXPECT_GT(changed, 8);
  // 16-bit samples and quantile thresholds, on the same padding.
  const GrayImage16 deep = test::Noise16(19, 26, 4, 0, 4095);
  CannyOptions options;
  options.border = BorderMode::kReflect;
  options.thresholds = ThresholdMode::kQuantile;
  options.low = 0.7f;
  options.high = 0.9f;
  GrayImage expected;
  ASSERT_TRUE(DetectEdges(deep, expected, options).ok());
  for (const BandedLayout layout : {BandedLayout{1, 2}, BandedLayout{4, 8}}) {
    EXPECT_EQ(Differences(Banded(deep.data, deep.height, deep.width, options, layout), expected), 0)
        << "16-bit, bands of " << layout.bandRows;
  }
}

// A mask handed band by band: the largest magnitude, the quantiles' ranks
// and the codes taken inside it, as the whole frame takes them.
TEST(BandedDetection, MaskedBandsGiveTheWholeFrameBytesAndLevels) {
  const struct {
    const char* name;
    int (*inside)(int y, int x, int height, int width);
  } masks[] = {
      {"disk", [](int y, int x, int h, int w) { return int(std::hypot(y - h / 2, x - w / 3) < h / 3); }},
      {"lower rows", [](int y, int, int h, int) { return int(y > h - 8); }},
      {"stripes", [](int y, int x, int, int) { return (x / 3 + y / 5) % 2 * 255; }},
      {"nothing", [](int, int, int, int) { return 0; }},
  };
  std::vector<Settings> table;
  for (const Settings& s : SettingsTable()) {
    if (s.name == "defaults" || s.name == "absolute" || s.name == "quantile" ||
        s.name == "given normaliser" || s.name == "otsu") {
      table.push_back(s);
    }
  }
  table.push_back(table.front());
  table.back().name = "reflected";
  table.back().options.border = BorderMode::kReflect;
  for (Case& frame : Frames()) {
    const GrayImage& image = frame.image;
    for (const auto& m : masks) {
      GrayImage inside(image.height, image.width);
      for (int y = 0; y < image.height; ++y) {
        for (int x = 0; x < image.width; ++x) {
          inside.data[y][x] = static_cast<unsigned char>(m.inside(y, x, image.height, image.width));
        }
      }
      for (const Settings& s : table) {
        CannyOptions o = s.options;
        o.mask = inside.data;
        CannyLevels whole, banded;
        o.levels = &whole;
        const GrayImage expected = WholeFrame(image, o);
        o.levels = &banded;
        for (const BandedLayout layout : {BandedLayout{1, 2}, BandedLayout{3, 7}, BandedLayout{64, 64}}) {
          EXPECT_EQ(Differences(Banded(image.data, image.height, image.width, o, layout), expected), 0)
              << frame.name << ", mask " << m.name << ", " << s.name << ", bands of "
              << layout.bandRows;
          EXPECT_EQ(std::memcmp(&whole, &banded, sizeof whole), 0)
              << frame.name << ", mask " << m.name << ", " << s.name;
        }
      }
    }
  }
  // Without the mask's rows the stages refuse the band.
  const GrayImage image = test::Noise(12, 12, 1);
  CannyOptions o;
  o.mask = image.data;
  const Status status = DetectEdgesInBands(
      12, 12, false, o, {4, 4},
      [&](int first, int count, BandSamples& rows) {
        rows = BandSamples();
        rows.bytes = image.data + first;
        rows.top = first;
        rows.count = count;
        return OkStatus();
      },
      [](int, int, const unsigned char* const*) { return OkStatus(); });
  EXPECT_EQ(status.code, Status::Code::kInvalidArgument) << status.reason;
}

// A kernel reaching too far beyond the frame is refused as in memory.
TEST(BandedDetection, RefusesABorderKernelReachingTooFar) {
  CannyOptions options;
  options.border = BorderMode::kReplicate;
  options.sigma = 400;
  const GrayImage image = test::Noise(4, 4, 1);
  const Status status = DetectEdgesInBands(
      4, 4, false, options, {2, 2},
      [&](int, int, BandSamples&) { return OkStatus(); },
      [&](int, int, const unsigned char* const*) { return OkStatus(); });
  EXPECT_EQ(status.code, Status::Code::kInvalidArgument) << status.reason;
}

TEST(BandedDetection, ChainsCrossEverySeam) {
  // The serpentine's strong pixels are all in its last rows; without the
  // seams joined, bands above them would stay empty.
  const GrayImage image = Serpentine(120, 40);
  CannyOptions options;
  options.low = 0.1f;
  options.high = 0.5f;
  const GrayImage expected = WholeFrame(image, options);
  int topEdges = 0;
  for (int y = 0; y < 20; ++y) {
    for (int x = 0; x < image.width; ++x) topEdges += expected.data[y][x] == 255;
  }
  ASSERT_GT(topEdges, 20) << "the line should be traced to the top";
  for (const int rows : {1, 2, 3, 4, 7}) {
    for (const int threads : {1, 0}) {
      options.threads = threads;
      EXPECT_EQ(Differences(Banded(image.data, image.height, image.width, options, {rows, rows * 3}),
                            expected),
                0)
          << rows << " rows, threads " << threads;
    }
  }
}

TEST(BandedDetection, SixteenBitSamples) {
  const GrayImage16 image = test::Widened(test::Scene(50, 70), 65535);
  const GrayImage16 noise = test::Noise16(41, 33, 7, 0, 4095);
  for (const GrayImage16* frame : {&image, &noise}) {
    for (const Settings& s : SettingsTable()) {
      GrayImage expected;
      ASSERT_TRUE(DetectEdges(*frame, expected, s.options).ok());
      for (const BandedLayout layout : {BandedLayout{1, 3}, BandedLayout{4, 4}, BandedLayout{9, 27}}) {
        EXPECT_EQ(Differences(Banded(frame->data, frame->height, frame->width, s.options, layout),
                              expected),
                  0)
            << s.name << ", bands of " << layout.bandRows;
      }
    }
  }
}

TEST(BandedDetection, ReportsTheLevelsOfTheWholeFrame) {
  const GrayImage image = test::Scene(40, 50);
  for (const Settings& s : SettingsTable()) {
    CannyLevels whole, banded;
    CannyOptions o = s.options;
    o.levels = &whole;
    WholeFrame(image, o);
    o.levels = &banded;
    Banded(image.data, image.height, image.width, o, {3, 6});
    EXPECT_EQ(std::memcmp(&whole, &banded, sizeof whole), 0) << s.name;
  }
}

// The stages by themselves, as a runner that spreads bands over machines
// calls them: summaries gathered in any order, resolved, then written.
TEST(BandStages, SummariesResolveInAnyOrder) {
  const GrayImage image = Serpentine(60, 30);
  CannyOptions options;
  options.low = 0.1f;
  options.high = 0.5f;
  const BandDetector detector(image.height, image.width, false, options);
  const int bandRows = 4;
  std::vector<BandSummary> summaries;
  float largest = 0;
  for (int first = 0; first < image.height; first += bandRows) {
    const int rows = std::min(bandRows, image.height - first);
    CopiedRows<unsigned char> source(image.data, image.width);
    BandSamples samples;
    const RowSpan span = detector.StatisticsRows(first, rows);
    ASSERT_TRUE(source.Read(span.first, span.count(), samples).ok());
    BandStatistics statistics;
    ASSERT_TRUE(detector.Statistics(samples, first, rows, {}, statistics).ok());
    largest = std::max(largest, statistics.largest);
  }
  const CannyLevels levels = LevelsOf(options, largest);
  for (int first = 0; first < image.height; first += bandRows) {
    const int rows = std::min(bandRows, image.height - first);
    CopiedRows<unsigned char> source(image.data, image.width);
    BandSamples samples;
    const RowSpan span = detector.CodeRows(first, rows);
    ASSERT_TRUE(source.Read(span.first, span.count(), samples).ok());
    summaries.emplace_back();
    ASSERT_TRUE(detector.Summarise(samples, first, rows, levels, summaries.back()).ok());
  }
  std::vector<SeamReach> inOrder;
  ASSERT_TRUE(ResolveSeams(summaries, image.height, inOrder).ok());
  std::vector<BandSummary> shuffled = summaries;
  std::vector<std::size_t> order(summaries.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::shuffle(order.begin(), order.end(), std::mt19937(4));
  for (std::size_t i = 0; i < order.size(); ++i) shuffled[i] = summaries[order[i]];
  std::vector<SeamReach> reach;
  ASSERT_TRUE(ResolveSeams(shuffled, image.height, reach).ok());
  for (std::size_t i = 0; i < order.size(); ++i) EXPECT_EQ(reach[i], inOrder[order[i]]) << i;

  // Written band by band, from the last band up.
  GrayImage map(image.height, image.width);
  for (std::size_t k = summaries.size(); k-- > 0;) {
    const BandSummary& band = summaries[k];
    CopiedRows<unsigned char> source(image.data, image.width);
    BandSamples samples;
    const RowSpan span = detector.CodeRows(band.first, band.rows);
    ASSERT_TRUE(source.Read(span.first, span.count(), samples).ok());
    ASSERT_TRUE(detector.Write(samples, band.first, band.rows, levels, inOrder[k],
                               map.data + band.first)
                    .ok());
  }
  EXPECT_EQ(Differences(map, WholeFrame(image, options)), 0);
  EXPECT_GT(EdgePixels(map), 100);
}

TEST(BandStages, RefuseWhatDoesNotFit) {
  const GrayImage image = test::Scene(30, 20);
  const BandDetector detector(image.height, image.width, false, CannyOptions());
  CopiedRows<unsigned char> source(image.data, image.width);
  BandSamples samples;
  // Rows 10 .. 19 need samples of rows 7 .. 22 for their statistics at
  // sigma 1 (reach 3), and of rows 6 .. 23 for their codes.
  ASSERT_TRUE(source.Read(8, 15, samples).ok());
  BandStatistics statistics;
  EXPECT_EQ(detector.Statistics(samples, 10, 10, {}, statistics).code,
            Status::Code::kInvalidArgument);
  BandSummary summary;
  EXPECT_EQ(detector.Summarise(samples, 25, 10, CannyLevels(), summary).code,
            Status::Code::kInvalidArgument);
  ASSERT_TRUE(source.Read(7, 17, samples).ok());
  EXPECT_EQ(detector.Summarise(samples, 10, 10, CannyLevels(), summary).code,
            Status::Code::kInvalidArgument);
  ASSERT_TRUE(source.Read(6, 18, samples).ok());
  CannyLevels levels = LevelsOf(CannyOptions(), 100.0f);
  levels.low = levels.high = -1;  // every interior pixel: a component in both seam rows
  ASSERT_TRUE(detector.Summarise(samples, 10, 10, levels, summary).ok());
  ASSERT_FALSE(summary.strong.empty());
  std::vector<unsigned char> rows(10 * 20);
  std::vector<unsigned char*> table;
  for (int r = 0; r < 10; ++r) table.push_back(rows.data() + r * 20);
  EXPECT_EQ(detector.Write(samples, 10, 10, levels, SeamReach(), table.data()).code,
            Status::Code::kInvalidArgument);
  // Bands that leave a gap, or overlap.
  BandSummary a, b;
  a.first = 0;
  a.rows = 10;
  b.first = 11;
  b.rows = 19;
  std::vector<SeamReach> reach;
  EXPECT_EQ(ResolveSeams({a, b}, 30, reach).code, Status::Code::kInvalidArgument);
  b.first = 10;
  b.rows = 20;
  EXPECT_TRUE(ResolveSeams({a, b}, 30, reach).ok());
  EXPECT_EQ(ResolveSeams({a, b, b}, 30, reach).code, Status::Code::kInvalidArgument);
}

}  // namespace
}  // namespace grayedge
