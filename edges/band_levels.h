#pragma once

// Quantile and Otsu levels on the band passes: the values a plane of exact
// magnitudes would give, from the approximation's intervals, with the
// reference's steps only for the pixels whose interval leaves the count
// open (those near the rank's value, or across one of Otsu's bin edges).

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "edges/approximate.h"
#include "edges/otsu_level.h"
#include "grayedge/canny_options.h"

namespace grayedge {

// What a thread's pass reads of the frame's rows, which it visits in turn.
class MagnitudeRowSource {
 public:
  // The intervals of row y's magnitudes (before any division), the first
  // `width` of them. `zero` is set when every magnitude of the row is
  // exactly 0 (its windows meet only 0), the intervals then unset.
  virtual IntervalRow Intervals(int y, bool& zero) = 0;
  // The reference's magnitudes of row y's pixels at `columns`, into `values`.
  virtual void Exact(int y, const std::vector<int>& columns, std::vector<float>& values) = 0;

 protected:
  ~MagnitudeRowSource() = default;
};

// Calls its argument for every row of the frame, in parallel, each thread
// with its own source; false when a thread's memory cannot be had.
using RowVisit = std::function<void(MagnitudeRowSource&, int)>;
using ForEveryRow = std::function<bool(const RowVisit&)>;

struct LevelFrame {
  int height, width;
  const unsigned char* const* inside;  // a mask's rows, or null: every pixel
};

// The magnitudes of rank QuantileRank(fractions[i], count) among the
// `count` pixels inside, into values[i] (unset when count is 0). False when
// memory cannot be had.
bool QuantileValues(const LevelFrame& frame, const ForEveryRow& forEveryRow,
                    const float (&fractions)[2], std::size_t& count, float (&values)[2]);

// MagnitudeHistogram's counts of the magnitudes divided by `normaliser`.
bool OtsuHistogram(const LevelFrame& frame, const ForEveryRow& forEveryRow, float normaliser,
                   std::uint64_t (&histogram)[kOtsuBins]);

}  // namespace grayedge
