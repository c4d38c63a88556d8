#pragma once

// The whole detection of a frame that is never held whole: the band stages
// (edges/band_stages.h) run pass after pass over chunks of rows that a
// source reads (a file, read again for every pass), many bands of a chunk
// at a time, and the map goes out chunk by chunk, in order. The same bytes
// as DetectEdges on the frame.

#include <functional>

#include "edges/band_stages.h"

namespace grayedge {

// Fills `rows` with image rows first .. first + count - 1, which stay valid
// until the next call. Called from one thread at a time.
using BandedSource = std::function<Status(int first, int count, BandSamples& rows)>;
// Takes the map's rows first .. first + count - 1, in order, each called
// once.
using BandedSink = std::function<Status(int first, int count, const unsigned char* const* rows)>;

struct BandedLayout {
  int bandRows = 64;    // rows a band labels on its own
  int chunkRows = 1024;  // rows of the map a pass holds at once, whole bands (rounded down, at least one)
};

// The chunk's rows for the frame and the budget of `bytes` for what a pass
// holds (samples with their halo, the chunk's map, every thread's scratch);
// at least one band's rows.
// `sourceBytesPerRow`: what the source holds for each row of a chunk
// besides the samples it hands over (a TIFF reader's decoded strips).
BandedLayout LayoutForBudget(int height, int width, bool deep, const CannyOptions& options,
                             long long bytes, long long sourceBytesPerRow = 0);
// What a pass with this layout holds, for the budget's check.
long long BandedBytes(int height, int width, bool deep, const CannyOptions& options,
                      const BandedLayout& layout);

// Runs the passes: statistics (twice for quantile thresholds), summaries,
// then the map. `masked` (or options.mask set, whose rows are not read):
// the source hands the mask's rows with the samples (BandSamples::mask). Progress (options.onProgress) counts the rows of every pass
// as a share of the frame's rows.
Status DetectEdgesInBands(int height, int width, bool deep, const CannyOptions& options,
                          const BandedLayout& layout, const BandedSource& source,
                          const BandedSink& sink, bool masked = false);

}  // namespace grayedge
