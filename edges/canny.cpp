#include "edges/canny.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <utility>
#include <vector>

#include "common/per_thread.h"
#include "grayedge/parallel.h"
#include "edges/band_kernel.h"
#include "edges/hysteresis.h"
#include "edges/kernel.h"
#include "edges/threshold_levels.h"
#include "edges/working_plane.h"

namespace grayedge {

namespace {

// Output rows per task of the row stages, rows per load of a thread's band
// of samples (fewer rows held per thread, for a few more conversions), and
// rows per band of hysteresis.
constexpr int kBandRows = 32;
constexpr int kStepRows = 16;
constexpr int kTraceBandRows = 64;

// Tells onProgress how many rows are done, one call at a time, never less
// than before; the total only once the edge map is written.
class Progress {
 public:
  Progress(const std::function<void(int, int)>& report, int total)
      : report_(report), total_(total) {}
  void Add(int rows) {
    if (!report_) return;
    std::lock_guard<std::mutex> lock(mutex_);
    done_ += rows;
    report_(std::min(done_, total_ - 1), total_);
  }
  void Finish() {
    if (!report_) return;
    std::lock_guard<std::mutex> lock(mutex_);
    report_(total_, total_);
  }

 private:
  const std::function<void(int, int)>& report_;
  const int total_;
  std::mutex mutex_;
  int done_ = 0;
};

// The samples a detection reads, 8-bit or 16-bit rows, and the bound of
// their values that the fast path's proof takes (edges/correlation.cpp).
struct Samples {
  const unsigned char* const* bytes = nullptr;
  const std::uint16_t* const* words = nullptr;
  int maxSample() const { return words ? 65535 : 255; }
  void LoadInto(PaddedBand& band, int height, int width, int first) const {
    if (words) {
      band.Load(words, height, width, first);
    } else {
      band.Load(bytes, height, width, first);
    }
  }
};

struct Detection {
  const Samples& samples;
  const CannyOptions& options;
  const RowKernels& kernels;
  int height, width;
  std::size_t stride;  // padded row length of every plane
  Plane<float> magnitude;
  // Direction classes, then the hysteresis codes of the same pixels.
  Plane<std::uint8_t> codes;
};

int BandCount(int height, int rows) { return (height + rows - 1) / rows; }

// Stages 1-3: responses, direction classes and magnitudes, band by band.
// False when memory cannot be had; else the largest magnitude.
bool Gradients(Detection& d, int halfWidth, float s2, Progress& progress, float& maxMagnitude) {
  const int height = d.height, width = d.width;
  // Offsets beyond the image never meet a sample; clipping the kernel to
  // them leaves every response as it is.
  const int rowReach = std::min(halfWidth, height - 1);
  const int columnReach = std::min(halfWidth, width - 1);
  const std::size_t strip = d.kernels.strip();
  // One padded copy for all threads once the bands of every thread would
  // hold more rows than it.
  const long long perThread = kStepRows + 2LL * rowReach;
  const bool shared = perThread * ResolveThreads(0) >= height + 2LL * rowReach;
  const BandShape shape(width, shared ? height : kStepRows, rowReach, columnReach, strip);
  const BandKernel kernel =
      MakeBandKernel(shape, s2, rowReach, columnReach, d.samples.maxSample());
  const bool floatSteps = kernel.FloatSteps(d.kernels);
  const SlopeBounds bounds = ComputeSlopeBounds();

  PaddedBand sharedBand;
  if (shared) {
    if (!sharedBand.Allocate(shape)) return false;
    d.samples.LoadInto(sharedBand, height, width, 0);
  }
  struct Scratch {
    PaddedBand band;
    std::vector<float> gx, gy;
  };
  PerThread<Scratch> scratch;
  std::atomic<bool> failed{false};
  const int bands = BandCount(height, kBandRows);
  std::vector<float> bandMax(static_cast<std::size_t>(bands), 0.0f);
  ParallelFor(0, bands, [&](int b) {
    Scratch& s = scratch.local();
    if (s.gx.empty()) {
      s.gx.resize(shape.paddedWidth);
      s.gy.resize(shape.paddedWidth);
    }
    const int first = b * kBandRows, last = std::min(height, first + kBandRows);
    const PaddedBand* band = &sharedBand;
    if (!shared) {
      if (!s.band.Allocated() && !s.band.Allocate(shape)) {
        failed = true;
        return;
      }
      band = &s.band;
    }
    float largest = 0.0f;
    for (int y = first; y < last; ++y) {
      if (!shared && (y - first) % kStepRows == 0) d.samples.LoadInto(s.band, height, width, y);
      d.kernels.correlate(band->At(y, 0), kernel.terms.data(), kernel.terms.size(), floatSteps,
                          shape.paddedWidth, s.gx.data(), s.gy.data());
      const float rowMax =
          d.kernels.classify(s.gx.data(), s.gy.data(), shape.paddedWidth, width, bounds,
                             d.magnitude.Row(y), d.codes.Row(y));
      largest = std::max(largest, rowMax);
    }
    bandMax[static_cast<std::size_t>(b)] = largest;
    progress.Add(last - first);
  });
  if (failed) return false;
  maxMagnitude = *std::max_element(bandMax.begin(), bandMax.end());
  return true;
}

// Stages 3-5 without the tracing: magnitudes divided by the normaliser
// (all 0 when it is 0; nothing to do when it is 1), then suppression of
// interior pixels and the double threshold as codes, written over each
// row's classes.
void SuppressAndThreshold(Detection& d, const CannyLevels& levels, bool dropVertical) {
  const int height = d.height, width = d.width;
  const int bands = BandCount(height, kBandRows);
  if (levels.normaliser != 1.0f) {
    ParallelFor(0, bands, [&](int b) {
      const int last = std::min(height, (b + 1) * kBandRows);
      for (int y = b * kBandRows; y < last; ++y) {
        d.kernels.normalise(d.magnitude.Row(y), d.stride, levels.normaliser);
      }
    });
  }
  ParallelFor(0, bands, [&](int b) {
    std::vector<float> suppressed(d.stride);
    const int last = std::min(height, (b + 1) * kBandRows);
    for (int y = b * kBandRows; y < last; ++y) {
      std::uint8_t* codes = d.codes.Row(y);
      if (y == 0 || y == height - 1) {
        std::fill(codes, codes + d.stride, kNoEdge);
        continue;
      }
      d.kernels.suppress(d.magnitude.Row(y - 1), d.magnitude.Row(y), d.magnitude.Row(y + 1),
                         codes, d.stride, dropVertical, suppressed.data());
      d.kernels.threshold(suppressed.data(), d.stride, levels.high, levels.low, codes);
      codes[0] = codes[width - 1] = kNoEdge;  // the frame never passes a threshold
    }
  });
}

// The planes a caller asked for: direction classes (before the codes take
// their place) and magnitudes divided by maxMagnitude or the largest.
bool PrepareOutputPlanes(CannyPlanes& planes, int height, int width) {
  const std::size_t count = static_cast<std::size_t>(height) * static_cast<std::size_t>(width);
  try {
    planes.magnitude.resize(count);
    planes.direction.resize(count);
  } catch (const std::bad_alloc&) {
    planes = CannyPlanes();
    return false;
  }
  planes.height = height;
  planes.width = width;
  return true;
}

void CopyDirections(Detection& d, CannyPlanes& planes) {
  ParallelFor(0, BandCount(d.height, kBandRows), [&](int b) {
    const int last = std::min(d.height, (b + 1) * kBandRows);
    for (int y = b * kBandRows; y < last; ++y) {
      std::memcpy(planes.direction.data() + static_cast<std::size_t>(y) * d.width, d.codes.Row(y),
                  static_cast<std::size_t>(d.width));
    }
  });
}

// After the magnitudes were divided by `done`: the plane divided by `scale`
// instead, in float as the detector divides.
void CopyMagnitudes(Detection& d, float done, float scale, CannyPlanes& planes) {
  ParallelFor(0, BandCount(d.height, kBandRows), [&](int b) {
    const int last = std::min(d.height, (b + 1) * kBandRows);
    for (int y = b * kBandRows; y < last; ++y) {
      const float* from = d.magnitude.Row(y);
      float* to = planes.magnitude.data() + static_cast<std::size_t>(y) * d.width;
      for (int x = 0; x < d.width; ++x) {
        to[x] = done == scale ? from[x] : scale == 0.0f ? 0.0f : from[x] / scale;
      }
    }
  });
}

// Calls visit(x) for each column 1 .. width - 2 of the row that holds kEdge
// when the scan reaches it (visits may mark more of the row). Strong pixels
// are rare: memchr skips the rest many bytes at a time.
template <typename Visit>
void ForEachEdge(const std::uint8_t* row, int width, Visit&& visit) {
  const std::uint8_t* end = row + width - 1;
  for (const std::uint8_t* p = row + 1; p < end; ++p) {
    p = static_cast<const std::uint8_t*>(std::memchr(p, kEdge, static_cast<std::size_t>(end - p)));
    if (!p) return;
    visit(static_cast<int>(p - row));
  }
}

// Stage 5's tracing: every band from its own strong pixels, at the same
// time; then the chains that cross band edges, from the edge pixels of the
// first and last rows of every band.
void Hysteresis(Detection& d) {
  const int height = d.height, width = d.width;
  std::uint8_t* codes = d.codes.Row(0);
  const int bands = BandCount(height, kTraceBandRows);
  ParallelFor(0, bands, [&](int b) {
    const int first = b * kTraceBandRows, last = std::min(height, first + kTraceBandRows) - 1;
    CodePlanes planes{codes, d.stride, first, last};
    TraceList list;
    for (int y = std::max(first, 1); y <= std::min(last, height - 2); ++y) {
      ForEachEdge(d.codes.Row(y), width, [&](int x) { TraceFrom(y, x, height, width, planes, list); });
    }
  });
  if (bands == 1) return;
  CodePlanes whole{codes, d.stride, 0, height - 1};
  TraceList list;
  for (int b = 0; b < bands; ++b) {
    const int first = b * kTraceBandRows, last = std::min(height, first + kTraceBandRows) - 1;
    for (int y : {first, last}) {
      if (y < 1 || y > height - 2) continue;
      ForEachEdge(d.codes.Row(y), width, [&](int x) { TraceFrom(y, x, height, width, whole, list); });
    }
  }
}

// Writes the edge map into `out`, `height` rows of `width` bytes, which may
// be the rows of the samples themselves.
Status Detect(const Samples& samples, int height, int width, unsigned char* const* out,
              const CannyOptions& options, const RowKernels& kernels, Progress& progress) {
  const float s2 = SquaredSigma(options.sigma);
  const int halfWidth =
      HalfWidth(options.searched ? KernelSizing::kSearched : KernelSizing::kThreshold, s2);
  const std::size_t strip = kernels.strip();
  Detection d{samples, options, kernels, height, width, PlaneStride(width, strip), {}, {}};
  CannyWorkspace own;
  CannyWorkspace::Planes& blocks = (options.workspace ? *options.workspace : own).planes();
  if (!d.magnitude.Allocate(blocks.magnitude, height, d.stride) ||
      !d.codes.Allocate(blocks.codes, height, d.stride)) {
    return OutOfMemory("the edge detector's working planes");
  }
  if (options.planes && !PrepareOutputPlanes(*options.planes, height, width)) {
    return OutOfMemory("the edge detector's planes for the caller");
  }
  float maxMagnitude = 0.0f;
  if (!Gradients(d, halfWidth, s2, progress, maxMagnitude)) {
    return OutOfMemory("the edge detector's bands of samples");
  }
  const CannyLevels levels = ChooseLevels(
      options, maxMagnitude, MagnitudeRows{d.magnitude.Row(0), d.stride, height, width});
  if (options.levels) *options.levels = levels;
  if (options.planes) CopyDirections(d, *options.planes);
  SuppressAndThreshold(d, levels, options.searched);
  if (options.planes) {
    // Magnitudes were divided by the normaliser (1: not at all); the plane
    // holds them divided as relative thresholds would divide them.
    const float scale = options.maxMagnitude > 0 ? options.maxMagnitude : maxMagnitude;
    CopyMagnitudes(d, levels.normaliser, scale, *options.planes);
  }
  Hysteresis(d);
  // Stage 6, the only one that writes the image.
  ParallelFor(0, BandCount(height, kBandRows), [&](int b) {
    const int last = std::min(height, (b + 1) * kBandRows);
    for (int y = b * kBandRows; y < last; ++y) {
      kernels.expand(d.codes.Row(y), static_cast<std::size_t>(width), out[y]);
    }
  });
  return OkStatus();
}

// The detection of a height x width image with rows, into `out`.
Status Run(const Samples& samples, int height, int width, unsigned char* const* out,
           const CannyOptions& options, const RowKernels& kernels) {
  Progress progress(options.onProgress, height);
  // No interior: no edge (the planes, when asked for, as for any image).
  if ((height < 3 || width < 3) && !options.planes && !options.levels) {
    for (int y = 0; y < height; ++y) std::memset(out[y], 0, static_cast<std::size_t>(width));
    progress.Finish();
    return OkStatus();
  }
  Status status;
  try {
    WithThreads(options.threads, [&] {
      status = Detect(samples, height, width, out, options, kernels, progress);
    });
  } catch (const std::bad_alloc&) {  // a work list that could not grow; nothing written yet
    return OutOfMemory("the edge detector's work list");
  }
  if (status.ok()) progress.Finish();
  return status;
}

}  // namespace

Status DetectEdgesWith(GrayImage& image, const CannyOptions& options, const RowKernels& kernels) {
  if (options.threads < 0) return InvalidArgument("the thread count is negative");
  if (!(options.maxMagnitude >= 0) || std::isinf(options.maxMagnitude)) {
    return InvalidArgument("the largest magnitude to normalise by is negative or not finite");
  }
  if (!image.data || image.height <= 0 || image.width <= 0) return OkStatus();
  Samples samples;
  samples.bytes = image.data;
  return Run(samples, image.height, image.width, image.data, options, kernels);
}

Status DetectEdgesWith(const GrayImage16& image, GrayImage& edges, const CannyOptions& options,
                       const RowKernels& kernels) {
  if (options.threads < 0) return InvalidArgument("the thread count is negative");
  if (!(options.maxMagnitude >= 0) || std::isinf(options.maxMagnitude)) {
    return InvalidArgument("the largest magnitude to normalise by is negative or not finite");
  }
  if (!image.data) {
    edges = GrayImage();
    return OkStatus();
  }
  GrayImage map(image.height, image.width);
  if (!map.data) return OutOfMemory("the edge map");
  if (image.height > 0 && image.width > 0) {
    Samples samples;
    samples.words = image.data;
    if (Status s = Run(samples, image.height, image.width, map.data, options, kernels); !s) {
      return s;
    }
  }
  edges = std::move(map);
  return OkStatus();
}

Status DetectEdges(const GrayImage16& image, GrayImage& edges, const CannyOptions& options) {
  return DetectEdgesWith(image, edges, options, BestRowKernels());
}

Status DetectEdges(GrayImage& image, const CannyOptions& options) {
  return DetectEdgesWith(image, options, BestRowKernels());
}

// Every core the caller's context allows: the bits are the same for every
// thread count, so the default is the fastest, and a caller that limits
// threads (WithThreads, or its own oneTBB arena) limits these calls too.
bool GrayImage::CannyEdges(float high, float low, float sigma) {
  CannyOptions options;
  options.high = high;
  options.low = low;
  options.sigma = sigma;
  return DetectEdges(*this, options).ok();
}

bool GrayImage::CannyEdgesSearched(float high, float low, float sigma) {
  CannyOptions options;
  options.high = high;
  options.low = low;
  options.sigma = sigma;
  options.searched = true;
  return DetectEdges(*this, options).ok();
}

}  // namespace grayedge
