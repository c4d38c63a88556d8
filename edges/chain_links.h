#pragma once

// The topology of edge chains (grayedge/edge_chains.h): which edge pixels
// neighbour which, and the chains of pixels they make, in their order.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace grayedge {

// A pixel's links: bit k for its neighbour in direction k (right, lower
// right, below, lower left, left, upper left, above, upper right), plus
// flags.
class ChainLinks {
 public:
  // Links of every pixel of a map whose frame holds no edge (rows of
  // `width` bytes, non-zero on edges, kept until the chains are traced);
  // false when memory cannot be had.
  bool Build(const unsigned char* const* map, int height, int width);

  // Chains of pixel indices (row * width + column) of the rows first ..
  // last - 1 whose first pixel lies there, in the order of edge_chains.h:
  // with `loops` false the chains with an end or a junction, with `loops`
  // true the loops free of junctions (Build, then every band's chains
  // without loops, before any band's loops). `ends` as EdgeChains::ends.
  void Trace(int first, int last, bool loops, std::vector<std::uint32_t>& pixels,
             std::vector<std::size_t>& ends);

 private:
  std::uint8_t Mask(std::size_t p) const { return links_[p]; }
  bool Junction(std::size_t p) const { return __builtin_popcount(links_[p]) >= 3; }
  std::size_t Step(std::size_t p, int k) const;
  // The links of p to pixels that are not junctions.
  std::uint8_t LineMask(std::size_t p) const;
  // The neighbour a junction claims (its first that is not a junction), or
  // kNone.
  std::size_t Claim(std::size_t j) const;
  // The junctions that claim pixel p (at most two), in direction order.
  int Claimers(std::size_t p, std::size_t out[2]) const;
  // Appends the line from `start` on, away from `from`; returns its last pixel.
  std::size_t Walk(std::size_t start, std::size_t from, std::vector<std::uint32_t>& pixels) const;
  void Close(std::size_t begin, std::vector<std::uint32_t>& pixels) const;
  bool Linked(std::size_t a, std::size_t b) const;
  static constexpr std::size_t kNone = ~std::size_t{0};

  int height_ = 0, width_ = 0;
  std::unique_ptr<std::uint8_t[]> links_;
  // Set on the pixels of the chains that are not free loops, each by the
  // one band that keeps its chain; read only by the loops' pass.
  std::unique_ptr<std::uint8_t[]> taken_;
  const unsigned char* const* map_ = nullptr;
  std::ptrdiff_t offsets_[8] = {};
};

}  // namespace grayedge
