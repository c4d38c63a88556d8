#pragma once

namespace grayedge {

// Rounds to the nearest integer with an exact half going down:
// f = floor(v); the result is f + 1 when v - f > 0.5, else f.
// So 2.5 gives 2, -2.5 gives -3 and 2.6 gives 3.
// Defined for every input: NaN gives 0, and values whose floor lies outside
// the 32-bit range saturate to INT_MIN or INT_MAX.
int Round(float v);
int Round(double v);

}  // namespace grayedge
