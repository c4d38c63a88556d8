#pragma once

#include <cstdint>

namespace grayedge {

// The direction classes of the detector, with the neighbours (A, B) that
// suppression compares a pixel with.
enum GradientDirection : std::uint8_t {
  kVertical = 1,     // above, below
  kDiagonal45 = 2,   // upper right, lower left
  kHorizontal = 3,   // left, right
  kDiagonal135 = 4,  // upper left, lower right
};

// Class from slope = gy / gx in float: Vertical when gx is 0, else
// Diagonal45 in (tanPi8, tan3Pi8], Horizontal in (-tanPi8, tanPi8],
// Diagonal135 in (-tan3Pi8, -tanPi8], Vertical beyond.
struct SlopeBounds {
  float tanPi8;   // tan(pi/8) rounded to float: 0.41421357
  float tan3Pi8;  // tan(3pi/8) rounded to float: 2.4142137
};
SlopeBounds ComputeSlopeBounds();

}  // namespace grayedge
