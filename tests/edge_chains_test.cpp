// Edge chains: their topology on drawn maps, their order, the subpixel
// points on pictures whose edges are known, and their sameness on every
// thread count.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "edges/chain_links.h"
#include "edges/chain_points.h"
#include "grayedge/edge_chains.h"
#include "tests/support/shapes.h"

namespace grayedge {
namespace {

using Pixels = std::vector<std::pair<int, int>>;  // (column, row)

// The chains of a map drawn as text, '#' an edge pixel, in copies side by
// side (a free column between them), the first's top left pixel at
// (column, row) of a frame of at least the drawings and a free frame
// around them; the chains of each pass (those with an end or a junction,
// then the free loops) in the drawing's coordinates (each copy shifted back
// by (drawing width + 1) * copy).
std::array<std::vector<Pixels>, 2> ChainsByPass(const std::vector<std::string>& drawing, int column,
                                                int row, int frameWidth, int frameHeight,
                                                const LinkKernels& kernels, int copies = 1) {
  const int drawingWidth = static_cast<int>(drawing[0].size());
  const int height = std::max(frameHeight, row + static_cast<int>(drawing.size()) + 1);
  const int width = std::max(frameWidth, column + copies * (drawingWidth + 1));
  GrayImage map(height, width);
  for (int copy = 0; copy < copies; ++copy) {
    for (std::size_t y = 0; y < drawing.size(); ++y) {
      for (int x = 0; x < drawingWidth; ++x) {
        if (drawing[y][x] == '#') map.data[row + y][column + copy * (drawingWidth + 1) + x] = 255;
      }
    }
  }
  ChainLinks links;
  EXPECT_TRUE(links.Build(map.data, height, width, kernels));
  std::array<std::vector<Pixels>, 2> chains;
  for (bool loops : {false, true}) {
    std::vector<std::uint32_t> pixels;
    std::vector<std::size_t> ends;
    for (int task = 0; task < links.Tasks(); ++task) links.Trace(task, loops, pixels, ends);
    std::size_t begin = 0;
    for (std::size_t end : ends) {
      Pixels chain;
      const int copy = (static_cast<int>(pixels[begin] % width) - column) / (drawingWidth + 1);
      for (std::size_t i = begin; i < end; ++i) {
        chain.push_back({static_cast<int>(pixels[i] % width) - column - copy * (drawingWidth + 1),
                         static_cast<int>(pixels[i] / width) - row});
      }
      chains[loops].push_back(chain);
      begin = end;
    }
  }
  return chains;
}

std::vector<Pixels> ChainsOf(const std::vector<std::string>& drawing, int column = 1, int row = 1,
                             int frameWidth = 0, int frameHeight = 0,
                             const LinkKernels& kernels = BestLinkKernels()) {
  std::array<std::vector<Pixels>, 2> passes =
      ChainsByPass(drawing, column, row, frameWidth, frameHeight, kernels);
  passes[0].insert(passes[0].end(), passes[1].begin(), passes[1].end());
  return passes[0];
}

struct TopologyCase {
  const char* name;
  std::vector<std::string> drawing;
  std::vector<Pixels> chains;
};

TEST(ChainTopology, DrawnMapsGiveTheDefinedChains) {
  const std::vector<TopologyCase> cases = {
      {"one pixel", {"#"}, {{{0, 0}}}},
      {"two pixels apart", {"#.#"}, {{{0, 0}}, {{2, 0}}}},
      {"line, from its first end", {"####"}, {{{0, 0}, {1, 0}, {2, 0}, {3, 0}}}},
      {"line rising to the right starts at its top",
       {"..#", ".#.", "#.."},
       {{{2, 0}, {1, 1}, {0, 2}}}},
      // The corner of a staircase is one step, not a junction.
      {"staircase", {"##..", ".##.", "..##"},
       {{{0, 0}, {1, 0}, {1, 1}, {2, 1}, {2, 2}, {3, 2}}}},
      {"rising staircase", {"..##", ".##.", "##.."},
       {{{3, 0}, {2, 0}, {2, 1}, {1, 1}, {1, 2}, {0, 2}}}},
      {"corner", {"###", "..#", "..#"}, {{{0, 0}, {1, 0}, {2, 0}, {2, 1}, {2, 2}}}},
      // T: the junction (2, 0) claims its right neighbour; the left branch
      // ends beside it, the stem starts its own chain.
      {"T junction",
       {"#####", "..#..", "..#.."},
       {{{0, 0}, {1, 0}}, {{2, 0}, {3, 0}, {4, 0}}, {{2, 1}, {2, 2}}}},
      // Each junction claims its right neighbour: the left end and the
      // stems, beside junctions but unclaimed, start chains of their own.
      {"comb of two junctions",
       {"#####", ".#.#.", ".#.#."},
       {{{0, 0}},
        {{1, 0}, {2, 0}},
        {{3, 0}, {4, 0}},
        {{1, 1}, {1, 2}},
        {{3, 1}, {3, 2}}}},
      {"X junction",
       {"#...#", ".#.#.", "..#..", ".#.#.", "#...#"},
       {{{0, 0}, {1, 1}},
        {{4, 0}, {3, 1}},
        {{2, 2}, {3, 3}, {4, 4}},
        {{1, 3}, {0, 4}}}},
      {"loop: first pixel repeated at its end",
       {".##.", "#..#", "#..#", ".##."},
       {{{1, 0}, {2, 0}, {3, 1}, {3, 2}, {2, 3}, {1, 3}, {0, 2}, {0, 1}, {1, 0}}}},
      {"square of four", {"##", "##"}, {{{0, 0}, {1, 0}, {1, 1}, {0, 1}, {0, 0}}}},
      // A loop hanging on a tail: the junction claims the loop's lower
      // right pixel and its chain returns to it.
      {"loop below a tail",
       {".#.", ".#.", ".#.", "#.#", ".#."},
       {{{1, 0}, {1, 1}}, {{1, 2}, {2, 3}, {1, 4}, {0, 3}, {1, 2}}}},
      // It claims the tail below it: the loop is a line between two pixels
      // beside the junction.
      {"loop above a tail",
       {".#.", "#.#", ".#.", ".#.", ".#."},
       {{{0, 1}, {1, 0}, {2, 1}}, {{1, 2}, {1, 3}, {1, 4}}}},
  };
  for (const TopologyCase& c : cases) {
    EXPECT_EQ(ChainsOf(c.drawing), c.chains) << c.name;
    // Rows are linked a vector of pixels at a time, on every target, and
    // in tasks of rows: the same chains wherever a drawing lies, across
    // the vectors' and the tasks' seams.
    for (const LinkKernels* kernels : RunnableLinkKernels()) {
      for (int column : {1, 6, 13, 29, 31, 60, 62, 63, 64, 126, 127}) {
        for (int row : {1, 13, 15, 16}) {
          EXPECT_EQ(ChainsOf(c.drawing, column, row, 150, 40, *kernels), c.chains)
              << c.name << " at " << column << ", " << row << ", target " << kernels->target;
        }
      }
      // Rows full of edges (copies side by side) are linked whole: each
      // copy has its own chains, each pass's in the order of their first
      // pixels (row, then column).
      const int copies = 140 / static_cast<int>(c.drawing[0].size() + 1);
      const std::array<std::vector<Pixels>, 2> one = ChainsByPass(c.drawing, 1, 15, 0, 0, *kernels);
      std::array<std::vector<std::pair<std::pair<int, int>, Pixels>>, 2> expected;
      for (int pass = 0; pass < 2; ++pass) {
        for (int copy = 0; copy < copies; ++copy) {
          for (const Pixels& chain : one[pass]) {
            const int shift = copy * static_cast<int>(c.drawing[0].size() + 1);
            expected[pass].push_back({{chain[0].second, chain[0].first + shift}, chain});
          }
        }
        std::stable_sort(expected[pass].begin(), expected[pass].end(),
                         [](const auto& a, const auto& b) { return a.first < b.first; });
      }
      const std::array<std::vector<Pixels>, 2> many =
          ChainsByPass(c.drawing, 1, 15, 0, 0, *kernels, copies);
      for (int pass = 0; pass < 2; ++pass) {
        ASSERT_EQ(many[pass].size(), expected[pass].size()) << c.name << ", pass " << pass;
        for (std::size_t k = 0; k < many[pass].size(); ++k) {
          EXPECT_EQ(many[pass][k], expected[pass][k].second)
              << c.name << ", " << copies << " copies, pass " << pass << ", chain " << k;
        }
      }
    }
  }
}

// Every edge pixel in exactly one chain, neighbours next to each other.
void ExpectPartition(const GrayImage& map, const EdgeChains& chains) {
  std::vector<int> seen(static_cast<std::size_t>(map.height) * map.width, 0);
  for (std::size_t k = 0; k < chains.Count(); ++k) {
    const std::size_t begin = chains.Begin(k), end = chains.ends[k] - (chains.Closed(k) ? 1 : 0);
    for (std::size_t i = begin; i < end; ++i) {
      const ChainPoint& p = chains.points[i];
      ASSERT_NE(map.data[p.row][p.column], 0) << "chain " << k;
      ++seen[static_cast<std::size_t>(p.row) * map.width + p.column];
      if (i + 1 < chains.ends[k]) {
        const ChainPoint& q = chains.points[i + 1];
        ASSERT_LE(std::max(std::abs(p.row - q.row), std::abs(p.column - q.column)), 1);
      }
    }
  }
  for (int y = 0; y < map.height; ++y) {
    for (int x = 0; x < map.width; ++x) {
      ASSERT_EQ(seen[static_cast<std::size_t>(y) * map.width + x], map.data[y][x] ? 1 : 0)
          << "pixel " << x << ", " << y;
    }
  }
}

TEST(EdgeChains, EveryEdgePixelIsOnePointNearItsPixel) {
  CannyOptions options;
  GrayImage map;
  EdgeChains chains;
  const GrayImage scene = test::Scene(240, 320, 3);
  ASSERT_TRUE(TraceChains(scene, options, chains, {&map, false}));
  ExpectPartition(map, chains);
  std::size_t edgePixels = 0, closed = 0;
  for (int y = 0; y < map.height; ++y) {
    for (int x = 0; x < map.width; ++x) edgePixels += map.data[y][x] != 0;
  }
  for (std::size_t k = 0; k < chains.Count(); ++k) closed += chains.Closed(k);
  EXPECT_EQ(chains.points.size(), edgePixels + closed);
  for (const ChainPoint& p : chains.points) {
    ASSERT_LE(std::hypot(p.x - p.column, p.y - p.row), 0.75);
  }
}

}  // namespace
}  // namespace grayedge

