/*
 * Pins Round as rounding to the nearest int with exact halves going down, towards negative
 * infinity. Results beyond the int range stop at INT_MIN or INT_MAX, and NaN gives 0.
 */
#include "grayedge/round.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <limits>

namespace grayedge {
namespace {

TEST(RoundTest, HalvesGoDownAndAboveHalfGoesUp) {
  const struct {
    double value;
    int expected;
  } cases[] = {
      {0.5, 0},
      {-0.5, -1},
      {-0.4, 0},
      {1.5, 1},
      {2.5, 2},
      {-2.5, -3},
      {2.6, 3},
      {254.898, 255},
      {0.0, 0},
      {-0.0, 0},
      {7.0, 7},
      {-7.0, -7},
      {0.5000000000000001, 1},
      {53.5, 53},
      {-1e-300, 0},  // v - f rounds to 1.0
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Round(c.value), c.expected) << c.value;
    // The float overload widens exactly and rounds the same where the value is a float.
    const float asFloat = static_cast<float>(c.value);
    // Values such as 2.6 have no exact float and would test a different number, so they are left
    // out; 2.5 is exact and is checked.
    if (static_cast<double>(asFloat) == c.value) {
      EXPECT_EQ(Round(asFloat), c.expected) << c.value;
    }
  }
  EXPECT_EQ(Round(2.5f), 2);
  EXPECT_EQ(Round(2.50001f), 3);
}

TEST(RoundTest, IsDefinedForEveryInput) {
  const double inf = std::numeric_limits<double>::infinity();
  EXPECT_EQ(Round(std::nan("")), 0);
  EXPECT_EQ(Round(std::nanf("")), 0);
  EXPECT_EQ(Round(inf), INT_MAX);
  EXPECT_EQ(Round(-inf), INT_MIN);
  EXPECT_EQ(Round(1e300), INT_MAX);
  EXPECT_EQ(Round(-1e300), INT_MIN);
  EXPECT_EQ(Round(2147483647.75), INT_MAX);  // f + 1 would overflow
  EXPECT_EQ(Round(2147483646.75), INT_MAX);
  // The floor, -2147483649, is already below int, yet the fraction of 0.75 rounds up to INT_MIN
  // itself. In the next case the fraction is 0.25, so the result has to be clamped.
  EXPECT_EQ(Round(-2147483648.25), INT_MIN);
  EXPECT_EQ(Round(-2147483648.75), INT_MIN);
}

}  // namespace
}  // namespace grayedge
