/*
 * Finds Otsu's split of a frame's gradient magnitudes. MagnitudeHistogram counts normalised values
 * into one histogram per thread and adds them up; OtsuBin then scans the totals once, moving one
 * bin at a time from the upper class to the lower.
 */
#include "edges/otsu_level.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "common/per_thread.h"
#include "grayedge/parallel.h"

namespace grayedge {

namespace {
constexpr int kRowsPerTask = 32;
using Counts = std::array<std::uint64_t, kOtsuBins>;
}  // namespace

int OtsuBin(const std::uint64_t (&histogram)[kOtsuBins]) {
  std::uint64_t count = 0, sum = 0;
  for (int i = 0; i < kOtsuBins; ++i) {
    count += histogram[i];
    sum += histogram[i] * static_cast<std::uint64_t>(i);
  }
  int best = kOtsuBins - 1;
  double bestVariance = -1.0;
  std::uint64_t n0 = 0, s0 = 0;
  for (int t = 0; t < kOtsuBins - 1; ++t) {
    n0 += histogram[t];
    s0 += histogram[t] * static_cast<std::uint64_t>(t);
    const std::uint64_t n1 = count - n0, s1 = sum - s0;
    // Also keeps the division below from having a zero divisor.
    if (n0 == 0 || n1 == 0) continue;
    const double d = static_cast<double>(s0) * static_cast<double>(n1) -
                     static_cast<double>(s1) * static_cast<double>(n0);
    const double variance = d * d / (static_cast<double>(n0) * static_cast<double>(n1));
    // Strictly greater, so ties keep the lowest t: one count each in bins 10 and 20 gives 100 for
    // every t from 10 to 19, and 10 is returned.
    if (variance > bestVariance) {
      bestVariance = variance;
      best = t;
    }
  }
  return best;
}

void MagnitudeHistogram(const MagnitudeRows& m, float normaliser,
                        std::uint64_t (&histogram)[kOtsuBins]) {
  // Rounded up so a short last task takes the remainder: 70 rows make 3 tasks, the last covering
  // rows 64 to 69.
  const int tasks = (m.height + kRowsPerTask - 1) / kRowsPerTask;
  PerThread<Counts> perThread;
  ParallelFor(0, tasks, [&](int task) {
    Counts& counts = perThread.local();
    const int last = std::min(m.height, (task + 1) * kRowsPerTask);
    for (int y = task * kRowsPerTask; y < last; ++y) {
      const float* row = m.Row(y);
      const unsigned char* inside = m.inside ? m.Inside(y) : nullptr;
      for (int x = 0; x < m.width; ++x) {
        if (inside && !inside[x]) continue;
        // Without the zero test, 0 / 0 would give NaN, which has no valid conversion to a bin
        // number.
        const float v = normaliser == 0.0f ? 0.0f : row[x] / normaliser;
        ++counts[static_cast<std::size_t>(OtsuBinOf(v))];
      }
    }
  });
  std::fill(histogram, histogram + kOtsuBins, 0);
  for (const Counts& counts : perThread) {
    for (int i = 0; i < kOtsuBins; ++i) histogram[i] += counts[static_cast<std::size_t>(i)];
  }
}

}  // namespace grayedge