namespace grayedge {
namespace {

// Anti-aliased pictures: each sample 50 + 150 c rounded, c the share of the
// pixel's square inside the shape (a disk's by 16 x 16 subsamples).
unsigned char Shade(double inside) { return static_cast<unsigned char>(std::lround(50 + 150 * inside)); }

GrayImage SteppedAt(int height, int width, double edge) {
  GrayImage image(height, width);
  for (int x = 0; x < width; ++x) {
    const double inside = std::clamp(x + 0.5 - edge, 0.0, 1.0);
    for (int y = 0; y < height; ++y) image.data[y][x] = Shade(inside);
  }
  return image;
}

GrayImage DiskAt(int height, int width, double cx, double cy, double radius) {
  GrayImage image(height, width);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      int in = 0;
      for (int i = 0; i < 16; ++i) {
        for (int j = 0; j < 16; ++j) {
          const double px = x - 0.5 + (j + 0.5) / 16, py = y - 0.5 + (i + 0.5) / 16;
          in += (px - cx) * (px - cx) + (py - cy) * (py - cy) <= radius * radius;
        }
      }
      image.data[y][x] = Shade(in / 256.0);
    }
  }
  return image;
}

TEST(ChainPoints, StraightStepsLieAtTheirSubpixelPositions) {
  for (double edge : {20.0, 20.1, 20.25, 20.5, 20.75, 20.9}) {
    EdgeChains chains;
    ASSERT_TRUE(TraceChains(SteppedAt(40, 44, edge), CannyOptions(), chains));
    ASSERT_EQ(chains.Count(), 1u) << edge;
    for (const ChainPoint& p : chains.points) {
      // Rows whose 7 x 7 window lies inside the image.
      if (p.row < 3 || p.row > 36) continue;
      EXPECT_NEAR(p.x, edge, 0.05) << edge;
      EXPECT_EQ(p.y, p.row);
    }
  }
}

