#include "edges/chain_links.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <cstdlib>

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

void ChainLinks::Walks(const std::size_t* starts, int count,
                       std::vector<std::uint32_t>* walked) const {
  // Each walk waits on its next pixel's links (a row away is another cache
  // line, many of them out of the nearer caches): a step of each of a few
  // walks in turn, so that their waits overlap, a walk that ends handing
  // its place to the next start. The walks going are the first `going`.
  std::size_t here[kCursors];
  unsigned back[kCursors];  // the link back to the pixel a walk came from
  int slot[kCursors];
  int going = std::min(count, kCursors);
  int next = going;
  for (int i = 0; i < going; ++i) {
    here[i] = starts[i];
    back[i] = 0;  // none at the start: a junction it starts beside is no line's
    slot[i] = i;
    walked[i].clear();
  }
  const std::size_t rowAhead = kRowsAhead * static_cast<std::size_t>(width_);
  // As a number: the rows asked for may lie off the frame.
  const std::uintptr_t lines = reinterpret_cast<std::uintptr_t>(lines_);
  while (going > 0) {
    for (int i = 0; i < going;) {
      // It cannot know which way it goes next: ask for the rows a few
      // steps ahead either way.
      __builtin_prefetch(reinterpret_cast<const void*>(lines + here[i] + rowAhead));
      __builtin_prefetch(reinterpret_cast<const void*>(lines + here[i] - rowAhead));
      walked[slot[i]].push_back(static_cast<std::uint32_t>(here[i]));
      const unsigned ahead = LineMask(here[i]) & ~back[i];
      if (ahead) {
        const int k = __builtin_ctz(ahead);
        back[i] = 1u << ((k + 4) & 7);
        here[i] = Step(here[i], k);
      } else if (next < count) {
        here[i] = starts[next];
        back[i] = 0;
        slot[i] = next;
        walked[next++].clear();
      } else {
        --going;
        here[i] = here[going];
        back[i] = back[going];
        slot[i] = slot[going];
        continue;
      }
      ++i;
    }
  }
}

void ChainLinks::Close(std::size_t begin, std::vector<std::uint32_t>& pixels) const {
  if (pixels.size() - begin >= 3 && Linked(pixels.back(), pixels[begin])) {
    pixels.push_back(pixels[begin]);
  }
}

[[gnu::flatten]] void ChainLinks::Trace(int task, bool loops, std::vector<std::uint32_t>& pixels,
                                        std::vector<std::size_t>& ends, int walks) {
  // Held here: a store through taken_ might otherwise be taken to change it.
  const std::uint8_t mark = mark_;
  // Kept already, from its other end (by this task, or by another task,
  // whose mark may not show yet: the walk then finds the same).
  const auto taken = [&](std::size_t p) {
    return __atomic_load_n(&taken_[p], __ATOMIC_RELAXED) == mark;
  };
  // The loops' pass visits only the pixels the first pass found could
  // start one: those inside lines, not taken, whose links lead right and
  // down only.
  PixelList& loopStarts = loopStarts_[static_cast<std::size_t>(task)];
  if (!loops) {
    loopStarts.clear();
    Ends(task, std::max(1, std::min(walks, kWalks)), pixels, ends);
    return;
  }
  for (const std::uint32_t edge : loopStarts) {
    const std::size_t p = edge;
    const std::size_t begin = pixels.size();
    if (taken(p)) continue;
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
  }
}

namespace {

// What an edge pixel of the first pass adds, unless a chain before it
// takes it.
enum class Adds : std::uint8_t {
  kLoopStart,     // inside a line, links right and down only: may start a loop
  kAlone,         // a junction that claims no line: a chain of itself
  kOnePixel,      // a line of one pixel, with the junction claiming it if any
  kFromJunction,  // the line the junction claims, walked
  kFromEnd,       // the line from its end, walked
};

struct Held {
  std::uint32_t pixel;
  Adds adds;
  std::uint8_t claimers;  // of a line of one pixel (0 or 1)
  std::uint32_t claimer;
};

// The most pixels a group of walks holds back.
constexpr std::size_t kHeld = 256;

}  // namespace

