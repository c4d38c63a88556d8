// The rows of edge chains' links (edges/chain_links.h), a vector of pixels
// at a time, for every Highway target. Each lane is one pixel's byte and
// every shift stays within its lane, so the bytes are the same on every
// target.

#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "edges/chain_links_hwy.cpp"
#include <hwy/foreach_target.h>  // IWYU pragma: keep

#include <hwy/highway.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "common/vector_targets.h"
#include "edges/chain_links.h"

HWY_BEFORE_NAMESPACE();
namespace grayedge {
namespace HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

// The eight neighbours' bits (1 or 0 a lane) gathered in direction order:
// bit k of each lane for the neighbour in direction k (right, lower right,
// below, lower left, left, upper left, above, upper right).
template <class D, class Bit>
HWY_INLINE hn::Vec<D> Near(D d, const Bit& bit, const std::uint8_t* above, const std::uint8_t* here,
                           const std::uint8_t* below) {
  auto near = bit(hn::LoadU(d, here + 1));
  near = hn::Or(near, hn::ShiftLeft<1>(bit(hn::LoadU(d, below + 1))));
  near = hn::Or(near, hn::ShiftLeft<2>(bit(hn::LoadU(d, below))));
  near = hn::Or(near, hn::ShiftLeft<3>(bit(hn::LoadU(d, below - 1))));
  near = hn::Or(near, hn::ShiftLeft<4>(bit(hn::LoadU(d, here - 1))));
  near = hn::Or(near, hn::ShiftLeft<5>(bit(hn::LoadU(d, above - 1))));
  near = hn::Or(near, hn::ShiftLeft<6>(bit(hn::LoadU(d, above))));
  return hn::Or(near, hn::ShiftLeft<7>(bit(hn::LoadU(d, above + 1))));
}

// The indices of a vector's edges (row + x, in order) into out; returns how
// many. From the mask's bits, not a compress: Highway's compress asserts in
// debug builds through libhwy, which the library does not link.
template <class D>
HWY_INLINE std::size_t ListEdges(D d, const std::uint8_t* here, std::uint32_t first,
                                 std::uint32_t* out) {
  std::uint8_t bits[HWY_MAX_BYTES / 8 + 8] = {};
  const std::size_t bytes =
      hn::StoreMaskBits(d, hn::Ne(hn::LoadU(d, here), hn::Zero(d)), bits);
  std::size_t count = 0;
  for (std::size_t b = 0; b < bytes; b += 8) {
    // Lane i is bit i % 8 of byte i / 8: a little-endian word holds 64 lanes.
    std::uint64_t word = 0;
    std::memcpy(&word, bits + b, std::min<std::size_t>(8, bytes - b));
    while (word) {
      out[count++] = first + static_cast<std::uint32_t>(b * 8 + __builtin_ctzll(word));
      word &= word - 1;
    }
  }
  return count;
}

std::size_t LinkRow(const std::uint8_t* above, const std::uint8_t* here, const std::uint8_t* below,
                    std::size_t width, std::uint8_t* links, std::uint8_t* junction,
                    std::uint32_t row, std::uint32_t* edges) {
  const hn::ScalableTag<std::uint8_t> d;
  const std::size_t n = hn::Lanes(d);
  std::size_t count = 0;
  const auto zero = hn::Zero(d), one = hn::Set(d, 1);
  const auto sidesMask = hn::Set(d, 0x55), corners = hn::Set(d, 0xAA);
  const auto belowTop = hn::Set(d, 0x7F), two = hn::Set(d, 2);
  const auto edge = [&](hn::Vec<decltype(d)> v) { return hn::IfThenElseZero(hn::Ne(v, zero), one); };
  junction[0] = 0;
  std::size_t x = 1;
  for (; x + n + 1 <= width; x += n) {
    const auto centre = hn::LoadU(d, here + x);
    const auto isEdge = hn::Ne(centre, zero);
    if (hn::AllFalse(d, isEdge)) {
      hn::StoreU(zero, d, junction + x);
      continue;
    }
    const auto near = Near(d, edge, above + x, here + x, below + x);
    const auto sides = hn::And(near, sidesMask);
    // A corner k is blocked by the sides k - 1 and k + 1 (k = 7 by 6 and 0).
    const auto blocked = hn::Or(hn::Or(hn::ShiftLeft<1>(sides), hn::And(hn::ShiftRight<1>(sides), belowTop)),
                                hn::ShiftLeft<7>(sides));
    const auto linked = hn::Or(sides, hn::AndNot(blocked, hn::And(near, corners)));
    hn::StoreU(linked, d, links + x);
    const auto joins = hn::And(isEdge, hn::Gt(hn::PopulationCount(linked), two));
    hn::StoreU(hn::IfThenElseZero(joins, one), d, junction + x);
    if (edges) {
      count += ListEdges(d, here + x, row + static_cast<std::uint32_t>(x), edges + count);
    }
  }
  for (; x + 1 < width; ++x) {
    junction[x] = 0;
    if (!here[x]) continue;
    const unsigned near = (here[x + 1] ? 1u : 0u) | (below[x + 1] ? 2u : 0u) |
                          (below[x] ? 4u : 0u) | (below[x - 1] ? 8u : 0u) |
                          (here[x - 1] ? 16u : 0u) | (above[x - 1] ? 32u : 0u) |
                          (above[x] ? 64u : 0u) | (above[x + 1] ? 128u : 0u);
    links[x] = kLinkedNeighbours[near];
    junction[x] = kLinkCounts[links[x]] >= 3 ? 1 : 0;
    if (edges) edges[count++] = row + static_cast<std::uint32_t>(x);
  }
  if (width > 1) junction[width - 1] = 0;
  return count;
}

void LineRow(const std::uint8_t* here, const std::uint8_t* links, const std::uint8_t* above,
             const std::uint8_t* junction, const std::uint8_t* below, std::size_t width,
             std::uint8_t* lines) {
  const hn::ScalableTag<std::uint8_t> d;
  const std::size_t n = hn::Lanes(d);
  const auto zero = hn::Zero(d);
  const auto same = [](hn::Vec<decltype(d)> v) { return v; };
  std::size_t x = 1;
  for (; x + n + 1 <= width; x += n) {
    if (hn::AllFalse(d, hn::Ne(hn::LoadU(d, here + x), zero))) continue;
    const auto near = Near(d, same, above + x, junction + x, below + x);
    hn::StoreU(hn::AndNot(near, hn::LoadU(d, links + x)), d, lines + x);
  }
  for (; x + 1 < width; ++x) {
    if (!here[x]) continue;
    const unsigned near = junction[x + 1] | below[x + 1] << 1 | below[x] << 2 | below[x - 1] << 3 |
                          junction[x - 1] << 4 | above[x - 1] << 5 | above[x] << 6 |
                          above[x + 1] << 7;
    lines[x] = static_cast<std::uint8_t>(links[x] & ~near);
  }
}

const LinkKernels kLinkKernels = {HWY_TARGET, &LinkRow, &LineRow};

// NOLINTNEXTLINE(google-readability-namespace-comments)
}  // namespace HWY_NAMESPACE
}  // namespace grayedge
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace grayedge {

std::vector<const LinkKernels*> RunnableLinkKernels() {
  const LinkKernels* const compiled[] = {
#ifdef HWY_CHOOSE_TARGET_LIST
      HWY_CHOOSE_TARGET_LIST(kLinkKernels),
#endif
      HWY_CHOOSE_FALLBACK(kLinkKernels)};
  return RunnableTables(compiled);
}

const LinkKernels& BestLinkKernels() {
  static const LinkKernels* const best = RunnableLinkKernels().front();
  return *best;
}

}  // namespace grayedge
#endif  // HWY_ONCE
