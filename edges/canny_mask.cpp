#include "edges/canny_mask.h"

#include <algorithm>
#include <vector>

#include "edges/hysteresis.h"
#include "grayedge/parallel.h"

namespace grayedge {

namespace {
constexpr int kRowsPerTask = 32;
}  // namespace

float InsideMaximum(const MagnitudeRows& m) {
  const int tasks = (m.height + kRowsPerTask - 1) / kRowsPerTask;
  std::vector<float> largest(static_cast<std::size_t>(std::max(tasks, 1)), 0.0f);
  ParallelFor(0, tasks, [&](int task) {
    float most = 0.0f;
    const int last = std::min(m.height, (task + 1) * kRowsPerTask);
    for (int y = task * kRowsPerTask; y < last; ++y) {
      const float* row = m.Row(y);
      const unsigned char* inside = m.Inside(y);
      for (int x = 0; x < m.width; ++x) {
        if (inside[x] && row[x] > most) most = row[x];
      }
    }
    largest[static_cast<std::size_t>(task)] = most;
  });
  return *std::max_element(largest.begin(), largest.end());
}

void ClearOutside(std::uint8_t* codes, const unsigned char* inside, int width) {
  // Every byte stored, the kept ones as they were: a loop the compiler
  // turns into vectors (a store under a condition it cannot).
  constexpr std::uint8_t kCleared = kNoEdge;
  for (int x = 0; x < width; ++x) codes[x] = inside[x] ? codes[x] : kCleared;
}

}  // namespace grayedge
