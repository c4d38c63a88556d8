#include "edges/canny.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <new>
#include <vector>

#include "edges/correlation.h"
#include "edges/hysteresis.h"

namespace grayedge {

namespace {

enum GradientDirection : std::uint8_t {
  kVertical = 1,
  kDiagonal45 = 2,
  kHorizontal = 3,
  kDiagonal135 = 4,
};

// A working plane of `height` rows of `width` values in one block.
template <typename T>
class Plane {
 public:
  bool Allocate(int height, int width) {
    width_ = width;
    values_.reset(new (std::nothrow) T[static_cast<std::size_t>(height) * width]);
    return values_ != nullptr;
  }
  T* Row(int y) { return values_.get() + static_cast<std::size_t>(y) * width_; }
  const T* Row(int y) const { return values_.get() + static_cast<std::size_t>(y) * width_; }
  void Release() { values_.reset(); }

 private:
  std::unique_ptr<T[]> values_;
  int width_ = 0;
};

struct SlopeBounds {
  float tanPi8;
  float tan3Pi8;
};

SlopeBounds ComputeSlopeBounds() {
  return {static_cast<float>(std::tan(0.39269908169872414)),
          static_cast<float>(std::tan(1.1780972450961724))};
}

std::uint8_t DirectionOf(float gx, float gy, SlopeBounds bounds) {
  if (gx == 0.0f) return kVertical;
  const float slope = gy / gx;
  if (slope > bounds.tanPi8 && slope <= bounds.tan3Pi8) return kDiagonal45;
  if (slope > -bounds.tanPi8 && slope <= bounds.tanPi8) return kHorizontal;
  if (slope > -bounds.tan3Pi8 && slope <= -bounds.tanPi8) return kDiagonal135;
  return kVertical;
}

// Stage 1-3: responses, direction classes and magnitudes, row by row.
// Returns the largest magnitude, or -1 when memory cannot be had.
float Gradients(const GrayImage& image, float s2, int halfWidth, Plane<float>& magnitude,
                Plane<std::uint8_t>& direction) {
  const int height = image.height, width = image.width;
  // Offsets beyond the image never meet a sample; clipping the kernel to
  // them leaves every response as it is.
  const int rowReach = std::min(halfWidth, height - 1);
  const int columnReach = std::min(halfWidth, width - 1);
  PaddedPlane plane;
  if (!plane.Build(image.data, height, width, rowReach, columnReach)) return -1.0f;
  const KernelTerms kernel = NonZeroTerms(s2, rowReach, columnReach);
  const std::vector<PlaneTerm> termsX = ToPlaneTerms(plane, kernel.x);
  const std::vector<PlaneTerm> termsY = ToPlaneTerms(plane, kernel.y);
  std::vector<float> gx(plane.PaddedWidth()), gy(plane.PaddedWidth());

  const SimdPath path = ActiveSimdPath();
  const SlopeBounds bounds = ComputeSlopeBounds();
  float maxMagnitude = 0.0f;
  for (int y = 0; y < height; ++y) {
    CorrelateRow(path, plane, termsX, y, gx.data());
    CorrelateRow(path, plane, termsY, y, gy.data());
    float* magnitudeRow = magnitude.Row(y);
    std::uint8_t* directionRow = direction.Row(y);
    for (int x = 0; x < width; ++x) {
      const double gxd = gx[x], gyd = gy[x];
      directionRow[x] = DirectionOf(gx[x], gy[x], bounds);
      magnitudeRow[x] = static_cast<float>(std::sqrt(gxd * gxd + gyd * gyd));
      if (maxMagnitude < magnitudeRow[x]) maxMagnitude = magnitudeRow[x];
    }
  }
  return maxMagnitude;
}

void Normalise(Plane<float>& magnitude, int height, int width, float maxMagnitude) {
  for (int y = 0; y < height; ++y) {
    float* row = magnitude.Row(y);
    for (int x = 0; x < width; ++x) row[x] = maxMagnitude == 0.0f ? 0.0f : row[x] / maxMagnitude;
  }
}

// Stage 4, and the frame's NaN.
void Suppress(const Plane<float>& magnitude, const Plane<std::uint8_t>& direction, int height,
              int width, SuppressionRule rule, Plane<float>& suppressed) {
  const float frame = std::numeric_limits<float>::quiet_NaN();
  for (int y = 0; y < height; ++y) {
    float* out = suppressed.Row(y);
    if (y == 0 || y == height - 1) {
      std::fill(out, out + width, frame);
      continue;
    }
    const float* above = magnitude.Row(y - 1);
    const float* here = magnitude.Row(y);
    const float* below = magnitude.Row(y + 1);
    const std::uint8_t* classes = direction.Row(y);
    out[0] = frame;
    out[width - 1] = frame;
    for (int x = 1; x < width - 1; ++x) {
      float a, b;
      switch (classes[x]) {
        case kVertical:
          if (rule == SuppressionRule::kDropVertical) {
            out[x] = 0.0f;
            continue;
          }
          a = above[x];
          b = below[x];
          break;
        case kDiagonal45:
          a = above[x + 1];
          b = below[x - 1];
          break;
        case kHorizontal:
          a = here[x - 1];
          b = here[x + 1];
          break;
        default:  // kDiagonal135
          a = above[x - 1];
          b = below[x + 1];
          break;
      }
      const float v = here[x];
      out[x] = v > a && v >= b ? v : 0.0f;
    }
  }
}

// Stage 5: 0 marks an edge pixel, 255 any other.
void Hysteresis(const GrayImage& image, float high, float low, Plane<float>& suppressed,
                Plane<float>& edgeMap) {
  const int height = image.height, width = image.width;
  for (int y = 0; y < height; ++y) {
    const float* in = suppressed.Row(y);
    float* out = edgeMap.Row(y);
    for (int x = 0; x < width; ++x) out[x] = in[x] > high ? 0.0f : 255.0f;
  }
  std::vector<float*> edgeRows(height);
  std::vector<const float*> suppressedRows(height);
  for (int y = 0; y < height; ++y) {
    edgeRows[y] = edgeMap.Row(y);
    suppressedRows[y] = suppressed.Row(y);
  }
  TraceList list;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      if (edgeRows[y][x] == 0.0f) {
        TraceFrom(y, x, low, height, width, edgeRows.data(), suppressedRows.data(), list);
      }
    }
  }
}

}  // namespace

