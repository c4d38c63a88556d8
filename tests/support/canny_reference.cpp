/*
 * Finds Canny edges with plain scalar loops, as a reference for tests, and keeps the result of
 * each stage for the whole raster. Samples become floats, StagesOf turns them into gradients,
 * directions, magnitudes and suppressed magnitudes, and MapOf marks the strong pixels and lets
 * Trace grow them into the weak ones. Quantile thresholds are read from the finished magnitudes,
 * so ReferenceThresholds has to run between those two steps. The searched flag changes both the
 * kernel's width and the suppression, and must be the same for both.
 */
#include "tests/support/canny_reference.h"

#include <algorithm>
#include <cmath>
#include <deque>
#include <utility>

namespace grayedge::test {

namespace {

// Rounds to the nearest integer with halves going down: 2.6 gives 3, 2.5 gives 2 and -2.5 gives
// -3.
int ScalarRound(double v) {
  const double f = std::floor(v);
  return v - f > 0.5 ? static_cast<int>(f) + 1 : static_cast<int>(f);
}

// False on the outermost row or column of each side, so a raster under 3 pixels high or wide has
// no interior.
bool Interior(int y, int x, int height, int width) {
  return y >= 1 && y <= height - 2 && x >= 1 && x <= width - 2;
}

// Clears to 0 each interior pixel that can be reached from the seed through 8-connected neighbours
// above low. The seed itself must already be 0. Queue or stack changes the order of visits but not
// the set reached, since the test on suppressed does not depend on the path.
void Trace(int y0, int x0, float low, int height, int width, std::vector<float>& edgeMap,
           const std::vector<float>& suppressed, TraceOrder order) {
  if (!Interior(y0, x0, height, width)) return;
  static const int dr[8] = {-1, -1, -1, 1, 1, 1, 0, 0};
  static const int dc[8] = {0, -1, 1, 0, -1, 1, 1, -1};
  std::deque<std::pair<int, int>> work{{y0, x0}};
  while (!work.empty()) {
    std::pair<int, int> p;
    if (order == TraceOrder::kQueue) {
      p = work.front();
      work.pop_front();
    } else {
      p = work.back();
      work.pop_back();
    }
    for (int k = 0; k < 8; ++k) {
      const int r = p.first + dr[k], c = p.second + dc[k];
      // The frame never qualifies.
      if (!Interior(r, c, height, width)) continue;
      const std::size_t i = static_cast<std::size_t>(r) * width + c;
      if (edgeMap[i] != 0 && suppressed[i] > low) {
        // Cleared before it is queued, so a pixel enters the work list once at most and the loop
        // ends.
        edgeMap[i] = 0;
        work.emplace_back(r, c);
      }
    }
  }
}

}  // namespace

int ReferenceHalfWidth(float sigma, bool searched) {
  const float s2 = static_cast<float>(static_cast<double>(sigma) * sigma);
  // Written as a negation so that NaN takes this way out too, along with a sigma of 0.
  if (!(s2 > 0)) return 0;
  // The distance at which the Gaussian has fallen to 0.005: for sigma 1 it is 3.26, rounded to 3.
  if (!searched) return ScalarRound(std::sqrt(-2.0 * std::log(0.005) * s2));
  for (int g = 0; g < 50; ++g) {
    // The last g before the Gaussian drops below 0.01, as (2g - 1) / 2 is g - 1 in integers. For
    // sigma 1, g = 3 gives 0.011 and g = 4 gives 0.0003, so the result is 3. The 48 below is also
    // what g = 49 would give.
    if (std::exp(static_cast<double>(-(g * g)) / (2.0 * s2)) < 0.01) return (2 * g - 1) / 2;
  }
  return 48;
}

// Adds in double but rounds to float after each sample, so the sum depends on the order in which
// samples are fed.
float ReferenceResponseStep(float response, double sample, float weight) {
  return static_cast<float>(sample * (double)weight + (double)response);
}

// Sorts the slope gy / gx into four sectors with limits near 0.414 and 2.414, the upper limit
// belonging to each middle sector. Slope 1 gives 2, 0 gives 3, -1 gives 4, and steeper ones give
// 1, as does gx = 0, which is caught before the division.
int ReferenceDirection(float gx, float gy) {
  if (gx == 0) return 1;
  const float tanPi8 = static_cast<float>(std::tan(0.39269908169872414));
  const float tan3Pi8 = static_cast<float>(std::tan(1.1780972450961724));
  const float slope = static_cast<float>((double)gy / (double)gx);
  if (tanPi8 < slope && slope <= tan3Pi8) return 2;
  if (-tanPi8 < slope && slope <= tanPi8) return 3;
  if (-tan3Pi8 < slope && slope <= -tanPi8) return 4;
  return 1;
}

// Keeps a magnitude that peaks between its two neighbours along the direction. x needs a neighbour
// on both sides.
float ReferenceSuppressed(const float* above, const float* here, const float* below, int x,
                          int direction, bool searched) {
  const float v = here[x];
  float A, B;
  switch (direction) {
    case 1:
      if (searched) return 0;
      A = above[x];
      B = below[x];
      break;
    case 2:
      A = above[x + 1];
      B = below[x - 1];
      break;
    case 3:
      A = here[x - 1];
      B = here[x + 1];
      break;
    default:
      A = above[x - 1];
      B = below[x + 1];
      break;
  }
  // Strict on one side only, so of two equal neighbours one survives: in 3, 5, 5, 3 along a row
  // the first 5 stays and the second goes.
  return (v > A && v >= B) ? v : 0;
}

namespace {

// The index that a border mode reads for p, n samples across: reflected
// step by step as OpenCV's borderInterpolate does (BORDER_REFLECT_101), or
// clamped.
int Bordered(ReferenceMode::Border border, int p, int n) {
  // For n = 5, clamping turns -2 into 0 and 5 into 4; reflection turns them into 2 and 3.
  if (border == ReferenceMode::kReplicate) return p < 0 ? 0 : p >= n ? n - 1 : p;
  // With one sample the reflection would only flip the sign of p and the loop would not end.
  if (n == 1) return 0;
  while (p < 0 || p >= n) p = p < 0 ? -p : 2 * n - 2 - p;
  return p;
}

// Every stage from the intensities: the samples as they are, 0..255 or
// 0..65535.
ReferenceStages StagesOf(const std::vector<float>& intensity, int height, int width, float sigma,
                         bool searched, ReferenceMode mode) {
  ReferenceStages r;
  r.height = height;
  r.width = width;
  const std::size_t count = static_cast<std::size_t>(height) * width;
  r.gx.resize(count);
  r.gy.resize(count);
  r.direction.resize(count);
  r.magnitude.resize(count);
  r.normalised.resize(count);
  r.suppressed.assign(count, 0.0f);  // the frame: no edge
  const float s2 = static_cast<float>(static_cast<double>(sigma) * sigma);
  const bool gaussian = s2 > 0;
  const int W = ReferenceHalfWidth(sigma, searched);
  const int n = 2 * W + 1;
  std::vector<float> kernelX(static_cast<std::size_t>(n) * n), kernelY(kernelX.size());
  for (int dy = -W; dy <= W; ++dy) {
    for (int dx = -W; dx <= W; ++dx) {
      const double e = std::exp(static_cast<double>(-(dy * dy + dx * dx)) / (s2 + (double)s2));
      const std::size_t k = static_cast<std::size_t>(dy + W) * n + (dx + W);
      kernelY[k] = gaussian ? static_cast<float>(e * (dy / (double)s2)) : 0.0f;
      // The minus makes gx positive where the left side is brighter, while gy is positive where
      // the lower side is. Slope 1 therefore lies along the up-right diagonal, the one that
      // direction 2 compares. Without a positive s2 the exponent is 0 / 0, so its result is not
      // used.
      kernelX[k] = gaussian ? static_cast<float>(e * (-dx / (double)s2)) : 0.0f;
    }
  }
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      float gx = 0, gy = 0;
      for (int a = 0; a < n; ++a) {
        for (int b = 0; b < n; ++b) {
          int sy = y + a - W, sx = x + b - W;
          if (sy < 0 || sy >= height || sx < 0 || sx >= width) {
            // Skipping a sample counts it as 0.
            if (mode.border == ReferenceMode::kZero) continue;
            sy = Bordered(mode.border, sy, height);
            sx = Bordered(mode.border, sx, width);
          }
          const double v = intensity[sy * width + sx];
          const std::size_t k = static_cast<std::size_t>(a) * n + b;
          gx = ReferenceResponseStep(gx, v, kernelX[k]);
          gy = ReferenceResponseStep(gy, v, kernelY[k]);
        }
      }
      const std::size_t i = static_cast<std::size_t>(y) * width + x;
      r.gx[i] = gx;
      r.gy[i] = gy;
      r.direction[i] = ReferenceDirection(gx, gy);
      r.magnitude[i] = static_cast<float>(std::sqrt((double)gx * gx + (double)gy * gy));
      // The maximum takes in the frame as well, although the frame cannot hold an edge.
      if (r.maxMagnitude < r.magnitude[i]) r.maxMagnitude = r.magnitude[i];
    }
  }
  if (mode.kind == ReferenceMode::kRelative) {
    r.normaliser = mode.maxMagnitude > 0 ? mode.maxMagnitude : r.maxMagnitude;
    for (std::size_t i = 0; i < count; ++i) {
      // A flat raster can have a maximum of 0; the test avoids 0 / 0.
      r.normalised[i] = r.normaliser == 0 ? 0.0f : r.magnitude[i] / r.normaliser;
    }
  } else {
    r.normaliser = 1;
    r.normalised = r.magnitude;
  }
  for (int y = 1; y < height - 1; ++y) {
    for (int x = 1; x < width - 1; ++x) {
      const float* here = r.normalised.data() + static_cast<std::size_t>(y) * width;
      r.suppressed[static_cast<std::size_t>(y) * width + x] = ReferenceSuppressed(
          here - width, here, here + width, x, r.direction[static_cast<std::size_t>(y) * width + x],
          searched);
    }
  }
  return r;
}

