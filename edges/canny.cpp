#include "edges/canny.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <memory>
#include <new>
#include <vector>

#include "edges/correlation.h"
#include "edges/gradient_rows.h"
#include "edges/hysteresis.h"

namespace grayedge {

namespace {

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
  T* data() { return values_.get(); }

 private:
  std::unique_ptr<T[]> values_;
  int width_ = 0;
};

// Stages 1-3: responses, direction classes and magnitudes, band by band.
// Returns the largest magnitude, or -1 when memory cannot be had.
float Gradients(const GrayImage& image, float s2, int halfWidth, Plane<float>& magnitude,
                Plane<std::uint8_t>& direction) {
  const int height = image.height, width = image.width;
  // Offsets beyond the image never meet a sample; clipping the kernel to
  // them leaves every response as it is.
  const int rowReach = std::min(halfWidth, height - 1);
  const int columnReach = std::min(halfWidth, width - 1);
  PaddedBand band;
  if (!band.Allocate(width, rowReach, columnReach)) return -1.0f;
  const BandKernel kernel = MakeBandKernel(band, s2, rowReach, columnReach);
  std::vector<float> gx(band.PaddedWidth()), gy(band.PaddedWidth());

  const SimdPath path = ActiveSimdPath();
  const SlopeBounds bounds = ComputeSlopeBounds();
  float maxMagnitude = 0.0f;
  for (int first = 0; first < height; first += PaddedBand::kBandRows) {
    band.Load(image.data, height, width, first);
    const int last = std::min(height, first + PaddedBand::kBandRows);
    for (int y = first; y < last; ++y) {
      CorrelateRow(path, band, kernel, y, gx.data(), gy.data());
      const float rowMax = ClassifyRow(path, gx.data(), gy.data(), width, bounds, magnitude.Row(y),
                                       direction.Row(y));
      if (maxMagnitude < rowMax) maxMagnitude = rowMax;
    }
  }
  return maxMagnitude;
}

// Stages 3-5 without the tracing: normalised magnitudes (all 0 when the
// largest is 0), suppression of interior pixels, and the double threshold
// as codes. Normalised rows are made once each, in a ring of three.
void SuppressAndThreshold(Plane<float>& magnitude, Plane<std::uint8_t>& direction, int height,
                          int width, float maxMagnitude, SuppressionRule rule, float high,
                          float low, Plane<std::uint8_t>& codes) {
  std::fill(codes.Row(0), codes.Row(0) + width, kNoEdge);
  std::fill(codes.Row(height - 1), codes.Row(height - 1) + width, kNoEdge);
  std::vector<float> ring(3 * static_cast<std::size_t>(width)), suppressed(width);
  auto normalised = [&](int y) { return ring.data() + static_cast<std::size_t>(y % 3) * width; };
  auto normalise = [&](int y) {
    const float* in = magnitude.Row(y);
    float* out = normalised(y);
    for (int x = 0; x < width; ++x) out[x] = maxMagnitude == 0.0f ? 0.0f : in[x] / maxMagnitude;
  };
  const SimdPath path = ActiveSimdPath();
  normalise(0);
  normalise(1);
  for (int y = 1; y < height - 1; ++y) {
    normalise(y + 1);
    SuppressRow(path, normalised(y - 1), normalised(y), normalised(y + 1), direction.Row(y), width,
                rule == SuppressionRule::kDropVertical, suppressed.data());
    std::uint8_t* out = codes.Row(y);
    out[0] = out[width - 1] = kNoEdge;  // the frame never passes a threshold
    for (int x = 1; x < width - 1; ++x) {
      const float v = suppressed[x];
      out[x] = v > high ? kEdge : v > low ? kCandidate : kNoEdge;
    }
  }
}

void Hysteresis(int height, int width, Plane<std::uint8_t>& codes) {
  CodePlanes planes{codes.data(), width};
  TraceList list;
  for (int y = 1; y < height - 1; ++y) {
    const std::uint8_t* row = codes.Row(y);
    for (int x = 1; x < width - 1; ++x) {
      if (row[x] == kEdge) TraceFrom(y, x, height, width, planes, list);
    }
  }
}

}  // namespace

bool RunCanny(GrayImage& image, float high, float low, float sigma, KernelSizing sizing,
              SuppressionRule rule) {
  if (!image.data || image.height <= 0 || image.width <= 0) return true;
  const int height = image.height, width = image.width;
  Plane<std::uint8_t> codes;
  if (!codes.Allocate(height, width)) return false;
  if (height < 3 || width < 3) {
    std::fill(codes.data(), codes.data() + static_cast<std::size_t>(height) * width, kNoEdge);
  } else {
    const float s2 = SquaredSigma(sigma);
    const int halfWidth = HalfWidth(sizing, s2);
    Plane<float> magnitude;
    Plane<std::uint8_t> direction;
    if (!magnitude.Allocate(height, width) || !direction.Allocate(height, width)) return false;
    const float maxMagnitude = Gradients(image, s2, halfWidth, magnitude, direction);
    if (maxMagnitude < 0.0f) return false;
    SuppressAndThreshold(magnitude, direction, height, width, maxMagnitude, rule, high, low, codes);
    Hysteresis(height, width, codes);
  }
  for (int y = 0; y < height; ++y) {
    const std::uint8_t* row = codes.Row(y);
    unsigned char* samples = image.data[y];
    for (int x = 0; x < width; ++x) samples[x] = row[x] == kEdge ? 255 : 0;
  }
  return true;
}

bool GrayImage::CannyEdges(float high, float low, float sigma) {
  return RunCanny(*this, high, low, sigma, KernelSizing::kThreshold,
                  SuppressionRule::kCompareVertical);
}

bool GrayImage::CannyEdgesSearched(float high, float low, float sigma) {
  return RunCanny(*this, high, low, sigma, KernelSizing::kSearched, SuppressionRule::kDropVertical);
}

}  // namespace grayedge

#include "edges/canny_options.h"

namespace grayedge {

Status DetectEdges(GrayImage& image, const CannyOptions& options) {
  if (options.threads < 0) return InvalidArgument("the thread count is negative");
  const bool done =
      RunCanny(image, options.high, options.low, options.sigma,
               options.searched ? KernelSizing::kSearched : KernelSizing::kThreshold,
               options.searched ? SuppressionRule::kDropVertical : SuppressionRule::kCompareVertical);
  return done ? OkStatus() : OutOfMemory("the edge detector's working planes");
}

}  // namespace grayedge
