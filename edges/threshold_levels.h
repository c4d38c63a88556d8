#pragma once

// The normaliser and the two thresholds of a detection, fixed once the
// magnitudes are known and before suppression uses them.

#include <cstddef>
#include <cstdint>

#include "grayedge/canny_options.h"

namespace grayedge {

// The magnitudes before any division: `height` rows `stride` values apart,
// of which the first `width` are the image's.
struct MagnitudeRows {
  const float* first;
  std::size_t stride;
  int height, width;
  const float* Row(int y) const { return first + static_cast<std::size_t>(y) * stride; }
  // When set, only the pixels whose byte here is not 0 count (a mask's
  // rows, CannyOptions::mask).
  const unsigned char* const* inside = nullptr;
  const unsigned char* Inside(int y) const { return inside[y]; }
};

// The levels for these options, from the frame's largest magnitude and (in
// quantile mode) its magnitudes. Threads through ParallelFor; the same
// values on every thread count.
CannyLevels ChooseLevels(const CannyOptions& options, float largestMagnitude,
                         const MagnitudeRows& magnitudes);

// The levels from what another pass found of the magnitudes: Otsu's
// histogram (MagnitudeHistogram's) or the quantiles' two values (high's,
// low's, of the ranks QuantileRank gives among `count` pixels).
CannyLevels OtsuLevels(const CannyOptions& options, float largestMagnitude,
                       const std::uint64_t (&histogram)[256]);
CannyLevels QuantileLevels(const CannyOptions& options, float largestMagnitude,
                           std::size_t count, const float (&values)[2]);

// The rank of fraction q among `count` sorted values, 1-based:
// ceil(q count) limited to 1 .. count (q not a number: 1).
std::size_t QuantileRank(float q, std::size_t count);

}  // namespace grayedge
