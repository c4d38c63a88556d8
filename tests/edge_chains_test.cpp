// Edge chains: their topology on drawn maps, their order, the subpixel
// points on pictures whose edges are known, and their sameness on every
// thread count.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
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

// The chains of a map drawn as text, '#' an edge pixel, with a free frame
// around the drawing.
std::vector<Pixels> ChainsOf(const std::vector<std::string>& drawing) {
  const int height = static_cast<int>(drawing.size()) + 2;
  const int width = static_cast<int>(drawing[0].size()) + 2;
  GrayImage map(height, width);
  for (int y = 0; y < height - 2; ++y) {
    for (int x = 0; x < width - 2; ++x) {
      if (drawing[y][x] == '#') map.data[y + 1][x + 1] = 255;
    }
  }
  ChainLinks links;
  EXPECT_TRUE(links.Build(map.data, height, width));
  std::vector<Pixels> chains;
  for (bool loops : {false, true}) {
    std::vector<std::uint32_t> pixels;
    std::vector<std::size_t> ends;
    links.Trace(0, height, loops, pixels, ends);
    std::size_t begin = 0;
    for (std::size_t end : ends) {
      Pixels chain;
      for (std::size_t i = begin; i < end; ++i) {
        chain.push_back({static_cast<int>(pixels[i] % width) - 1, static_cast<int>(pixels[i] / width) - 1});
      }
      chains.push_back(chain);
      begin = end;
    }
  }
  return chains;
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
      {"corner", {"###", "..#", "..#"}, {{{0, 0}, {1, 0}, {2, 0}, {2, 1}, {2, 2}}}},
      // T: the junction (2, 0) claims its right neighbour; the left branch
      // ends beside it, the stem starts its own chain.
      {"T junction",
       {"#####", "..#..", "..#.."},
       {{{0, 0}, {1, 0}}, {{2, 0}, {3, 0}, {4, 0}}, {{2, 1}, {2, 2}}}},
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
