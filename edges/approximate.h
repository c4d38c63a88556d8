#pragma once

// The certified path's row loops (edges/approximate_hwy.cpp), one vector
// body for every Highway target, beside the reference's (row_kernels.h):
// separable float responses, their bounds and the decisions they settle.
// No result of these loops is ever an output by itself: every value they
// give is an interval around the reference's, and every decision they take
// holds for every value of those intervals (edges/decision_bounds.cpp).

#include <cstddef>
#include <cstdint>

#include "edges/decision_bounds.h"
#include "edges/row_kernels.h"

namespace grayedge {

// The code of a pixel whose decisions the approximation leaves open; it is
// then decided on the reference's own values (edges/reference_pixels.h).
constexpr std::uint8_t kUndecided = 0x80;

// How magnitudes become the values that suppression compares: all 0 (a
// largest magnitude of 0), as they are (normaliser 1), or divided in float.
enum class Scaling : std::uint8_t { kZero, kNone, kDivide };

// Intervals of one row: the reference's (normalised) magnitude lies in
// [lo, hi]; cls is its direction class where the approximation settles it,
// else 0.
struct IntervalRow {
  const float* lo;
  const float* hi;
};

struct ApproximateKernels {
  std::int64_t target;  // the Highway target, as RowKernels::target
  // Down the columns of a padded band of 8-bit or 16-bit samples
  // (SampleBand), `count` values from `center` (the output row's samples)
  // with rows `rowStep` apart, the samples widened to floats as they load:
  // smooth = gauss[0] x0 + sum_d gauss[d] (x_-d + x_d) and
  // slope = sum_d slopes[d] (x_d - x_-d), d = 1 .. reach.
  void (*columnBytes)(const std::uint8_t* center, std::ptrdiff_t rowStep, const float* gauss,
                      const float* slopes, int reach, std::size_t count, float* smooth,
                      float* slope);
  void (*columnWords)(const std::uint16_t* center, std::ptrdiff_t rowStep, const float* gauss,
                      const float* slopes, int reach, std::size_t count, float* smooth,
                      float* slope);
  // Along the row, `count` pixels (a whole number of vectors): gx = sum_d
  // slopes[d] (smooth[x - d] - smooth[x + d]) and gy = gauss[0] slope[x] +
  // sum_d gauss[d] (slope[x - d] + slope[x + d]); reads `reach` values
  // before and after.
  void (*rows)(const float* smooth, const float* slope, const float* gauss, const float* slopes,
               int reach, std::size_t count, float* gx, float* gy);
  // The intervals of `count` pixels from their approximate responses, and
  // with `classes` their settled classes (0 where open, and in vectors
  // whose high ends all give the code of 0 with these thresholds, where no
  // decision reads them); the largest low and high ends among the first
  // `width`, before any division, into *largest (two values).
  void (*intervals)(const float* gx, const float* gy, std::size_t count, std::size_t width,
                    const DecisionMargins& margins, Scaling scaling, float normaliser,
                    bool classes, float high, float low, float* lo, float* hi,
                    std::uint8_t* cls, float* largest);
  // HysteresisCode of `count` pixels of a row where suppression and the
  // thresholds are settled for every value of the intervals, else
  // kUndecided; reads columns -1 .. count of the three rows.
  void (*decide)(IntervalRow above, IntervalRow here, IntervalRow below, const std::uint8_t* cls,
                 std::size_t count, float high, float low, bool dropVertical,
                 std::uint8_t* codes);
  // The reference's responses (RowKernels::correlate's bits) of `count`
  // pixels base + index[i] of a padded band of samples (SampleBand), whose
  // terms these are; with `floatSteps` (BandKernel::FloatSteps) in
  // single-precision fused steps. base is a pixel of column 0, rows
  // `rowStride` apart, rowEnd (at least a strip) the columns the steps may
  // be taken for.
  void (*referenceBytes)(const std::uint8_t* base, const std::int32_t* index, std::size_t count,
                         const CorrelationTerm* terms, std::size_t termCount, bool floatSteps,
                         std::ptrdiff_t rowStride, std::size_t rowEnd, float* gx, float* gy);
  void (*referenceWords)(const std::uint16_t* base, const std::int32_t* index, std::size_t count,
                         const CorrelationTerm* terms, std::size_t termCount, bool floatSteps,
                         std::ptrdiff_t rowStride, std::size_t rowEnd, float* gx, float* gy);
  // The largest X X + Y Y (float steps, as intervals forms them) of each
  // block of `block` pixels (a whole number of half strips) among the first `width` of
  // `count` pixels, into largest[0 .. count / block), of the responses
  // that rows gives (the same bits), without storing them.
  void (*rowSquares)(const float* smooth, const float* slope, const float* gauss,
                     const float* slopes, int reach, std::size_t count, std::size_t width,
                     std::size_t block, float* largest);
  // The column pass for the output rows of `center` and `center + rowStep`
  // at once.
  void (*columnPairBytes)(const std::uint8_t* center, std::ptrdiff_t rowStep, const float* gauss,
                          const float* slopes, int reach, std::size_t count, float* smooth0,
                          float* slope0, float* smooth1, float* slope1);
  void (*columnPairWords)(const std::uint16_t* center, std::ptrdiff_t rowStep,
                          const float* gauss, const float* slopes, int reach, std::size_t count,
                          float* smooth0, float* slope0, float* smooth1, float* slope1);
  // `count` samples as floats (exact on every target).
  void (*widenBytes)(const std::uint8_t* in, std::size_t count, float* out);
  void (*widenWords)(const std::uint16_t* in, std::size_t count, float* out);
  // Each block's bound (DecisionMargins::rangeSlope, rangeBase) over
  // `rows` consecutive rows of byteRanges' or wordRanges' values, `blocks`
  // a row.
  void (*blockBounds)(const float* largest, const float* smallest, std::size_t blocks, int rows,
                      float slope, float base, float* bounds);
  // The largest and smallest sample of each of `blocks` blocks of an image
  // row of `width` 8-bit or 16-bit samples: block j spans columns
  // j block - reach .. (j + 1) block + reach - 1, the columns its pixels'
  // windows meet, where those outside the row read 0 (as a band's
  // padding); no band of floats is read.
  void (*byteRanges)(const std::uint8_t* row, std::size_t width, std::size_t block,
                     std::size_t blocks, int reach, float* largest, float* smallest);
  void (*wordRanges)(const std::uint16_t* row, std::size_t width, std::size_t block,
                     std::size_t blocks, int reach, float* largest, float* smallest);
};

// The set compiled for the same target as `kernels`.
const ApproximateKernels& ApproximateKernelsFor(const RowKernels& kernels);
// The best set this processor runs.
const ApproximateKernels& BestApproximateKernels();

}  // namespace grayedge
