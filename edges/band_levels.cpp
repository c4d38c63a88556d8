#include "edges/band_levels.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <utility>
#include <vector>

#include "common/per_thread.h"
#include "edges/threshold_levels.h"

namespace grayedge {

namespace {

// Magnitudes and their intervals' ends are never negative nor NaN, so their
// bits sort as the values do (-0 taken as +0): bucket b of the upper 16 bits
// holds the values from Lowest(b) to Highest(b).
constexpr std::size_t kBuckets = 1 << 16;
using Counts = std::vector<std::uint64_t>;

std::uint32_t Bits(float value) {
  std::uint32_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  return bits & 0x80000000u ? 0 : bits;
}
std::uint32_t Bucket(float value) { return Bits(value) >> 16; }
float FromBits(std::uint32_t bits) {
  float value;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}
float Lowest(std::uint32_t bucket) { return FromBits(bucket << 16); }
float Highest(std::uint32_t bucket) { return FromBits(bucket << 16 | 0xffffu); }

Counts& Fitted(Counts& counts) {
  if (counts.empty()) counts.assign(kBuckets, 0);
  return counts;
}

void AddInto(Counts& total, const Counts& counts) {
  if (counts.empty()) return;
  for (std::size_t i = 0; i < kBuckets; ++i) total[i] += counts[i];
}

// The bucket that holds rank `rank` (1-based) and the rank within it.
std::uint32_t Locate(const Counts& counts, std::uint64_t rank, std::uint64_t& within) {
  std::uint64_t below = 0;
  for (std::size_t i = 0; i < kBuckets; ++i) {
    if (below + counts[i] >= rank) {
      within = rank - below;
      return static_cast<std::uint32_t>(i);
    }
    below += counts[i];
  }
  within = 0;
  return kBuckets - 1;
}

// The pixels of row y inside the mask (every pixel without one).
std::uint64_t InsideCount(const LevelFrame& f, int y) {
  if (!f.inside) return static_cast<std::uint64_t>(f.width);
  std::uint64_t n = 0;
  for (int x = 0; x < f.width; ++x) n += f.inside[y][x] != 0;
  return n;
}

// First pass: the buckets of every interval's low and high ends, in 32-bit
// counts (half the memory of a thread's pair), added into `spilled` before
// a row could take one past 2^32 - 1.
using SmallCounts = std::vector<std::uint32_t>;
struct EndCounts {
  SmallCounts lo, hi;
  std::uint64_t counted = 0;  // since the last spill
  std::uint64_t count = 0;
  std::uint64_t zeros = 0;  // pixels of rows known to be 0, among count
};

struct Spilled {
  std::mutex mutex;
  Counts lo, hi;
  void Add(EndCounts& c) {
    std::lock_guard<std::mutex> lock(mutex);
    for (auto [total, counts] : {std::pair{&lo, &c.lo}, std::pair{&hi, &c.hi}}) {
      Fitted(*total);
      for (std::size_t i = 0; i < kBuckets; ++i) (*total)[i] += (*counts)[i];
      std::fill(counts->begin(), counts->end(), 0u);
    }
    c.counted = 0;
  }
};

// A rank's search: the value of rank k (1-based) is sought in [from, to].
struct RankRange {
  std::uint64_t rank = 0;
  float from = 0, to = 0;
};

// What a thread found of each rank in a pass over the candidates: the
// pixels whose magnitude lies below the range, and the exact zeros of rows
// known to be 0 (when the range starts at 0).
struct CandidateCounts {
  std::uint64_t below[2] = {}, zeros[2] = {};
  std::vector<float> kept[2];  // exact values in [from, to]
  Counts buckets[2];           // or their buckets (Keep), or the low bits within one
  std::vector<int> columns;
  std::vector<std::uint8_t> ranksOf;  // which ranks each column is open for
  std::vector<std::uint8_t> open;     // a row's, by column
  std::vector<float> exact;
};

// How the exact values in range are kept: as a list to select from, their
// upper bits' buckets, or the lower bits of those in one bucket.
enum class Keep { kList, kUpper, kLower };

// The pixels a pass may give exact values in all (an upper end of the
// values its lists keep), beyond which it gives up.
struct Budget {
  std::atomic<std::int64_t> left;
  std::atomic<bool> spent{false};
  explicit Budget(std::int64_t values) : left(values) {}
};

// One pass over every pixel for both ranks: the certain ones counted from
// their intervals, the others given their exact magnitudes; with a budget,
// rows are passed over once it is spent.

bool CandidatePass(const LevelFrame& f, const ForEveryRow& forEveryRow,
                   const RankRange (&range)[2], Keep keep, const std::uint32_t (&bucket)[2],
                   PerThread<CandidateCounts>& perThread, Budget* budget = nullptr) {
  return forEveryRow([&](MagnitudeRowSource& source, int y) {
    if (budget && budget->spent.load(std::memory_order_relaxed)) return;
    CandidateCounts& c = perThread.local();
    bool zero = false;
    const IntervalRow r = source.Intervals(y, zero);
    if (zero) {
      const std::uint64_t n = InsideCount(f, y);
      for (int i = 0; i < 2; ++i) (range[i].from > 0.0f ? c.below[i] : c.zeros[i]) += n;
      return;
    }
    const unsigned char* inside = f.inside ? f.inside[y] : nullptr;
    c.columns.clear();
    c.ranksOf.clear();
    // Without branches on the certain pixels (most, on either side at
    // random): a loop the compiler vectorises, then the few open ones.
    const float from0 = range[0].from, to0 = range[0].to;
    const float from1 = range[1].from, to1 = range[1].to;
    c.open.resize(static_cast<std::size_t>(f.width));
    std::uint8_t* const open = c.open.data();
    const float* const lo = r.lo;
    const float* const hi = r.hi;
    const std::size_t width = static_cast<std::size_t>(f.width);
    std::uint32_t below0 = 0, below1 = 0;  // fewer than 2^31 columns
    if (inside) {
      for (std::size_t x = 0; x < width; ++x) {
        const std::uint32_t in = inside[x] != 0;
        below0 += in & (hi[x] < from0);
        below1 += in & (hi[x] < from1);
        open[x] = static_cast<std::uint8_t>(
            (in * 3u) & (((hi[x] >= from0) & (lo[x] <= to0)) | ((hi[x] >= from1) & (lo[x] <= to1)) << 1));
      }
    } else {
      for (std::size_t x = 0; x < width; ++x) {
        below0 += hi[x] < from0;
        below1 += hi[x] < from1;
        open[x] = static_cast<std::uint8_t>(((hi[x] >= from0) & (lo[x] <= to0)) |
                                            ((hi[x] >= from1) & (lo[x] <= to1)) << 1);
      }
    }
    for (int x = 0; x < f.width; ++x) {
      if (open[x]) {
        c.columns.push_back(x);
        c.ranksOf.push_back(open[x]);
      }
    }
    c.below[0] += below0;
    c.below[1] += below1;
    if (c.columns.empty()) return;
    if (budget && budget->left.fetch_sub(static_cast<std::int64_t>(c.columns.size()),
                                         std::memory_order_relaxed) <
                      static_cast<std::int64_t>(c.columns.size())) {
      budget->spent = true;
      return;
    }
    source.Exact(y, c.columns, c.exact);
    for (std::size_t j = 0; j < c.columns.size(); ++j) {
      const float m = c.exact[j];
      for (int i = 0; i < 2; ++i) {
        if (!(c.ranksOf[j] >> i & 1)) continue;
        if (m < range[i].from) {
          ++c.below[i];
        } else if (m <= range[i].to) {
          switch (keep) {
            case Keep::kList:
              c.kept[i].push_back(m);
              break;
            case Keep::kUpper:
              ++Fitted(c.buckets[i])[Bucket(m)];
              break;
            case Keep::kLower:
              if (Bucket(m) == bucket[i]) ++Fitted(c.buckets[i])[Bits(m) & 0xffffu];
              break;
          }
        }
      }
    }
  });
}

// Totals of every thread's counts of rank i.
Counts TotalBuckets(PerThread<CandidateCounts>& perThread, int i) {
  Counts total(kBuckets, 0);
  for (const CandidateCounts& c : perThread) AddInto(total, c.buckets[i]);
  return total;
}

}  // namespace

namespace {

// The counts of the intervals' ends over the rows y with y % step == 0.
struct EndTotals {
  Counts lo = Counts(kBuckets, 0), hi = Counts(kBuckets, 0);
  std::uint64_t total = 0, zeros = 0;
};

bool CountEnds(const LevelFrame& f, const ForEveryRow& forEveryRow, int step, EndTotals& t) {
  PerThread<EndCounts> ends;
  Spilled spilled;
  const bool made = forEveryRow([&](MagnitudeRowSource& source, int y) {
    if (y % step != 0) return;
    EndCounts& c = ends.local();
    if (c.lo.empty()) {
      c.lo.assign(kBuckets, 0);
      c.hi.assign(kBuckets, 0);
    }
    if (c.counted + static_cast<std::uint64_t>(f.width) > UINT32_MAX) spilled.Add(c);
    bool zero = false;
    const IntervalRow r = source.Intervals(y, zero);
    if (zero) {
      const std::uint64_t n = InsideCount(f, y);
      c.lo[0] += static_cast<std::uint32_t>(n);
      c.hi[0] += static_cast<std::uint32_t>(n);
      c.counted += n;
      c.count += n;
      c.zeros += n;
      return;
    }
    const unsigned char* inside = f.inside ? f.inside[y] : nullptr;
    std::uint32_t* const low = c.lo.data();
    std::uint32_t* const high = c.hi.data();
    std::uint64_t n = 0;
    for (int x = 0; x < f.width; ++x) {
      if (inside && !inside[x]) continue;
      ++low[Bucket(r.lo[x])];
      ++high[Bucket(r.hi[x])];
      ++n;
    }
    c.counted += n;
    c.count += n;
  });
  if (!made) return false;
  for (EndCounts& c : ends) {
    for (std::size_t i = 0; i < c.lo.size(); ++i) {
      t.lo[i] += c.lo[i];
      t.hi[i] += c.hi[i];
    }
    t.total += c.count;
    t.zeros += c.zeros;
  }
  AddInto(t.lo, spilled.lo);
  AddInto(t.hi, spilled.hi);
  return true;
}

// What a candidate pass found of rank i: the pixels below its range, the
// exact zeros of rows known to be 0 in it, and the rank among the values
// kept after those zeros (0 when the value is 0 itself). False when the
// value of the rank does not lie in the range (a guessed range missed).
bool RankWithin(PerThread<CandidateCounts>& found, const RankRange& range, int i,
                std::uint64_t& within, std::uint64_t keptCount) {
  std::uint64_t below = 0, zeros = 0;
  for (const CandidateCounts& c : found) {
    below += c.below[i];
    zeros += c.zeros[i];
  }
  if (below >= range.rank || range.rank - below > zeros + keptCount) return false;
  within = range.rank - below <= zeros ? 0 : range.rank - below - zeros;
  return true;
}

// The values of both ranks from a pass that kept the values in the ranges
// as lists; false where a rank's value lies outside its range.
bool SelectListed(PerThread<CandidateCounts>& found, const RankRange (&range)[2],
                  float (&values)[2]) {
  for (int i = 0; i < 2; ++i) {
    std::vector<float> all;
    for (const CandidateCounts& c : found) all.insert(all.end(), c.kept[i].begin(), c.kept[i].end());
    std::uint64_t within;
    if (!RankWithin(found, range[i], i, within, all.size())) return false;
    if (within == 0) {
      values[i] = 0.0f;
      continue;
    }
    const auto nth = all.begin() + static_cast<std::ptrdiff_t>(within - 1);
    std::nth_element(all.begin(), nth, all.end());
    values[i] = *nth;
  }
  return true;
}

// The pixels inside (every pixel without a mask).
std::uint64_t InsideTotal(const LevelFrame& f) {
  std::uint64_t n = 0;
  for (int y = 0; y < f.height; ++y) n += InsideCount(f, y);
  return n;
}

constexpr int kSampleStep = 8;

// The ranks' values from a guess of their ranges, made from every eighth
// row's intervals: one pass of the frame's responses where two prove the
// ranges. Exact all the same: a candidate pass counts every pixel below the
// range and keeps every value in it, so the rank is found there or the
// guess is known to have missed (false: then the proven ranges).
bool GuessedValues(const LevelFrame& f, const ForEveryRow& forEveryRow,
                   const float (&fractions)[2], std::uint64_t count, float (&values)[2],
                   bool& failed) {
  EndTotals sample;
  if (!CountEnds(f, forEveryRow, kSampleStep, sample)) return failed = true, false;
  const std::uint64_t n = sample.total;
  if (n < 256) return false;
  RankRange range[2];
  for (int i = 0; i < 2; ++i) {
    RankRange& g = range[i];
    g.rank = QuantileRank(fractions[i], static_cast<std::size_t>(count));
    const double at = std::ceil(static_cast<double>(g.rank) * static_cast<double>(n) /
                                static_cast<double>(count));
    const std::uint64_t margin = 16 + n / 1024;
    const std::uint64_t rank = std::clamp<std::uint64_t>(static_cast<std::uint64_t>(at), 1, n);
    std::uint64_t unused;
    g.from = Lowest(Locate(sample.lo, rank > margin ? rank - margin : 1, unused));
    g.to = Highest(Locate(sample.hi, std::min(n, rank + margin), unused));
  }
  Budget budget(static_cast<std::int64_t>(count / 16 + 4096));
  const std::uint32_t none[2] = {0, 0};
  PerThread<CandidateCounts> found;
  if (!CandidatePass(f, forEveryRow, range, Keep::kList, none, found, &budget)) {
    return failed = true, false;
  }
  return !budget.spent && SelectListed(found, range, values);
}

}  // namespace

bool QuantileValues(const LevelFrame& f, const ForEveryRow& forEveryRow,
                    const float (&fractions)[2], std::size_t& count, float (&values)[2]) {
  if (f.height >= 16 * kSampleStep) {
    const std::uint64_t inside = InsideTotal(f);
    count = static_cast<std::size_t>(inside);
    if (inside == 0) return true;
    bool failed = false;
    if (GuessedValues(f, forEveryRow, fractions, inside, values, failed)) return true;
    if (failed) return false;
  }
  EndTotals ends;
  if (!CountEnds(f, forEveryRow, 1, ends)) return false;
  const Counts& lo = ends.lo;
  const Counts& hi = ends.hi;
  const std::uint64_t total = ends.total, zeros = ends.zeros;
  count = static_cast<std::size_t>(total);
  if (total == 0) return true;

  // Every magnitude lies in its interval, so the k-th smallest lies between
  // the k-th smallest low end and the k-th smallest high end: in the range
  // from the first value of the low ends' bucket of rank k to the last of
  // the high ends'. The pixels that may lie in it are those whose interval
  // meets it; the others are counted below or above as they stand.
  RankRange range[2];
  std::uint64_t open = 0;  // an upper bound on the pixels given exact values
  for (int i = 0; i < 2; ++i) {
    RankRange& g = range[i];
    g.rank = QuantileRank(fractions[i], count);
    std::uint64_t unused;
    const std::uint32_t first = Locate(lo, g.rank, unused);
    const std::uint32_t last = Locate(hi, g.rank, unused);
    g.from = Lowest(first);
    g.to = Highest(last);
    std::uint64_t outside = 0;  // high end below `from`, or low end above `to`
    for (std::uint32_t b = 0; b < first; ++b) outside += hi[b];
    for (std::size_t b = last + 1; b < kBuckets; ++b) outside += lo[b];
    open += total - outside - (first == 0 ? zeros : 0);
  }
  // Few (photos: a bucket's share around each rank): their values kept and
  // selected from. Many (flat frames, whose intervals all meet): counted
  // as the planes' path counts, in two passes of exact values, no list.
  const std::uint32_t none[2] = {0, 0};
  PerThread<CandidateCounts> found;
  if (open <= total / 16 + 4096) {
    // The ranges are proven: the ranks' values lie in them.
    return CandidatePass(f, forEveryRow, range, Keep::kList, none, found) &&
           SelectListed(found, range, values);
  }
  if (!CandidatePass(f, forEveryRow, range, Keep::kUpper, none, found)) return false;
  std::uint64_t within[2];
  bool counted[2] = {false, false};
  std::uint32_t bucket[2] = {0, 0};
  for (int i = 0; i < 2; ++i) {
    const Counts buckets = TotalBuckets(found, i);
    std::uint64_t kept = 0;
    for (std::uint64_t b : buckets) kept += b;
    if (!RankWithin(found, range[i], i, within[i], kept)) return false;  // never
    if (within[i] == 0) {
      values[i] = 0.0f;
      counted[i] = true;
      continue;
    }
    bucket[i] = Locate(buckets, within[i], within[i]);
  }
  if (counted[0] && counted[1]) return true;
  PerThread<CandidateCounts> lower;
  if (!CandidatePass(f, forEveryRow, range, Keep::kLower, bucket, lower)) return false;
  for (int i = 0; i < 2; ++i) {
    if (counted[i]) continue;
    std::uint64_t unused;
    const std::uint32_t low = Locate(TotalBuckets(lower, i), within[i], unused);
    values[i] = FromBits(bucket[i] << 16 | low);
  }
  return true;
}

bool OtsuHistogram(const LevelFrame& f, const ForEveryRow& forEveryRow, float normaliser,
                   std::uint64_t (&histogram)[kOtsuBins]) {
  std::fill(histogram, histogram + kOtsuBins, 0);
  if (normaliser == 0.0f) {  // every value 0
    for (int y = 0; y < f.height; ++y) histogram[0] += InsideCount(f, y);
    return true;
  }
  using Bins = std::array<std::uint64_t, kOtsuBins>;
  struct Local {
    Bins bins{};
    std::vector<int> columns;
    std::vector<float> exact;
  };
  PerThread<Local> perThread;
  const bool made = forEveryRow([&](MagnitudeRowSource& source, int y) {
    Local& c = perThread.local();
    bool zero = false;
    const IntervalRow r = source.Intervals(y, zero);
    if (zero) {
      c.bins[0] += InsideCount(f, y);
      return;
    }
    const unsigned char* inside = f.inside ? f.inside[y] : nullptr;
    c.columns.clear();
    // Division is monotone: the value's bin lies between its ends'.
    for (int x = 0; x < f.width; ++x) {
      if (inside && !inside[x]) continue;
      const int first = OtsuBinOf(r.lo[x] / normaliser);
      if (first == OtsuBinOf(r.hi[x] / normaliser)) {
        ++c.bins[static_cast<std::size_t>(first)];
      } else {
        c.columns.push_back(x);
      }
    }
    if (c.columns.empty()) return;
    source.Exact(y, c.columns, c.exact);
    for (float m : c.exact) ++c.bins[static_cast<std::size_t>(OtsuBinOf(m / normaliser))];
  });
  if (!made) return false;
  for (const Local& c : perThread) {
    for (int i = 0; i < kOtsuBins; ++i) histogram[i] += c.bins[static_cast<std::size_t>(i)];
  }
  return true;
}

}  // namespace grayedge
