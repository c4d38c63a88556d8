#pragma once

#include <cstddef>

namespace grayedge {

// Single-precision multiply-adds per second on one thread, lanes counted,
// on the best vector target this processor runs (the detector's).
double MeasureFmaLanesPerSecond(std::size_t rounds);

}  // namespace grayedge