TEST(ChainPoints, DiskPointsLieOnTheCircle) {
  const double cx = 100.37, cy = 90.61, radius = 40.3;
  EdgeChains chains;
  ASSERT_TRUE(TraceChains(DiskAt(180, 200, cx, cy, radius), CannyOptions(), chains));
  ASSERT_EQ(chains.Count(), 1u);
  EXPECT_TRUE(chains.Closed(0));
  double sum = 0, worst = 0, pixelSum = 0;
  for (const ChainPoint& p : chains.points) {
    const double off = std::fabs(std::hypot(p.x - cx, p.y - cy) - radius);
    sum += off;
    worst = std::max(worst, off);
    pixelSum += std::fabs(std::hypot(p.column - cx, p.row - cy) - radius);
  }
  const double n = static_cast<double>(chains.points.size());
  EXPECT_LE(sum / n, 0.05);
  EXPECT_LE(worst, 0.2);
  EXPECT_GT(pixelSum / n, 0.25);  // what the pixels alone give
}

TEST(ChainPoints, MagnitudesAndAnglesFollowTheThresholds) {
  // The disk is bright inside: its gradient points at the centre.
  const double cx = 50.3, cy = 45.6;
  const GrayImage disk = DiskAt(90, 100, cx, cy, 25.2);
  CannyOptions options;
  EdgeChains relative, absolute;
  ASSERT_TRUE(TraceChains(disk, options, relative, {nullptr, true}));
  options.thresholds = ThresholdMode::kAbsolute;
  options.low = 20;
  options.high = 40;
  CannyLevels levels;
  options.levels = &levels;
  ASSERT_TRUE(TraceChains(disk, options, absolute, {nullptr, true}));
  ASSERT_GT(absolute.points.size(), 100u);
  for (const ChainPoint& p : absolute.points) {
    EXPECT_GT(p.magnitude, 20.0f);
    EXPECT_LE(p.magnitude, levels.largestMagnitude);
    const double inwards = std::atan2(cy - p.y, cx - p.x);
    EXPECT_LT(std::fabs(std::remainder(p.angle - inwards, 2 * M_PI)), 0.1);
  }
  for (const ChainPoint& p : relative.points) EXPECT_LE(p.magnitude, 1.0f);
}

