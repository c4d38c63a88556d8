#pragma once

// What a mask (CannyOptions::mask) changes: the largest magnitude taken
// inside it, and the codes outside it cleared before tracing.

#include <cstddef>
#include <cstdint>

#include "edges/threshold_levels.h"

namespace grayedge {

// The largest magnitude among the pixels inside (0 when none is).
float InsideMaximum(const MagnitudeRows& magnitudes);

// Marks every pixel of a row of codes outside the mask as no edge.
void ClearOutside(std::uint8_t* codes, const unsigned char* inside, int width);

}  // namespace grayedge
