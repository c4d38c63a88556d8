#include "edges/seam_tracing.h"

#include <cstring>

#include "grayedge/parallel.h"
#include "edges/hysteresis.h"

namespace grayedge {

namespace {

// Calls visit(x) for each column 1 .. width - 2 of the row that holds kEdge
// when the scan reaches it (visits may mark more of the row). Strong pixels
// are rare: memchr skips the rest many bytes at a time.
template <typename Visit>
void ForEachEdge(const std::uint8_t* row, int width, Visit&& visit) {
  const std::uint8_t* end = row + width - 1;
  for (const std::uint8_t* p = row + 1; p < end; ++p) {
    p = static_cast<const std::uint8_t*>(std::memchr(p, kEdge, static_cast<std::size_t>(end - p)));
    if (!p) return;
    visit(static_cast<int>(p - row));
  }
}

// The codes of every row, read and marked by threads at the same time: a
// pixel goes from candidate to edge only, so a thread that still sees a
// candidate another has just marked lists it once more (a pixel expanded
// twice finds nothing new), and one that sees the mark leaves the pixel to
// the thread that made it. The marked set is the same closure either way.
struct SharedCodePlanes {
  Plane<std::uint8_t>& codes;
  std::uint8_t* At(int r, int c) const { return codes.Row(r) + c; }
  bool IsCandidate(int r, int c) const {
    return __atomic_load_n(At(r, c), __ATOMIC_RELAXED) == kCandidate;
  }
  void Mark(int r, int c) { __atomic_store_n(At(r, c), std::uint8_t{kEdge}, __ATOMIC_RELAXED); }
};

}  // namespace

void TraceBand(Detection& d, int b, int from, int to, std::vector<int>& seeds) {
  const int height = d.height, width = d.width;
  seeds.clear();
  if (from >= to) return;
  CodePlanes planes{d.codes, d.First(b), d.End(b) - 1};
  TraceList list;
  for (int y = from; y < to; ++y) {
    ForEachEdge(d.codes.Row(y), width, [&](int x) { TraceFrom(y, x, height, width, planes, list); });
  }
  for (int y = from; y < to; y += std::max(1, to - 1 - from)) {
    ForEachEdge(d.codes.Row(y), width, [&](int x) {
      seeds.push_back(y);
      seeds.push_back(x);
    });
  }
}

void TraceSeams(Detection& d, const std::vector<std::vector<int>>& seeds) {
  if (d.bands <= 1) return;
  ParallelFor(0, d.bands, [&](int b) {
    SharedCodePlanes shared{d.codes};
    TraceList list;
    const std::vector<int>& s = seeds[static_cast<std::size_t>(b)];
    for (std::size_t i = 0; i < s.size(); i += 2) {
      TraceFrom(s[i], s[i + 1], d.height, d.width, shared, list);
    }
  });
}

}  // namespace grayedge