// Serves both depths; a float holds each integer up to 65535 exactly.
template <typename Raster>
std::vector<float> Intensities(const Raster& image) {
  std::vector<float> intensity(static_cast<std::size_t>(image.height) * image.width);
  for (int y = 0; y < image.height; ++y) {
    for (int x = 0; x < image.width; ++x) {
      intensity[static_cast<std::size_t>(y) * image.width + x] = static_cast<float>(image.data[y][x]);
    }
  }
  return intensity;
}

// The edge map of `stages` into `out`, rows of bytes.
void MapOf(const ReferenceStages& stages, float high, float low, TraceOrder order,
           unsigned char* const* out) {
  const int height = stages.height, width = stages.width;
  std::vector<float> edgeMap(stages.suppressed.size());
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const std::size_t i = static_cast<std::size_t>(y) * width + x;
      // Inside this map 0 means edge and 255 means none; the last loop turns that round for the
      // output.
      edgeMap[i] = Interior(y, x, height, width) && stages.suppressed[i] > high ? 0 : 255;
    }
  }
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      if (edgeMap[static_cast<std::size_t>(y) * width + x] == 0) {
        Trace(y, x, low, height, width, edgeMap, stages.suppressed, order);
      }
    }
  }
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      out[y][x] = edgeMap[static_cast<std::size_t>(y) * width + x] == 0 ? 255 : 0;
    }
  }
}

}  // namespace

