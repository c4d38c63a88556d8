#pragma once

#include <cstdint>

#include "simd_path.h"

namespace grayedge {

// The per-pixel stages of the detector after the responses, one row at a time.

enum GradientDirection : std::uint8_t {
  kVertical = 1,
  kDiagonal45 = 2,
  kHorizontal = 3,
  kDiagonal135 = 4,
};

struct SlopeBounds {
  float tanPi8;   // tan(pi/8) rounded to float: 0.41421357
  float tan3Pi8;  // tan(3pi/8) rounded to float: 2.4142137
};
SlopeBounds ComputeSlopeBounds();

// Direction class and magnitude sqrt(gx^2 + gy^2) (in double, stored as
// float) of `width` pixels; returns the row's largest magnitude.
float ClassifyRow(SimdPath path, const float* gx, const float* gy, int width, SlopeBounds bounds,
                  float* magnitude, std::uint8_t* direction);

// Non-maximum suppression of columns 1 .. width-2 of an interior row: the
// magnitude where it is greater than neighbour A and not less than
// neighbour B of its class, else 0. With `dropVertical` every pixel of class
// Vertical gives 0.
void SuppressRow(SimdPath path, const float* above, const float* here, const float* below,
                 const std::uint8_t* classes, int width, bool dropVertical, float* out);

}  // namespace grayedge
