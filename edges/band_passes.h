#pragma once

// The certified path: two passes over bands of rows, each band's samples,
// responses and decisions in cache, no plane but the hysteresis codes.
//  1. (only when the normaliser is the frame's largest magnitude, or the
//     caller asks for the levels) the exact largest magnitude: the largest
//     low end L of the approximate magnitudes' intervals is found band by
//     band; then the pixels whose high ends reach L, the only ones that may
//     hold the largest, take the reference's steps;
//  (quantile and Otsu thresholds) passes that count the intervals and give
//     the reference's steps to the pixels they leave open (band_levels.h);
//  2. band by band: approximate responses, their intervals, and every
//     decision they settle (class, suppression, thresholds); the pixels
//     left open take the reference's steps (with the neighbours their
//     suppression needs); then hysteresis within the band.
// Then the chains across band edges and the write-back, as on planes.

#include <cstdint>

#include "edges/detection.h"
#include "edges/progress.h"
#include "grayedge/canny_workspace.h"

namespace grayedge {

// Whether the certified path can give what these options ask for: not the
// planes output, which holds every exact magnitude.
bool BandPassesServe(const CannyOptions& options);

// Whether the band passes are the better choice where they serve. Quantile
// thresholds cost them one more pass of every response and the reference's
// steps for 1.5-6 % of the pixels: 1.1-1.8x the planes' time, at a third of
// their memory. A caller that gives its frame up asks for the memory.
bool BandPassesChosen(const CannyOptions& options, bool frameGivenUp);

// Sets `taken` false (and does nothing else) when the kernel's bound cannot
// be proven small enough; the caller then detects on planes.
Status DetectOnBands(Detection& d, int halfWidth, float s2, CannyWorkspace::Planes& blocks,
                     MapRows& out, Progress& progress, bool& taken);

// Pixels seen and pixels given the reference's steps by the certified path
// since the last call, over every detection of the process.
struct DecisionCounts {
  std::uint64_t pixels = 0;      // decided, or searched for the largest magnitude
  std::uint64_t undecided = 0;   // whose decisions the approximation left open
  std::uint64_t reference = 0;   // responses computed with the reference's steps
  // Blocks of a row (a strip of pixels) decided in the second pass, and of
  // those the ones where some pixel could pass a threshold (the others
  // need no response there); 0 when the first pass did not run.
  std::uint64_t blocks = 0, busyBlocks = 0;
};
DecisionCounts TakeDecisionCounts();

}  // namespace grayedge
