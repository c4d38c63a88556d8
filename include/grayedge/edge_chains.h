#pragma once

// Edge chains: the pixels of a Canny map linked into ordered lines, each
// point moved to the subpixel position of its edge. The same chains, to the
// bit, for every thread count and instruction set.
//
// Links. Two edge pixels are neighbours when they share a side, or a corner
// while neither of the two pixels beside both is an edge pixel (so that the
// corner of a staircase is one step, not a triangle). A pixel with one
// neighbour is an end, with three or more a junction.
//
// Chains. Every edge pixel lies in exactly one chain, an ordered list of
// neighbouring pixels:
//  - the pixels that are not junctions form lines (each with two ends; a
//    pixel whose neighbours are all junctions is a line of one) and
//    loops. A junction claims the first of its neighbours that is not a
//    junction, in the order right, lower right, below, lower left, left,
//    upper left, above, upper right; a line then begins (or ends) with the
//    junction that claims its end pixel, so a chain stops at a junction and
//    each branch has its own chain. A junction that claims nothing (all its
//    neighbours are junctions) is a chain of one pixel, as is a pixel with
//    no neighbour;
//  - a line runs from whichever of its two outermost pixels comes first in
//    row-major order (row, then column) to the other;
//  - a loop of pixels none of which is a junction starts at its first pixel
//    in row-major order and goes first to its neighbour in the order right,
//    lower right, below, lower left;
//  - a chain of three or more pixels whose last pixel neighbours its first
//    is closed: its first point is repeated at its end (loops, and lines
//    that leave a junction and come back to it).
// Order: first the chains that are not loops free of junctions, by their
// first pixel in row-major order; then those loops, by their first pixel.
//
// Points. The point of pixel (column, row) lies on the line through the
// pixel and its two suppression neighbours A and B (the direction class's:
// Vertical above and below, Diagonal45 upper right and lower left,
// Horizontal left and right, Diagonal135 upper left and lower right), at
// the vertex of the parabola through the magnitudes a, m and b of A, the
// pixel and B (in the thresholds' unit): with d = (a - 2m) + b and
// u = (a - b) / (2d), each step in double, u = 0 when d is not below 0, and
// u clamped to -0.5 .. 0.5, the point is (column, row) + u (B - pixel); a
// diagonal point thus moves at most 0.71 pixels. The centre of pixel
// (column, row) is at (x, y) = (column, row).

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <utility>
#include <vector>

#include "grayedge/canny_options.h"
#include "grayedge/gray_image.h"
#include "grayedge/gray_image16.h"
#include "grayedge/status.h"

namespace grayedge {

// Members are left unset by default (TraceChains writes every point, from
// many threads); ChainPoint{} is all 0.
struct ChainPoint {
  double x, y;  // the subpixel position
  // The pixel's magnitude as the thresholds compare it: divided by the
  // normaliser for relative thresholds, the magnitude itself for absolute
  // and quantile ones.
  float magnitude;
  // The gradient's direction, from dark to bright, in radians, -pi .. pi:
  // atan2(dI/dy, dI/dx) with x to the right and y down (0 points right,
  // pi/2 down), from the detector's own responses at the pixel (computed
  // with the angles only; else 0).
  double angle;
  int column, row;  // the pixel
};

namespace detail {
// Memory for many points: large blocks in huge pages where the system has
// them (fewer page faults for the threads that first write them).
void* AllocateLarge(std::size_t bytes);
void FreeLarge(void* block) noexcept;
}  // namespace detail

// A vector's allocator that leaves new elements of a trivial type as they
// come from memory (resize then maps no page the writers will not touch).
template <typename T>
struct UninitialisedAllocator {
  using value_type = T;
  template <typename U>
  struct rebind {
    using other = UninitialisedAllocator<U>;
  };
  UninitialisedAllocator() = default;
  template <typename U>
  UninitialisedAllocator(const UninitialisedAllocator<U>&) noexcept {}
  T* allocate(std::size_t n) {
    if (n > static_cast<std::size_t>(-1) / sizeof(T)) throw std::bad_alloc();
    return static_cast<T*>(detail::AllocateLarge(n * sizeof(T)));
  }
  void deallocate(T* p, std::size_t) noexcept { detail::FreeLarge(p); }
  template <typename U>
  bool operator==(const UninitialisedAllocator<U>&) const noexcept {
    return true;
  }
  template <typename U>
  bool operator!=(const UninitialisedAllocator<U>&) const noexcept {
    return false;
  }
  template <typename U>
  void construct(U* p) noexcept {
    ::new (static_cast<void*>(p)) U;
  }
  template <typename U, typename... Args>
  void construct(U* p, Args&&... args) {
    ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
  }
};

using ChainPoints = std::vector<ChainPoint, UninitialisedAllocator<ChainPoint>>;

struct EdgeChains {
  int height = 0, width = 0;
  // Every chain's points, one chain after another.
  ChainPoints points;
  // Chain k holds points[Begin(k)] .. points[ends[k] - 1].
  std::vector<std::size_t> ends;

  std::size_t Count() const { return ends.size(); }
  std::size_t Begin(std::size_t k) const { return k ? ends[k - 1] : 0; }
  std::size_t Length(std::size_t k) const { return ends[k] - Begin(k); }
  // Whether the chain's first point is repeated at its end.
  bool Closed(std::size_t k) const;
};

struct ChainOptions {
  // When set, receives the edge map (as DetectEdges makes it).
  GrayImage* map = nullptr;
  // The gradient angle of every point, from the responses the points are
  // computed from (up to about two thirds of a map's time more).
  bool angles = false;
};

// The edge map of `image` as DetectEdges makes it with `options`, and its
// chains. The image is not changed. Fails as DetectEdges fails, and with
// kNoMemory when the chains' memory cannot be had; `chains` and the map are
// then left as they were. `chains` keeps its vectors' memory: a loop of
// frames that passes the same one writes into memory already mapped.
Status TraceChains(const GrayImage& image, const CannyOptions& options, EdgeChains& chains,
                   const ChainOptions& chainOptions = {});
Status TraceChains(const GrayImage16& image, const CannyOptions& options, EdgeChains& chains,
                   const ChainOptions& chainOptions = {});

}  // namespace grayedge