bool RunCanny(GrayImage& image, float high, float low, float sigma, KernelSizing sizing,
              SuppressionRule rule) {
  if (!image.data || image.height <= 0 || image.width <= 0) return true;
  const int height = image.height, width = image.width;
  const float s2 = SquaredSigma(sigma);
  const int halfWidth = HalfWidth(sizing, s2);

  Plane<float> magnitude;
  Plane<std::uint8_t> direction;
  if (!magnitude.Allocate(height, width) || !direction.Allocate(height, width)) return false;
  const float maxMagnitude = Gradients(image, s2, halfWidth, magnitude, direction);
  if (maxMagnitude < 0.0f) return false;
  Normalise(magnitude, height, width, maxMagnitude);

  Plane<float> suppressed;
  if (!suppressed.Allocate(height, width)) return false;
  Suppress(magnitude, direction, height, width, rule, suppressed);
  magnitude.Release();
  direction.Release();

  Plane<float> edgeMap;
  if (!edgeMap.Allocate(height, width)) return false;
  Hysteresis(image, high, low, suppressed, edgeMap);

  for (int y = 0; y < height; ++y) {
    const float* edges = edgeMap.Row(y);
    unsigned char* samples = image.data[y];
    for (int x = 0; x < width; ++x) samples[x] = edges[x] == 0.0f ? 255 : 0;
  }
  return true;
}

bool GrayImage::CannyEdges(float high, float low, float sigma) {
  return RunCanny(*this, high, low, sigma, KernelSizing::kThreshold,
                  SuppressionRule::kCompareVertical);
}

bool GrayImage::CannyEdgesSearched(float high, float low, float sigma) {
  return RunCanny(*this, high, low, sigma, KernelSizing::kSearched,
                  SuppressionRule::kDropVertical);
}

}  // namespace grayedge
