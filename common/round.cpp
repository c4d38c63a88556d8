#include "grayedge/round.h"

#include <climits>
#include <cmath>

namespace grayedge {

int Round(double v) {
  const double f = std::floor(v);
  if (std::isnan(f)) return 0;
  if (f < static_cast<double>(INT_MIN)) return INT_MIN;
  if (f > static_cast<double>(INT_MAX)) return INT_MAX;
  const int whole = static_cast<int>(f);
  const double fraction = v - f;
  if (fraction > 0.5 && whole < INT_MAX) return whole + 1;
  return whole;
}

// Widening a float to double is exact, so the float overload is the double one.
int Round(float v) { return Round(static_cast<double>(v)); }

}  // namespace grayedge
