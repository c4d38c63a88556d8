#pragma once

#include <cmath>

namespace grayedge::test {

// The scalar reference of the conversion: three double products summed
// red first, then the rounding rule spelled out with floor.
inline int ReferenceGray(unsigned r, unsigned g, unsigned b) {
  volatile double s = r * 0.3811;
  s = s + g * 0.5783;
  s = s + b * 0.0402;
  const double f = std::floor(s);
  return s - f > 0.5 ? static_cast<int>(f) + 1 : static_cast<int>(f);
}

// The same with weights of the caller's, in the same order.
inline int ReferenceGray(unsigned r, unsigned g, unsigned b, double wr, double wg, double wb) {
  volatile double s = r * wr;
  s = s + g * wg;
  s = s + b * wb;
  const double f = std::floor(s);
  return s - f > 0.5 ? static_cast<int>(f) + 1 : static_cast<int>(f);
}

}  // namespace grayedge::test
