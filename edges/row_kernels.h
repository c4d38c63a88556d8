#pragma once

// The detector's row loops, one vector body compiled for every instruction
// set Highway targets, chosen at run time. Every target gives the same bits.
// The loops see only plain rows: pointers and lengths.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "edges/gradient_rows.h"

namespace grayedge {

// One kernel offset as a distance in a padded band of samples (see
// edges/padded_band.h), with its two weights. `uses` says which of the two
// weights is not 0; a weight that is exactly 0 adds nothing and is skipped.
// A term that uses both also says how many terms in a row, itself the
// first, use both (the loops run through such runs without a test a term).
struct CorrelationTerm {
  std::ptrdiff_t offset;
  float weightX;
  float weightY;
  enum Uses : std::uint8_t { kBoth, kOnlyX, kOnlyY } uses;
  std::uint32_t bothRun = 0;
};

struct RowKernels {
  std::int64_t target;     // the Highway target bit this set was compiled for
  bool fusedMultiplyAdd;   // whether a single-precision MulAdd rounds once here
  // Rows handed to the loops below are a whole number of these pixels long
  // (and the loops may read and write that far): the least common multiple
  // of the steps of every loop, computed at run time (scalable vectors).
  std::size_t (*strip)();

  // Responses of `count` pixels: for each term in order,
  // response = float(sample * weight + response) formed in double. With
  // `floatSteps` each step is one single-precision fused multiply-add, which
  // only callers that proved it exact ask for (BandKernel::floatExact), and
  // only where `fusedMultiplyAdd`.
  void (*correlate)(const float* row, const CorrelationTerm* terms, std::size_t termCount,
                    bool floatSteps, std::size_t count, float* gx, float* gy);
  // Direction class (GradientDirection) and magnitude sqrt(gx^2 + gy^2), in
  // double then stored as float, of `count` pixels; returns the largest
  // magnitude among the first `width`. With `stream` the magnitudes bypass
  // the caches (non-temporal stores where the target has them and the row
  // is aligned); the caller then calls FlushStreamedRows before another
  // thread reads them.
  float (*classify)(const float* gx, const float* gy, std::size_t count, std::size_t width,
                    SlopeBounds bounds, bool stream, float* magnitude, std::uint8_t* direction);
  // out = magnitude / maxMagnitude in float (out may be magnitude); all 0
  // when maxMagnitude is 0.
  void (*normalise)(const float* magnitude, std::size_t count, float maxMagnitude, float* out);
  // Non-maximum suppression of `count` pixels of a row: the magnitude where
  // it is greater than neighbour A and not less than neighbour B of its
  // class, else 0; with `dropVertical` class Vertical gives 0. Reads columns
  // -1 .. count of the three rows.
  void (*suppress)(const float* above, const float* here, const float* below,
                   const std::uint8_t* classes, std::size_t count, bool dropVertical, float* out);
  // HysteresisCode of `count` values: kEdge above `high`, else kCandidate
  // above `low`, else kNoEdge. `codes` may be the classes row suppressed.
  void (*threshold)(const float* suppressed, std::size_t count, float high, float low,
                    std::uint8_t* codes);
  // The edge map of `count` codes: 255 for kEdge, else 0; with `stream`
  // written past the caches (as classify's magnitudes).
  void (*expand)(const std::uint8_t* codes, std::size_t count, bool stream,
                 unsigned char* samples);
  // Copies `count` bytes past the caches (streamed stores where the target
  // has them); FlushStreamedRows before another thread reads them.
  void (*streamBytes)(const std::uint8_t* from, std::size_t count, std::uint8_t* to);
};

// Orders the streamed stores of this thread before what it does next (a
// fence on x86, nothing where stores are not streamed).
void FlushStreamedRows();

// The best set this processor runs, chosen once.
const RowKernels& BestRowKernels();
// Every compiled set this processor runs, best first, the portable one last.
std::vector<const RowKernels*> RunnableRowKernels();
const char* TargetName(const RowKernels& kernels);

}  // namespace grayedge
