#pragma once

// The topology of edge chains (grayedge/edge_chains.h): which edge pixels
// neighbour which, and the chains of pixels they make, in their order.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "edges/working_plane.h"
#include "grayedge/edge_chains.h"

namespace grayedge {

constexpr std::array<std::uint8_t, 256> LinkCounts() {
  std::array<std::uint8_t, 256> count{};
  for (int m = 1; m < 256; ++m) count[m] = static_cast<std::uint8_t>((m & 1) + count[m >> 1]);
  return count;
}
inline constexpr std::array<std::uint8_t, 256> kLinkCounts = LinkCounts();

// The links of a pixel from the edges among its eight neighbours (bit k for
// direction k, as ChainLinks holds them): a corner counts only where
// neither pixel beside both is an edge.
constexpr std::array<std::uint8_t, 256> LinkedNeighbours() {
  std::array<std::uint8_t, 256> linked{};
  for (unsigned near = 0; near < 256; ++near) {
    unsigned mask = near & 0x55u;
    for (int k = 1; k < 8; k += 2) {
      const unsigned sides = (1u << (k - 1)) | (1u << ((k + 1) & 7));
      if ((near >> k & 1u) && !(near & sides)) mask |= 1u << k;
    }
    linked[near] = static_cast<std::uint8_t>(mask);
  }
  return linked;
}
inline constexpr std::array<std::uint8_t, 256> kLinkedNeighbours = LinkedNeighbours();

// One row of links at a time, for each Highway target (edges/chain_links_hwy.cpp),
// on rows of `width` pixels whose first and last hold no edge:
//  - links: the links of the edge pixels of row `here` from the map's rows
//    (non-zero on edges) into links[x] (other pixels' bytes may be written
//    too), 1 for a junction, else 0, into junction[x] for every x, and,
//    unless `edges` is null, the edge pixels in order as row + x into
//    edges (room for `width`; values past the last may be written too);
//    returns how many were listed;
//  - lines: for the edge pixels of row `here`, their links to pixels that
//    are not junctions, from the links and the junction bytes of three rows.
struct LinkKernels {
  std::int64_t target;
  std::size_t (*links)(const std::uint8_t* above, const std::uint8_t* here,
                       const std::uint8_t* below, std::size_t width, std::uint8_t* links,
                       std::uint8_t* junction, std::uint32_t row, std::uint32_t* edges);
  void (*lines)(const std::uint8_t* here, const std::uint8_t* links, const std::uint8_t* above,
                const std::uint8_t* junction, const std::uint8_t* below, std::size_t width,
                std::uint8_t* lines);
};
const LinkKernels& BestLinkKernels();
// Every compiled set this processor runs, best first, the portable one last.
std::vector<const LinkKernels*> RunnableLinkKernels();

// A pixel's links: bit k for its neighbour in direction k (right, lower
// right, below, lower left, left, upper left, above, upper right). Kept
// from call to call, so that a loop of frames maps its memory once.
class ChainLinks {
 public:
  // Pixel indices (row * width + column); growing leaves new ones unset.
  using PixelList = std::vector<std::uint32_t, UninitialisedAllocator<std::uint32_t>>;

  // The links of the edge pixels of a map whose frame holds no edge (rows
  // of `width` bytes, non-zero on edges); false when memory cannot be had.
  bool Build(const unsigned char* const* map, int height, int width,
             const LinkKernels& kernels = BestLinkKernels());

  // The rows are taken in tasks of kTaskRows.
  static constexpr int kTaskRows = 16;
  int Tasks() const { return static_cast<int>(edges_.size()); }
  // The edge pixels of a task's rows, in row-major order.
  const PixelList& Edges(int task) const {
    return edges_[static_cast<std::size_t>(task)];
  }

  // The chains of pixel indices (row * width + column) whose first pixel
  // lies in the task's rows, in the order of edge_chains.h: with `loops`
  // false the chains with an end or a junction, with `loops` true the
  // loops free of junctions (every task's chains without loops must be
  // traced before any task's loops: the first pass also finds the pixels
  // the second starts from). `ends` as EdgeChains::ends.
  void Trace(int task, bool loops, std::vector<std::uint32_t>& pixels,
             std::vector<std::size_t>& ends);

 private:
  std::uint8_t Mask(std::size_t p) const { return links_[p]; }
  bool Junction(std::size_t p) const { return Degree(links_[p]) >= 3; }
  // The number of bits set, from a table (the baseline target has no
  // popcount instruction).
  static int Degree(unsigned mask) { return kLinkCounts[mask & 0xFFu]; }
  std::size_t Step(std::size_t p, int k) const {
    return static_cast<std::size_t>(static_cast<std::ptrdiff_t>(p) + offsets_[k]);
  }
  // The links of p to pixels that are not junctions.
  std::uint8_t LineMask(std::size_t p) const { return lines_[p]; }
  // The neighbour a junction claims (its first that is not a junction), or
  // kNone.
  std::size_t Claim(std::size_t j) const;
  // The junctions that claim pixel p (at most two), in direction order.
  int Claimers(std::size_t p, std::size_t out[2]) const;
  // Appends the line from `start` on (an end of a line, or the pixel a
  // junction claims) to its other end; returns that last pixel.
  std::size_t Walk(std::size_t start, std::vector<std::uint32_t>& pixels) const;
  void Close(std::size_t begin, std::vector<std::uint32_t>& pixels) const;
  bool Linked(std::size_t a, std::size_t b) const;
  static constexpr std::size_t kNone = ~std::size_t{0};

  int height_ = 0, width_ = 0;
  // Read at edge pixels only (links_ is written eight pixels at a time,
  // lines_ at edge pixels, taken_ as below).
  PlaneBlock linksBlock_, linesBlock_, takenBlock_;
  std::uint8_t* links_ = nullptr;
  std::uint8_t* lines_ = nullptr;  // the links to pixels that are not junctions
  // Marked on the pixels of the chains that are not free loops, each by
  // the one task that keeps its chain.
  std::uint8_t* taken_ = nullptr;
  // This call's mark in taken_ (1 .. 255), and how many bytes of taken_
  // hold marks below it.
  std::uint8_t mark_ = 0;
  std::size_t cleared_ = 0;
  // The edge pixels of each task's rows, in row-major order.
  std::vector<PixelList> edges_;
  // The pixels of each task's rows that may start a loop free of
  // junctions, found by the first pass, in row-major order.
  std::vector<PixelList> loopStarts_;
  std::ptrdiff_t offsets_[8] = {};
};

}  // namespace grayedge
