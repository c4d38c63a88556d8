#include "edges/chain_links.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "grayedge/parallel.h"

namespace grayedge {

namespace {

// Directions k = 0 .. 7: right, lower right, below, lower left, left,
// upper left, above, upper right; the even ones share a side.
constexpr int kRow[8] = {0, 1, 1, 1, 0, -1, -1, -1};
constexpr int kColumn[8] = {1, 1, 0, -1, -1, -1, 0, 1};

// A row with fewer edges than one in this many pixels finds its lines
// edge by edge.
constexpr std::size_t kSparseRow = 16;

// How many rows ahead a walk asks for the links it may need.
constexpr std::size_t kRowsAhead = 2;

}  // namespace

bool ChainLinks::Build(const unsigned char* const* map, int height, int width,
                       const LinkKernels& kernels) {
  height_ = height;
  width_ = width;
  const std::size_t count = static_cast<std::size_t>(height) * static_cast<std::size_t>(width);
  links_ = static_cast<std::uint8_t*>(linksBlock_.Get(count));
  lines_ = static_cast<std::uint8_t*>(linesBlock_.Get(count));
  std::uint8_t* const taken = static_cast<std::uint8_t*>(takenBlock_.Get(count));
  if (!links_ || !lines_ || !taken) return false;
  // A pixel is taken when its mark is this call's: the marks of the calls
  // before are all smaller, until the marks wrap or the block is new.
  if (taken != taken_ || count > cleared_ || mark_ == 0xFF) {
    std::memset(taken, 0, count);
    taken_ = taken;
    cleared_ = count;
    mark_ = 0;
  }
  ++mark_;
  for (int k = 0; k < 8; ++k) {
    offsets_[k] = static_cast<std::ptrdiff_t>(kRow[k]) * width + kColumn[k];
  }
  edges_.resize(static_cast<std::size_t>((height + kTaskRows - 1) / kTaskRows));
  loopStarts_.resize(edges_.size());
  ParallelFor(0, Tasks(), [&](int reversed) {
    // The last rows first: the first pass then begins on links still in cache.
    const int task = Tasks() - 1 - reversed;
    PixelList& edges = edges_[static_cast<std::size_t>(task)];
    const std::size_t w = static_cast<std::size_t>(width);
    std::size_t n = 0;
    // The frame holds no edge in a detector's map.
    const int first = std::max(1, task * kTaskRows);
    const int last = std::min(height - 1, (task + 1) * kTaskRows);
    if (first >= last) {
      edges.clear();
      return;
    }
    // Which pixels are junctions (1 or 0) and their links, for three rows
    // in turn: a row's lines follow from its links and the junctions of
    // the rows beside it while those are in cache (the rows beside the
    // task's own only lend their junctions). A row with few edges gives
    // the planes its edges' bytes alone, one by one: whole vectors would
    // write far more of the planes' memory. Each row is written whole
    // before it is read: kept per thread, unset.
    thread_local std::vector<std::uint8_t, UninitialisedAllocator<std::uint8_t>> rows;
    if (rows.size() < 6 * w) rows.resize(6 * w);
    const auto junctions = [&](int y) {
      return rows.data() + static_cast<std::size_t>(y % 3) * w;
    };
    const auto linksOf = [&](int y) {
      return rows.data() + static_cast<std::size_t>(3 + y % 3) * w;
    };
    const auto sparse = [&](std::size_t edgeCount) { return edgeCount * kSparseRow < w; };
    const auto linkRow = [&](int y, bool own) {
      if (y < 1 || y >= height - 1) {
        std::memset(junctions(y), 0, w);
        return;
      }
      if (!own) {
        kernels.links(map[y - 1], map[y], map[y + 1], w, linksOf(y), junctions(y), 0, nullptr);
        return;
      }
      const std::size_t row = static_cast<std::size_t>(y) * w;
      // Room for a whole row of edges (new elements left unset).
      if (edges.size() < n + w) edges.resize(std::max(2 * edges.size(), n + w));
      const std::size_t begin = n;
      const std::uint8_t* const rowLinks = linksOf(y);
      n += kernels.links(map[y - 1], map[y], map[y + 1], w, linksOf(y), junctions(y),
                         static_cast<std::uint32_t>(row), edges.data() + n);
      if (!sparse(n - begin)) {
        std::memcpy(links_ + row, rowLinks, w);
        return;
      }
      const std::uint32_t* const listed = edges.data();
      for (std::size_t i = begin; i < n; ++i) links_[listed[i]] = rowLinks[listed[i] - row];
    };
    const auto lineRow = [&](int y, std::size_t begin, std::size_t end) {
      const std::size_t row = static_cast<std::size_t>(y) * w;
      const std::uint8_t* above = junctions(y - 1);
      const std::uint8_t* here = junctions(y);
      const std::uint8_t* below = junctions(y + 1);
      const std::uint8_t* rowLinks = linksOf(y);
      if (!sparse(end - begin)) {
        kernels.lines(map[y], rowLinks, above, here, below, w, lines_ + row);
        return;
      }
      const std::uint32_t* const listed = edges.data();
      for (std::size_t i = begin; i < end; ++i) {
        const std::size_t x = listed[i] - row;
        const unsigned near = here[x + 1] | below[x + 1] << 1 | below[x] << 2 |
                              below[x - 1] << 3 | here[x - 1] << 4 | above[x - 1] << 5 |
                              above[x] << 6 | above[x + 1] << 7;
        lines_[listed[i]] = static_cast<std::uint8_t>(rowLinks[x] & ~near);
      }
    };
    linkRow(first - 1, false);
    std::size_t begin = 0;  // of the row before's edges
    for (int y = first; y < last; ++y) {
      const std::size_t end = n;
      linkRow(y, true);
      if (y > first) lineRow(y - 1, begin, end);
      begin = end;
    }
    linkRow(last, false);
    lineRow(last - 1, begin, n);
    edges.resize(n);
  });
  return true;
}

std::size_t ChainLinks::Claim(std::size_t j) const {
  // Its first link to a pixel that is not a junction.
  const unsigned m = lines_[j];
  return m ? Step(j, __builtin_ctz(m)) : kNone;
}

int ChainLinks::Claimers(std::size_t p, std::size_t out[2]) const {
  int n = 0;
  // The links of p that do not lead to lines lead to junctions; one claims
  // p when its first link to a line leads back to p.
  for (unsigned m = links_[p] & ~lines_[p] & 0xFFu; m && n < 2; m &= m - 1) {
    const int k = __builtin_ctz(m);
    const unsigned claims = lines_[Step(p, k)];
    if (claims && __builtin_ctz(claims) == ((k + 4) & 7)) out[n++] = Step(p, k);
  }
  return n;
}

bool ChainLinks::Linked(std::size_t a, std::size_t b) const {
  for (unsigned m = links_[a]; m; m &= m - 1) {
    if (Step(a, __builtin_ctz(m)) == b) return true;
  }
  return false;
}

[[gnu::flatten]] std::size_t ChainLinks::Walk(std::size_t start,
                                              std::vector<std::uint32_t>& pixels) const {
  std::size_t here = start;
  // The link back to the pixel the walk came from (none at the start: a
  // junction it starts beside is no line's).
  unsigned back = 0;
  const std::size_t rowAhead = kRowsAhead * static_cast<std::size_t>(width_);
  // As a number: the rows asked for may lie off the frame.
  const std::uintptr_t lines = reinterpret_cast<std::uintptr_t>(lines_);
  for (;;) {
    // The walk waits on each pixel's links (a row away is another cache
    // line, most of them out of the nearer caches): ask for the rows a few
    // steps ahead either way, as it cannot know which it will take.
    __builtin_prefetch(reinterpret_cast<const void*>(lines + here + rowAhead));
    __builtin_prefetch(reinterpret_cast<const void*>(lines + here - rowAhead));
    pixels.push_back(static_cast<std::uint32_t>(here));
    const unsigned ahead = LineMask(here) & ~back;
    if (!ahead) return here;
    const int k = __builtin_ctz(ahead);
    back = 1u << ((k + 4) & 7);
    here = Step(here, k);
  }
}

void ChainLinks::Close(std::size_t begin, std::vector<std::uint32_t>& pixels) const {
  if (pixels.size() - begin >= 3 && Linked(pixels.back(), pixels[begin])) {
    pixels.push_back(pixels[begin]);
  }
}

[[gnu::flatten]] void ChainLinks::Trace(int task, bool loops, std::vector<std::uint32_t>& pixels,
                       std::vector<std::size_t>& ends) {
  // Held here: a store through taken_ might otherwise be taken to change it.
  const std::uint8_t mark = mark_;
  const auto keep = [&](std::size_t begin) {
    Close(begin, pixels);
    for (std::size_t i = begin; i < pixels.size(); ++i) {
      __atomic_store_n(&taken_[pixels[i]], mark, __ATOMIC_RELAXED);
    }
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
  // The loops' pass visits only the pixels the first pass found could
  // start one: those inside lines, not taken, whose links lead right and
  // down only.
  PixelList& loopStarts = loopStarts_[static_cast<std::size_t>(task)];
  if (!loops) loopStarts.clear();
  // The first pass does nothing at a pixel inside a line with a link left
  // or up (most edge pixels), taken or not: those are left out first, with
  // no branch, so that the loads of their links and lines overlap instead
  // of each waiting behind the branches on the one before.
  thread_local PixelList acting;
  if (!loops) {
    const PixelList& edges = edges_[static_cast<std::size_t>(task)];
    if (acting.size() < edges.size()) acting.resize(edges.size());
    std::size_t n = 0;
    for (const std::uint32_t edge : edges) {
      acting[n] = edge;
      const unsigned m = links_[edge];
      n += (Degree(m) >= 3) | (Degree(lines_[edge]) != 2) | !(m & 0xF0u);
    }
    acting.resize(n);
  }
  for (const std::uint32_t edge : loops ? loopStarts : acting) {
    const std::size_t p = edge;
    const std::size_t begin = pixels.size();
    // Kept already, from its other end (by this task, or by another
    // task, whose mark may not show yet: the walk then finds the same).
    if (__atomic_load_n(&taken_[p], __ATOMIC_RELAXED) == mark) continue;
    if (loops) {
      // The first pixel of a loop free of junctions: its links lead right
      // and down only, and no pixel of the loop comes before it.
      if (Junction(p) || (links_[p] & 0xF0u) || !links_[p]) continue;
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
      const std::size_t tail = Walk(end, pixels);
      const int n = Claimers(tail, claimers);
      for (int i = 0; i < n; ++i) {
        if (claimers[i] != p) pixels.push_back(static_cast<std::uint32_t>(claimers[i]));
      }
      keepFrom(p, begin);
      continue;
    }
    const int lines = Degree(LineMask(p));
    if (lines == 2) {  // inside a line or loop
      if (!(links_[p] & 0xF0u)) loopStarts.push_back(static_cast<std::uint32_t>(p));
      continue;
    }
    const int n = Claimers(p, claimers);
    if (lines == 1) {
      if (n > 0) continue;  // the junction claiming it starts the line
      const std::size_t tail = Walk(p, pixels);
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

}  // namespace grayedge
