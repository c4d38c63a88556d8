#include "edges/threshold_levels.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "common/per_thread.h"
#include "edges/otsu_level.h"
#include "grayedge/parallel.h"

namespace grayedge {

namespace {

constexpr int kRowsPerTask = 32;
constexpr std::size_t kBuckets = 1 << 16;

// Magnitudes are never negative nor NaN, so their bits, read as unsigned
// integers, sort as the values do: the k-th smallest value is found by
// counting the upper 16 bits, then the lower 16 bits within the one bucket
// of upper bits that holds rank k. Counts are sums, the same for any split
// of the rows.
using Counts = std::vector<std::uint64_t>;

std::uint32_t Bits(float value) {
  std::uint32_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  return bits;
}

// Sums the counts of every thread's copy.
Counts Total(PerThread<Counts>& perThread) {
  Counts total(kBuckets, 0);
  for (const Counts& counts : perThread) {
    if (counts.empty()) continue;
    for (std::size_t i = 0; i < kBuckets; ++i) total[i] += counts[i];
  }
  return total;
}

// The bucket that holds rank `rank` (1-based) and the rank within it.
void Locate(const Counts& counts, std::uint64_t rank, std::uint32_t& bucket,
            std::uint64_t& within) {
  std::uint64_t below = 0;
  for (std::size_t i = 0; i < kBuckets; ++i) {
    if (below + counts[i] >= rank) {
      bucket = static_cast<std::uint32_t>(i);
      within = rank - below;
      return;
    }
    below += counts[i];
  }
  bucket = kBuckets - 1;
  within = counts[kBuckets - 1];
}

// Counts of every thread's copy, zeroed when first used.
Counts& Local(PerThread<Counts>& perThread) {
  Counts& counts = perThread.local();
  if (counts.empty()) counts.assign(kBuckets, 0);
  return counts;
}

// For each rank (1-based) among every magnitude, the value of that rank.
void SelectRanks(const MagnitudeRows& m, const std::uint64_t (&ranks)[2], float (&values)[2]) {
  const int tasks = (m.height + kRowsPerTask - 1) / kRowsPerTask;
  // body(row, counts...) for every row, with this thread's counts.
  auto forEachRow = [&](auto&& body) {
    ParallelFor(0, tasks, [&](int t) {
      const int last = std::min(m.height, (t + 1) * kRowsPerTask);
      for (int y = t * kRowsPerTask; y < last; ++y) {
        body(m.Row(y), m.inside ? m.Inside(y) : nullptr);
      }
    });
  };
  PerThread<Counts> upper;
  forEachRow([&](const float* row, const unsigned char* inside) {
    std::uint64_t* counts = Local(upper).data();
    for (int x = 0; x < m.width; ++x) {
      if (!inside || inside[x]) ++counts[Bits(row[x]) >> 16];
    }
  });
  const Counts upperTotal = Total(upper);
  std::uint32_t bucket[2];
  std::uint64_t within[2];
  for (int i = 0; i < 2; ++i) Locate(upperTotal, ranks[i], bucket[i], within[i]);

  PerThread<Counts> lower[2];
  const int passes = bucket[0] == bucket[1] ? 1 : 2;  // one count serves both
  forEachRow([&](const float* row, const unsigned char* inside) {
    for (int i = 0; i < passes; ++i) {
      std::uint64_t* counts = Local(lower[i]).data();
      const std::uint32_t wanted = bucket[i];
      for (int x = 0; x < m.width; ++x) {
        const std::uint32_t bits = Bits(row[x]);
        if (bits >> 16 == wanted && (!inside || inside[x])) ++counts[bits & 0xffff];
      }
    }
  });
  for (int i = 0; i < 2; ++i) {
    std::uint32_t low;
    std::uint64_t unused;
    Locate(Total(lower[passes == 1 ? 0 : i]), within[i], low, unused);
    const std::uint32_t bits = bucket[i] << 16 | low;
    std::memcpy(&values[i], &bits, sizeof bits);
  }
}

// The pixels inside the mask.
std::size_t InsideCount(const MagnitudeRows& m) {
  std::size_t count = 0;
  for (int y = 0; y < m.height; ++y) {
    const unsigned char* inside = m.Inside(y);
    for (int x = 0; x < m.width; ++x) count += inside[x] != 0;
  }
  return count;
}

}  // namespace

std::size_t QuantileRank(float q, std::size_t count) {
  if (!(q > 0)) return 1;  // 0, negative or NaN
  const double rank = std::ceil(static_cast<double>(q) * static_cast<double>(count));
  if (rank >= static_cast<double>(count)) return count;
  return std::max<std::size_t>(1, static_cast<std::size_t>(rank));
}

namespace {

// The levels of relative and absolute thresholds, and the normaliser of all.
CannyLevels GivenLevels(const CannyOptions& options, float largestMagnitude) {
  CannyLevels levels;
  levels.largestMagnitude = largestMagnitude;
  levels.high = options.high;
  levels.low = options.low;
  const float relative = options.maxMagnitude > 0 ? options.maxMagnitude : largestMagnitude;
  const bool divides = options.thresholds == ThresholdMode::kRelative ||
                       options.thresholds == ThresholdMode::kOtsu;
  levels.normaliser = divides ? relative : 1.0f;
  return levels;
}

}  // namespace

CannyLevels OtsuLevels(const CannyOptions& options, float largestMagnitude,
                       const std::uint64_t (&histogram)[kOtsuBins]) {
  CannyLevels levels = GivenLevels(options, largestMagnitude);
  levels.high = static_cast<float>(OtsuBin(histogram) + 1) / kOtsuBins;
  levels.low = options.ratio * levels.high;
  return levels;
}

CannyLevels QuantileLevels(const CannyOptions& options, float largestMagnitude,
                           std::size_t count, const float (&values)[2]) {
  CannyLevels levels = GivenLevels(options, largestMagnitude);
  if (count == 0) return levels;  // nothing inside: no edge whatever the levels
  // A threshold that is not a number passes nothing, in every mode.
  levels.high = std::isnan(options.high) ? options.high : values[0];
  levels.low = std::isnan(options.low) ? options.low : values[1];
  return levels;
}

CannyLevels ChooseLevels(const CannyOptions& options, float largestMagnitude,
                         const MagnitudeRows& magnitudes) {
  switch (options.thresholds) {
    case ThresholdMode::kOtsu: {
      const float normaliser = GivenLevels(options, largestMagnitude).normaliser;
      std::uint64_t histogram[kOtsuBins];
      MagnitudeHistogram(magnitudes, normaliser, histogram);
      return OtsuLevels(options, largestMagnitude, histogram);
    }
    case ThresholdMode::kQuantile: {
      const std::size_t count = magnitudes.inside ? InsideCount(magnitudes)
                                                  : static_cast<std::size_t>(magnitudes.height) *
                                                        static_cast<std::size_t>(magnitudes.width);
      float values[2] = {0.0f, 0.0f};
      if (count > 0) {
        const std::uint64_t ranks[2] = {QuantileRank(options.high, count),
                                        QuantileRank(options.low, count)};
        SelectRanks(magnitudes, ranks, values);
      }
      return QuantileLevels(options, largestMagnitude, count, values);
    }
    default:
      return GivenLevels(options, largestMagnitude);
  }
}

}  // namespace grayedge