TEST(ChainPoints, AnglesAreThoseOfTheRecomputedResponses) {
  // Eight points at a time inside, one by one near the border: each the
  // angle of its own pixel's responses.
  const GrayImage scene = test::Scene(64, 90, 7);
  CannyOptions options;
  options.sigma = 1.5f;
  EdgeChains chains;
  ASSERT_TRUE(TraceChains(scene, options, chains, {nullptr, true}));
  const PixelResponses responses(options.sigma, false, scene.height, scene.width);
  ASSERT_GT(chains.points.size(), 100u);
  for (const ChainPoint& p : chains.points) {
    float gx, gy;
    responses.At(scene.data, p.row, p.column, gx, gy);
    ASSERT_EQ(p.angle, PortableAtan2(gy, -static_cast<double>(gx))) << p.column << ", " << p.row;
  }
}

TEST(ChainPoints, PortableAtan2AgreesWithTheLibrary) {
  for (double y : {0.0, 1e-300, 0.3, 1.0, 2.5, -0.7, -4.0, 1e6}) {
    for (double x : {0.0, 1e-300, 0.2, 1.0, 3.0, -0.5, -1.0, -1e6}) {
      EXPECT_NEAR(PortableAtan2(y, x), std::atan2(y, x), 4e-16 * M_PI) << y << ", " << x;
    }
  }
}

TEST(ChainPoints, VectorAnglesAreThoseOfPortableAtan2) {
  // Every quadrant, the axes, zeros of either sign, both ratios near 1, and
  // a few responses as large as 16-bit samples give.
  std::vector<float> gx, gy;
  const float values[] = {0.0f, -0.0f, 1e-30f, 0.3f, 1.0f, 1.0000001f, 2.5f, -0.7f, -1.0f,
                          -4.0f, 3e5f, -7e6f};
  for (float x : values) {
    for (float y : values) {
      gx.push_back(x);
      gy.push_back(y);
    }
  }
  for (const AngleKernels* kernels : RunnableAngleKernels()) {
    // Every count up to the whole, so that each lane meets each value and
    // the scalar rest runs too.
    for (std::size_t count : {gx.size(), gx.size() - 1, std::size_t{3}}) {
      std::vector<double> angle(count);
      kernels->angles(gx.data(), gy.data(), count, angle.data());
      for (std::size_t i = 0; i < count; ++i) {
        const double expected = PortableAtan2(gy[i], -static_cast<double>(gx[i]));
        ASSERT_EQ(std::memcmp(&angle[i], &expected, sizeof expected), 0)
            << kernels->target << ": " << gx[i] << ", " << gy[i];
      }
    }
  }
}