[[gnu::flatten]] void ChainLinks::Ends(int task, int walks, std::vector<std::uint32_t>& pixels,
                                       std::vector<std::size_t>& ends) {
  const std::uint8_t mark = mark_;
  const auto taken = [&](std::size_t p) {
    return __atomic_load_n(&taken_[p], __ATOMIC_RELAXED) == mark;
  };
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
  PixelList& loopStarts = loopStarts_[static_cast<std::size_t>(task)];
  const PixelList& edges = edges_[static_cast<std::size_t>(task)];
  // The pixels are taken in groups holding up to `walks` walks: what each
  // adds is found first, then the group's lines are walked together, then
  // each pixel adds its chain in order unless a chain before it in the
  // group took it (both ends of a line may be in one group: the later
  // one's walk is dropped), so the chains are those of one walk at a time.
  thread_local std::vector<Held> held;
  thread_local std::vector<std::uint32_t> walked[kWalks];
  held.reserve(kHeld);
  std::size_t starts[kWalks];
  std::size_t claimers[2];
  for (std::size_t next = 0; next < edges.size();) {
    held.clear();
    int count = 0;
    for (; next < edges.size() && count < walks && held.size() < kHeld; ++next) {
      const std::size_t p = edges[next];
      if (taken(p)) continue;
      if (Junction(p)) {
        const std::size_t end = Claim(p);
        if (end == kNone) {
          held.push_back({static_cast<std::uint32_t>(p), Adds::kAlone, 0, 0});
        } else {
          held.push_back({static_cast<std::uint32_t>(p), Adds::kFromJunction, 0, 0});
          starts[count++] = end;
        }
        continue;
      }
      const int lines = Degree(LineMask(p));
      if (lines == 2) {
        if (!(links_[p] & 0xF0u)) {
          held.push_back({static_cast<std::uint32_t>(p), Adds::kLoopStart, 0, 0});
        }
        continue;
      }
      const int n = Claimers(p, claimers);
      if (lines == 1) {
        if (n > 0) continue;  // the junction claiming it starts the line
        held.push_back({static_cast<std::uint32_t>(p), Adds::kFromEnd, 0, 0});
        starts[count++] = p;
        continue;
      }
      // A line of one pixel, between the junctions that claim it.
      if (n == 2) continue;
      held.push_back({static_cast<std::uint32_t>(p), Adds::kOnePixel,
                      static_cast<std::uint8_t>(n),
                      n ? static_cast<std::uint32_t>(claimers[0]) : 0u});
    }
    Walks(starts, count, walked);
    int walk = 0;
    for (const Held& h : held) {
      const std::size_t p = h.pixel;
      const std::size_t begin = pixels.size();
      const bool walkedHere = h.adds == Adds::kFromJunction || h.adds == Adds::kFromEnd;
      const std::vector<std::uint32_t>* line = walkedHere ? &walked[walk++] : nullptr;
      if (taken(p)) continue;
      switch (h.adds) {
        case Adds::kLoopStart:
          loopStarts.push_back(h.pixel);
          break;
        case Adds::kAlone:
          pixels.push_back(h.pixel);
          keep(begin);
          break;
        case Adds::kOnePixel:
          pixels.push_back(h.pixel);
          if (h.claimers) pixels.push_back(h.claimer);
          keepFrom(p, begin);
          break;
        case Adds::kFromJunction: {
          pixels.push_back(h.pixel);
          pixels.insert(pixels.end(), line->begin(), line->end());
          const int n = Claimers(line->back(), claimers);
          for (int i = 0; i < n; ++i) {
            if (claimers[i] != p) pixels.push_back(static_cast<std::uint32_t>(claimers[i]));
          }
          keepFrom(p, begin);
          break;
        }
        case Adds::kFromEnd:
          pixels.insert(pixels.end(), line->begin(), line->end());
          if (Claimers(line->back(), claimers) > 0) {
            pixels.push_back(static_cast<std::uint32_t>(claimers[0]));
          }
          keepFrom(p, begin);
          break;
      }
    }
  }
}

}  // namespace grayedge
