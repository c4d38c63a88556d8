#include "edges/chain_links.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "grayedge/parallel.h"

namespace grayedge {

namespace {

constexpr int kRowsPerTask = 16;

// Directions k = 0 .. 7: right, lower right, below, lower left, left,
// upper left, above, upper right; the even ones share a side.
constexpr int kRow[8] = {0, 1, 1, 1, 0, -1, -1, -1};
constexpr int kColumn[8] = {1, 1, 0, -1, -1, -1, 0, 1};

}  // namespace

bool ChainLinks::Build(const unsigned char* const* map, int height, int width) {
  height_ = height;
  width_ = width;
  const std::size_t count = static_cast<std::size_t>(height) * static_cast<std::size_t>(width);
  links_.reset(new (std::nothrow) std::uint8_t[count]);
  taken_.reset(new (std::nothrow) std::uint8_t[count]);
  map_ = map;
  if (!links_ || !taken_) return false;
  for (int k = 0; k < 8; ++k) {
    offsets_[k] = static_cast<std::ptrdiff_t>(kRow[k]) * width + kColumn[k];
  }
  ParallelFor(0, (height + kRowsPerTask - 1) / kRowsPerTask, [&](int task) {
    const int first = task * kRowsPerTask, last = std::min(height, first + kRowsPerTask);
    for (int y = first; y < last; ++y) {
      const std::size_t row = static_cast<std::size_t>(y) * static_cast<std::size_t>(width);
      std::memset(&taken_[row], 0, static_cast<std::size_t>(width));
      std::memset(&links_[row], 0, static_cast<std::size_t>(width));
      if (y == 0 || y == height - 1) continue;
      for (int x = 1; x < width - 1; ++x) {
        if (!map[y][x]) continue;
        unsigned near = 0;
        for (int k = 0; k < 8; ++k) {
          if (map[y + kRow[k]][x + kColumn[k]]) near |= 1u << k;
        }
        // A corner counts only where neither pixel beside both is an edge.
        unsigned linked = near & 0x55u;
        for (int k = 1; k < 8; k += 2) {
          const unsigned sides = (1u << (k - 1)) | (1u << ((k + 1) & 7));
          if ((near >> k & 1u) && !(near & sides)) linked |= 1u << k;
        }
        links_[row + x] = static_cast<std::uint8_t>(linked);
      }
    }
  });
  return true;
}

std::size_t ChainLinks::Step(std::size_t p, int k) const {
  return static_cast<std::size_t>(static_cast<std::ptrdiff_t>(p) + offsets_[k]);
}

std::uint8_t ChainLinks::LineMask(std::size_t p) const {
  unsigned mask = 0;
  for (unsigned m = links_[p]; m; m &= m - 1) {
    const int k = __builtin_ctz(m);
    if (!Junction(Step(p, k))) mask |= 1u << k;
  }
  return static_cast<std::uint8_t>(mask);
}

std::size_t ChainLinks::Claim(std::size_t j) const {
  for (unsigned m = links_[j]; m; m &= m - 1) {
    const std::size_t q = Step(j, __builtin_ctz(m));
    if (!Junction(q)) return q;
  }
  return kNone;
}

int ChainLinks::Claimers(std::size_t p, std::size_t out[2]) const {
  int n = 0;
  for (unsigned m = links_[p]; m && n < 2; m &= m - 1) {
    const std::size_t q = Step(p, __builtin_ctz(m));
    if (Junction(q) && Claim(q) == p) out[n++] = q;
  }
  return n;
}

bool ChainLinks::Linked(std::size_t a, std::size_t b) const {
  for (unsigned m = links_[a]; m; m &= m - 1) {
    if (Step(a, __builtin_ctz(m)) == b) return true;
  }
  return false;
}

std::size_t ChainLinks::Walk(std::size_t start, std::size_t from,
                             std::vector<std::uint32_t>& pixels) const {
  std::size_t previous = from, here = start;
  for (;;) {
    pixels.push_back(static_cast<std::uint32_t>(here));
    std::size_t next = kNone;
    for (unsigned m = LineMask(here); m; m &= m - 1) {
      const std::size_t q = Step(here, __builtin_ctz(m));
      if (q != previous) {
        next = q;
        break;
      }
    }
    if (next == kNone) return here;
    previous = here;
    here = next;
  }
}

void ChainLinks::Close(std::size_t begin, std::vector<std::uint32_t>& pixels) const {
  if (pixels.size() - begin >= 3 && Linked(pixels.back(), pixels[begin])) {
    pixels.push_back(pixels[begin]);
  }
}

void ChainLinks::Trace(int first, int last, bool loops, std::vector<std::uint32_t>& pixels,
                       std::vector<std::size_t>& ends) {
  const auto keep = [&](std::size_t begin) {
    Close(begin, pixels);
    for (std::size_t i = begin; i < pixels.size(); ++i) taken_[pixels[i]] = 1;
    ends.push_back(pixels.size());
  };
  // A chain is kept by its first pixel: a line is traced from both of its
  // outermost pixels, and kept from the one that comes first.
  const auto keepFrom = [&](std::size_t p, std::size_t begin) {
    if (p <= pixels.back()) {
      keep(begin);
    } else {
      pixels.resize(begin);
    }
  };
  // The frame holds no edge in a detector's map.
  for (int y = std::max(first, 1); y < std::min(last, height_ - 1); ++y) {
    const std::size_t row = static_cast<std::size_t>(y) * static_cast<std::size_t>(width_);
    const unsigned char* const samples = map_[y];
    for (int x = 1; x < width_ - 1; ++x) {
      if (!samples[x]) continue;
      const std::size_t p = row + static_cast<std::size_t>(x);
      const std::size_t begin = pixels.size();
      if (loops) {
        // The first pixel of a loop free of junctions: its links lead right
        // and down only, and no pixel of the loop comes before it.
        if (taken_[p] || Junction(p) || (links_[p] & 0xF0u) || !links_[p]) continue;
        pixels.push_back(static_cast<std::uint32_t>(p));
        std::size_t previous = p, here = Step(p, __builtin_ctz(links_[p]));
        bool least = true;
        while (here != p) {
          if (here < p || pixels.size() - begin > static_cast<std::size_t>(height_) * width_) {
            least = false;
            break;
          }
          pixels.push_back(static_cast<std::uint32_t>(here));
          const unsigned m = links_[here];
          const std::size_t a = Step(here, __builtin_ctz(m));
          const std::size_t next = a != previous ? a : Step(here, 31 - __builtin_clz(m));
          previous = here;
          here = next;
        }
        if (!least) {
          pixels.resize(begin);
          continue;
        }
        pixels.push_back(static_cast<std::uint32_t>(p));
        ends.push_back(pixels.size());
        continue;
      }
      std::size_t claimers[2];
      if (Junction(p)) {
        pixels.push_back(static_cast<std::uint32_t>(p));
        const std::size_t end = Claim(p);
        if (end == kNone) {
          keep(begin);
          continue;
        }
        const std::size_t tail = Walk(end, p, pixels);
        const int n = Claimers(tail, claimers);
        for (int i = 0; i < n; ++i) {
          if (claimers[i] != p) pixels.push_back(static_cast<std::uint32_t>(claimers[i]));
        }
        keepFrom(p, begin);
        continue;
      }
      const int lines = __builtin_popcount(LineMask(p));
      if (lines == 2) continue;  // inside a line or loop
      const int n = Claimers(p, claimers);
      if (lines == 1) {
        if (n > 0) continue;  // the junction claiming it starts the line
        const std::size_t tail = Walk(p, kNone, pixels);
        if (Claimers(tail, claimers) > 0) pixels.push_back(static_cast<std::uint32_t>(claimers[0]));
        keepFrom(p, begin);
        continue;
      }
      // A line of one pixel, between the junctions that claim it.
      if (n == 2) continue;
      pixels.push_back(static_cast<std::uint32_t>(p));
      if (n == 1) pixels.push_back(static_cast<std::uint32_t>(claimers[0]));
      keepFrom(p, begin);
    }
  }
}

}  // namespace grayedge