TEST(EdgeChains, TheSameOnEveryThreadCountAcrossBandSeams) {
  // Tall enough for bands of many sizes; the scene's edges cross their seams.
  const GrayImage scene = test::Scene(700, 180, 5);
  EdgeChains one;
  CannyOptions options;
  options.threads = 1;
  ASSERT_TRUE(TraceChains(scene, options, one, {nullptr, true}));
  ASSERT_GT(one.Count(), 20u);
  for (int threads : {0, 2, 3, 7}) {
    options.threads = threads;
    EdgeChains many;
    ASSERT_TRUE(TraceChains(scene, options, many, {nullptr, true}));
    ASSERT_EQ(many.ends, one.ends) << threads;
    for (std::size_t i = 0; i < one.points.size(); ++i) {
      const ChainPoint &a = one.points[i], &b = many.points[i];
      ASSERT_TRUE(a.x == b.x && a.y == b.y && a.magnitude == b.magnitude && a.angle == b.angle &&
                  a.column == b.column && a.row == b.row)
          << threads << ": point " << i;
    }
  }
}

TEST(EdgeChains, ALoopOfFramesGivesEveryFrameItsOwnChains) {
  // The memory of a call is kept for the next: what one frame leaves in it
  // (of another size, many calls before) must not change another's chains.
  const GrayImage frames[2] = {test::Scene(40, 56, 2), test::Scene(72, 90, 4)};
  EdgeChains first[2];
  for (int f = 0; f < 2; ++f) ASSERT_TRUE(TraceChains(frames[f], CannyOptions(), first[f]));
  ASSERT_GT(first[0].Count(), 0u);
  EdgeChains chains;
  // The first frame again after 255 and 256 calls of the second.
  for (int call = 0; call < 520; ++call) {
    const int f = call == 0 || call == 256 || call == 513 ? 0 : 1;
    ASSERT_TRUE(TraceChains(frames[f], CannyOptions(), chains));
    ASSERT_EQ(chains.ends, first[f].ends) << "call " << call;
    for (std::size_t i = 0; i < chains.points.size(); ++i) {
      ASSERT_TRUE(chains.points[i].column == first[f].points[i].column &&
                  chains.points[i].row == first[f].points[i].row)
          << "call " << call << ", point " << i;
    }
  }
}

// FNV-1a of the bits of every point and end: the same on every target
// (the aarch64 runs under qemu check theirs against this one).
std::uint64_t Fingerprint(const EdgeChains& chains) {
  std::uint64_t hash = 14695981039346656037ull;
  const auto add = [&](const void* data, std::size_t size) {
    for (std::size_t i = 0; i < size; ++i) {
      hash = (hash ^ static_cast<const unsigned char*>(data)[i]) * 1099511628211ull;
    }
  };
  for (const ChainPoint& p : chains.points) {
    add(&p.x, sizeof p.x);
    add(&p.y, sizeof p.y);
    add(&p.magnitude, sizeof p.magnitude);
    add(&p.angle, sizeof p.angle);
  }
  for (std::size_t end : chains.ends) {
    const std::uint64_t e = end;
    add(&e, sizeof e);
  }
  return hash;
}

TEST(EdgeChains, TheSameBitsOnEveryTarget) {
  struct Case {
    float sigma;
    bool searched;
    std::uint64_t fingerprint;
  };
  for (const Case& c : {Case{1.0f, false, 10582248167935669827ull},
                       Case{2.0f, true, 8000365682041371066ull}}) {
    CannyOptions options;
    options.sigma = c.sigma;
    options.searched = c.searched;
    EdgeChains chains;
    ASSERT_TRUE(TraceChains(test::Scene(120, 160, 9), options, chains, {nullptr, true}));
    EXPECT_EQ(Fingerprint(chains), c.fingerprint) << c.sigma;
  }
}