ReferenceStages ReferenceCannyStages(const GrayImage& image, float sigma, bool searched,
                                     ReferenceMode mode) {
  return StagesOf(Intensities(image), image.height, image.width, sigma, searched, mode);
}

ReferenceStages ReferenceCannyStages(const GrayImage16& image, float sigma, bool searched,
                                     ReferenceMode mode) {
  return StagesOf(Intensities(image), image.height, image.width, sigma, searched, mode);
}

// In quantile mode high and low come in as fractions and leave as magnitudes, on the same scale as
// suppressed, which is not normalised there. With 10 pixels, 0.75 gives rank 8, the eighth
// smallest.
void ReferenceThresholds(const ReferenceStages& stages, ReferenceMode mode, float& high,
                         float& low) {
  if (mode.kind != ReferenceMode::kQuantile) return;
  std::vector<float> sorted = stages.magnitude;
  std::sort(sorted.begin(), sorted.end());
  const double n = static_cast<double>(sorted.size());
  for (float* q : {&high, &low}) {
    // A NaN would pass both rank limits below and become an index, so it is left as it is.
    if (std::isnan(*q)) continue;
    double rank = std::ceil(static_cast<double>(*q) * n);
    if (rank < 1) rank = 1;
    if (rank > n) rank = n;
    *q = sorted[static_cast<std::size_t>(rank) - 1];
  }
}

// Overwrites the image with its edge map, which works because the stages hold their own copy of
// the samples.
void ReferenceCanny(GrayImage& image, float high, float low, float sigma, bool searched,
                    TraceOrder order, ReferenceMode mode) {
  if (!image.data || image.height <= 0 || image.width <= 0) return;
  const ReferenceStages stages = ReferenceCannyStages(image, sigma, searched, mode);
  ReferenceThresholds(stages, mode, high, low);
  MapOf(stages, high, low, order, image.data);
}

// Leaves the 16-bit input alone and returns an 8-bit map of its size.
GrayImage ReferenceCanny(const GrayImage16& image, float high, float low, float sigma,
                         bool searched, TraceOrder order, ReferenceMode mode) {
  GrayImage map(image.height, image.width);
  if (image.data && image.height > 0 && image.width > 0) {
    const ReferenceStages stages = ReferenceCannyStages(image, sigma, searched, mode);
    ReferenceThresholds(stages, mode, high, low);
    MapOf(stages, high, low, order, map.data);
  }
  return map;
}

}  // namespace grayedge::test