TEST(EdgeChains, SixteenBitSamplesAndEmptyImages) {
  const GrayImage scene = test::Scene(60, 80, 2);
  EdgeChains narrow, wide;
  GrayImage map8, map16;
  ASSERT_TRUE(TraceChains(scene, CannyOptions(), narrow, {&map8, false}));
  ASSERT_TRUE(TraceChains(test::Widened(scene, 65535), CannyOptions(), wide, {&map16, false}));
  ExpectPartition(map16, wide);
  EXPECT_GT(wide.Count(), 0u);
  EdgeChains none;
  ASSERT_TRUE(TraceChains(GrayImage(), CannyOptions(), none));
  EXPECT_EQ(none.Count(), 0u);
  ASSERT_TRUE(TraceChains(GrayImage(2, 9), CannyOptions(), none));
  EXPECT_EQ(none.Count(), 0u);
  EXPECT_EQ(none.width, 9);
  CannyOptions bad;
  bad.threads = -1;
  EXPECT_EQ(TraceChains(scene, bad, none).code, Status::Code::kInvalidArgument);
}

}  // namespace
}  // namespace grayedge

namespace grayedge {
namespace {

// The points computed again from the samples are those of the detection's
// planes, to the bit, in every threshold mode and border mode, near the
// frame and across the rows of many tasks.
TEST(ChainPoints, ResponsesGiveThePlanesPoints) {
  struct Case {
    const char* name;
    void (*set)(CannyOptions&);
  };
  const Case cases[] = {
      {"relative", [](CannyOptions&) {}},
      {"absolute",
       [](CannyOptions& o) {
         o.thresholds = ThresholdMode::kAbsolute;
         o.high = 40;
         o.low = 20;
       }},
      {"quantile",
       [](CannyOptions& o) {
         o.thresholds = ThresholdMode::kQuantile;
         o.high = 0.9f;
         o.low = 0.8f;
       }},
      {"otsu", [](CannyOptions& o) { o.thresholds = ThresholdMode::kOtsu; }},
      {"maxMagnitude", [](CannyOptions& o) { o.maxMagnitude = 300; }},
      {"otsu inside a mask",
       [](CannyOptions& o) {
         // The normaliser is the largest magnitude inside.
         static const GrayImage mask = [] {
           GrayImage m(90, 120);
           for (int y = 20; y < 70; ++y) {
             for (int x = 10; x < 80; ++x) m.data[y][x] = 1;
           }
           return m;
         }();
         o.thresholds = ThresholdMode::kOtsu;
         o.mask = mask.data;
       }},
      {"reflect", [](CannyOptions& o) { o.border = BorderMode::kReflect; }},
      {"replicate, sigma 1.5",
       [](CannyOptions& o) {
         o.border = BorderMode::kReplicate;
         o.sigma = 1.5f;
       }},
      {"searched, sigma 2",
       [](CannyOptions& o) {
         o.searched = true;
         o.sigma = 2.0f;
       }},
  };
  const GrayImage scene = test::Scene(90, 120, 4);
  const GrayImage16 wide = test::Widened(scene, 65535);
  const auto same = [](const EdgeChains& a, const EdgeChains& b) {
    if (a.ends != b.ends || a.points.size() != b.points.size()) return false;
    for (std::size_t i = 0; i < a.points.size(); ++i) {
      const ChainPoint &p = a.points[i], &q = b.points[i];
      if (p.x != q.x || p.y != q.y || p.magnitude != q.magnitude || p.column != q.column ||
          p.row != q.row) {
        return false;
      }
    }
    return true;
  };
  for (const Case& c : cases) {
    CannyOptions options;
    c.set(options);
    EdgeChains responses, planes, responses16, planes16;
    SetChainRoute(ChainRoute::kResponses);
    ASSERT_TRUE(TraceChains(scene, options, responses));
    ASSERT_TRUE(TraceChains(wide, options, responses16));
    SetChainRoute(ChainRoute::kPlanes);
    ASSERT_TRUE(TraceChains(scene, options, planes));
    ASSERT_TRUE(TraceChains(wide, options, planes16));
    SetChainRoute(ChainRoute::kChosen);
    EXPECT_GT(planes.points.size(), 100u) << c.name;
    EXPECT_TRUE(same(responses, planes)) << c.name;
    EXPECT_TRUE(same(responses16, planes16)) << c.name;
  }
}

}  // namespace
}  // namespace grayedge
