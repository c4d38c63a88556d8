#include "edges/canny.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <new>
#include <utility>
#include <vector>

#include "common/per_thread.h"
#include "grayedge/canny_workspace.h"
#include "grayedge/parallel.h"
#include "edges/band_kernel.h"
#include "edges/canny_mask.h"
#include "edges/hysteresis.h"
#include "edges/kernel.h"
#include "edges/threshold_levels.h"
#include "edges/working_plane.h"

namespace grayedge {

namespace {

// Rows per task of the row stages: enough tasks for every thread to take
// several (the pool balances them as threads finish), no fewer rows than
// make a task worth its scheduling; and rows per load of a thread's band
// of samples (fewer rows held per thread, for a few more conversions).
constexpr int kFewestBandRows = 8;
constexpr int kMostBandRows = 32;
constexpr int kTasksPerThread = 12;
constexpr int kStepRows = 16;
// The farthest a kernel reads past the image's edge with a border mode
// other than zero (sigma about 314).
constexpr int kMostBorderReach = 1024;

// A magnitude plane larger than this outgrows the last-level caches (32 MiB
// on the processors measured): suppression reads it back from memory, so
// writing it through the caches only costs the reads of lines about to be
// overwritten and evicts what the threads still use.
std::atomic<std::size_t> streamedPlaneBytes{std::size_t{24} << 20};

// What the latest detection's responses took, for LatestDetectionTookFloatSteps.
std::atomic<bool> latestFloatSteps{false};

int RowsPerBand(int height, int threads) {
  const long long rows = height / (static_cast<long long>(threads) * kTasksPerThread);
  return static_cast<int>(std::clamp<long long>(rows, kFewestBandRows, kMostBandRows));
}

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
// their values that the fast path's proof takes (FloatStepsAreExact, edges/band_kernel.cpp).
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
  int bandRows;        // rows per task of every row stage
  int bands;
  Plane<float> magnitude;
  // Direction classes, then the hysteresis codes of the same pixels.
  Plane<std::uint8_t> codes;
  // Whether the planes outgrow the caches: their rows and the edge map's
  // are then written past them (streamedPlaneBytes).
  bool stream;
  int First(int band) const { return band * bandRows; }
  int End(int band) const { return std::min(height, (band + 1) * bandRows); }
};

int BandCount(int height, int rows) { return (height + rows - 1) / rows; }

bool CancelAsked(const CannyOptions& options) {
  return options.cancel && options.cancel->load(std::memory_order_relaxed);
}

// Stages 1-3: responses, direction classes and magnitudes, band by band.
// False when memory cannot be had; else the largest magnitude. A cancel
// ends each band at its next row, leaving the planes unfinished.
bool Gradients(Detection& d, int halfWidth, float s2, Progress& progress, float& maxMagnitude) {
  const int height = d.height, width = d.width;
  // With zero borders, offsets beyond the image never meet a sample;
  // clipping the kernel to them leaves every response as it is. The other
  // modes read something there: the whole kernel, over padding that holds
  // the samples they read.
  const bool zero = d.options.border == BorderMode::kZero;
  const int rowReach = zero ? std::min(halfWidth, height - 1) : halfWidth;
  const int columnReach = zero ? std::min(halfWidth, width - 1) : halfWidth;
  const std::size_t strip = d.kernels.strip();
  // One padded copy for all threads once the bands of every thread would
  // hold more rows than it.
  const int stepRows = std::min(kStepRows, d.bandRows);
  const long long perThread = stepRows + 2LL * rowReach;
  const bool shared = perThread * ResolveThreads(0) >= height + 2LL * rowReach;
  const BandShape shape(width, shared ? height : stepRows, rowReach, columnReach, strip,
                        d.options.border);
  const BandKernel kernel =
      MakeBandKernel(shape, s2, rowReach, columnReach, d.samples.maxSample());
  const bool floatSteps = kernel.FloatSteps(d.kernels);
  latestFloatSteps.store(floatSteps, std::memory_order_relaxed);
  const SlopeBounds bounds = ComputeSlopeBounds();
  const bool stream = d.stream;

  PaddedBand sharedBand;
  if (shared) {
    if (!sharedBand.Allocate(shape)) return false;
    d.samples.LoadInto(sharedBand, height, width, 0);
  }
  struct Scratch {
    PaddedBand band;
    std::vector<float> gx, gy;
    std::vector<std::uint8_t> classes;  // a row's, when streamed to the plane
  };
  PerThread<Scratch> scratch;
  std::atomic<bool> failed{false};
  std::vector<float> bandMax(static_cast<std::size_t>(d.bands), 0.0f);
  ParallelFor(0, d.bands, [&](int b) {
    Scratch& s = scratch.local();
    if (s.gx.empty()) {
      s.gx.resize(shape.paddedWidth);
      s.gy.resize(shape.paddedWidth);
      if (stream) s.classes.resize(shape.paddedWidth);
    }
    const int first = d.First(b), last = d.End(b);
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
      if (CancelAsked(d.options)) return;
      if (!shared && (y - first) % stepRows == 0) d.samples.LoadInto(s.band, height, width, y);
      d.kernels.correlate(band->At(y, 0), kernel.terms.data(), kernel.terms.size(), floatSteps,
                          shape.paddedWidth, s.gx.data(), s.gy.data());
      const float rowMax =
          d.kernels.classify(s.gx.data(), s.gy.data(), shape.paddedWidth, width, bounds, stream,
                             d.magnitude.Row(y), stream ? s.classes.data() : d.codes.Row(y));
      if (stream) d.kernels.streamBytes(s.classes.data(), shape.paddedWidth, d.codes.Row(y));
      largest = std::max(largest, rowMax);
    }
    if (stream) FlushStreamedRows();
    bandMax[static_cast<std::size_t>(b)] = largest;
    progress.Add(last - first);
  });
  if (failed) return false;
  maxMagnitude = *std::max_element(bandMax.begin(), bandMax.end());
  return true;
}

// The planes a caller asked for: direction classes (before the codes take
// their place) and magnitudes divided by maxMagnitude or the largest.
bool PrepareOutputPlanes(CannyPlanes& planes, int height, int width) {
  const std::size_t count = static_cast<std::size_t>(height) * static_cast<std::size_t>(width);
  if (!planes.magnitudeInto || !planes.directionInto) {
    try {
      planes.magnitude.resize(count);
      planes.direction.resize(count);
    } catch (const std::bad_alloc&) {
      planes.magnitude = {};
      planes.direction = {};
      return false;
    }
  }
  planes.height = height;
  planes.width = width;
  return true;
}

float* MagnitudeOut(CannyPlanes& planes) {
  return planes.magnitudeInto && planes.directionInto ? planes.magnitudeInto
                                                      : planes.magnitude.data();
}

std::uint8_t* DirectionOut(CannyPlanes& planes) {
  return planes.magnitudeInto && planes.directionInto ? planes.directionInto
                                                      : planes.direction.data();
}

void CopyDirections(Detection& d, CannyPlanes& planes) {
  ParallelFor(0, d.bands, [&](int b) {
    for (int y = d.First(b); y < d.End(b); ++y) {
      std::memcpy(DirectionOut(planes) + static_cast<std::size_t>(y) * d.width, d.codes.Row(y),
                  static_cast<std::size_t>(d.width));
    }
  });
}

// The magnitudes (never divided in their plane) divided by `scale`, in
// float as the detector divides.
void CopyMagnitudes(Detection& d, float scale, CannyPlanes& planes) {
  // The whole strips of a row through the vector loop (the same IEEE
  // quotients, and nothing written past them), the rest one by one.
  const std::size_t strip = d.kernels.strip();
  const std::size_t whole = static_cast<std::size_t>(d.width) / strip * strip;
  ParallelFor(0, d.bands, [&](int b) {
    for (int y = d.First(b); y < d.End(b); ++y) {
      const float* from = d.magnitude.Row(y);
      float* to = MagnitudeOut(planes) + static_cast<std::size_t>(y) * d.width;
      if (whole) d.kernels.normalise(from, whole, scale, to);
      for (std::size_t x = whole; x < static_cast<std::size_t>(d.width); ++x) {
        to[x] = scale == 0.0f ? 0.0f : from[x] / scale;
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

// One thread's rows for suppression: normalised magnitudes of rows y - 1,
// y and y + 1 in turn, and the suppressed values of row y, each with values
// before and after for the neighbours of its first and last columns.
class SuppressionRows {
 public:
  // Rows of `stride` values; the first call allocates them.
  void Fit(std::size_t stride) {
    if (!values_.empty()) return;
    stride_ = stride + 2 * kMargin;
    values_.assign(4 * stride_, 0.0f);
  }
  float* Normalised(int y) { return Slot(static_cast<std::size_t>(y) % 3); }
  float* Suppressed() { return Slot(3); }

 private:
  static constexpr std::size_t kMargin = 16;  // whole vectors on every target here
  float* Slot(std::size_t i) { return values_.data() + i * stride_ + kMargin; }
  std::size_t stride_ = 0;
  std::vector<float> values_;
};

// Stages 3-5 for the rows of one band: magnitudes divided by the normaliser
// (all 0 when it is 0), suppression of interior pixels and the double
// threshold as codes, written over each row's classes; then the tracing
// from the band's strong pixels within its own rows, so that bands run at
// the same time. Returns in `seeds` (row, column pairs) the edge pixels of
// the band's first and last rows, where chains may go on into other bands.
void SuppressAndTraceBand(Detection& d, int b, const CannyLevels& levels, SuppressionRows& rows,
                          std::vector<int>& seeds) {
  const int height = d.height, width = d.width;
  const CannyOptions& o = d.options;
  const int first = d.First(b), last = d.End(b);
  for (int y : {0, height - 1}) {
    if (y >= first && y < last) std::fill(d.codes.Row(y), d.codes.Row(y) + d.stride, kNoEdge);
  }
  // Interior rows of the band: their neighbours above and below exist.
  const int from = std::max(first, 1), to = std::min(last, height - 1);
  if (from >= to) return;
  // A normaliser of 1 leaves every magnitude as it is: suppression reads the plane.
  const bool divide = levels.normaliser != 1.0f;
  const auto normalised = [&](int y) -> const float* {
    return divide ? rows.Normalised(y) : d.magnitude.Row(y);
  };
  const auto normalise = [&](int y) {
    if (divide) d.kernels.normalise(d.magnitude.Row(y), d.stride, levels.normaliser, rows.Normalised(y));
  };
  normalise(from - 1);
  normalise(from);
  for (int y = from; y < to; ++y) {
    normalise(y + 1);
    std::uint8_t* codes = d.codes.Row(y);
    d.kernels.suppress(normalised(y - 1), normalised(y), normalised(y + 1), codes, d.stride,
                       o.searched, rows.Suppressed());
    d.kernels.threshold(rows.Suppressed(), d.stride, levels.high, levels.low, codes);
    codes[0] = codes[width - 1] = kNoEdge;  // the frame never passes a threshold
    if (o.mask) ClearOutside(codes, o.mask[y], width);
  }
  CodePlanes planes{d.codes.Row(0), d.stride, first, last - 1};
  TraceList list;
  for (int y = from; y < to; ++y) {
    ForEachEdge(d.codes.Row(y), width, [&](int x) { TraceFrom(y, x, height, width, planes, list); });
  }
  seeds.clear();
  for (int y = from; y < to; y += std::max(1, to - 1 - from)) {
    ForEachEdge(d.codes.Row(y), width, [&](int x) {
      seeds.push_back(y);
      seeds.push_back(x);
    });
  }
}

// The codes of every row, read and marked by threads at the same time: a
// pixel goes from candidate to edge only, so a thread that still sees a
// candidate another has just marked lists it once more (a pixel expanded
// twice finds nothing new), and one that sees the mark leaves the pixel to
// the thread that made it. The marked set is the same closure either way.
struct SharedCodePlanes {
  std::uint8_t* codes;
  std::size_t stride;
  std::uint8_t* At(int r, int c) const {
    return codes + static_cast<std::size_t>(r) * stride + static_cast<std::size_t>(c);
  }
  bool IsCandidate(int r, int c) const {
    return __atomic_load_n(At(r, c), __ATOMIC_RELAXED) == kCandidate;
  }
  void Mark(int r, int c) { __atomic_store_n(At(r, c), std::uint8_t{kEdge}, __ATOMIC_RELAXED); }
};

// The planes of calls that bring no workspace: those of the last such call
// are kept for the next, so that a caller detecting frame after frame (the
// Python module, GrayImage::CannyEdges in a loop) maps them once, not on
// every frame. Calls at the same time each take their own; one is kept.
class KeptWorkspace {
 public:
  explicit KeptWorkspace(CannyWorkspace* given) : given_(given) {
    if (given_) return;
    {
      std::lock_guard<std::mutex> lock(Mutex());
      own_ = std::move(Slot());
    }
    if (!own_) own_ = std::make_unique<CannyWorkspace>();
  }
  ~KeptWorkspace() {
    if (!own_) return;
    std::lock_guard<std::mutex> lock(Mutex());
    if (!Slot()) Slot() = std::move(own_);
  }
  KeptWorkspace(const KeptWorkspace&) = delete;
  KeptWorkspace& operator=(const KeptWorkspace&) = delete;
  CannyWorkspace& Get() { return given_ ? *given_ : *own_; }

 private:
  static std::mutex& Mutex() {
    static std::mutex mutex;
    return mutex;
  }
  // Never destroyed: a detection may still run while the process exits.
  static std::unique_ptr<CannyWorkspace>& Slot() {
    static auto* const slot = new std::unique_ptr<CannyWorkspace>();
    return *slot;
  }
  CannyWorkspace* const given_;
  std::unique_ptr<CannyWorkspace> own_;
};

// Where a detection writes its map: `rows`, `height` rows of `width` bytes
// (which may be the rows of the samples themselves), or, when `make` is
// set, the rows it gives once the samples are no longer read (null when
// memory runs out), so that the caller may free the samples first.
struct MapRows {
  unsigned char* const* rows = nullptr;
  std::function<unsigned char* const*()> make;

  bool Ready() {
    if (make) {
      rows = make();
      make = nullptr;
    }
    return rows != nullptr;
  }
};

// Writes the edge map into `out`.
Status Detect(const Samples& samples, int height, int width, MapRows& out,
              const CannyOptions& options, const RowKernels& kernels, Progress& progress) {
  const float s2 = SquaredSigma(options.sigma);
  const int halfWidth =
      HalfWidth(options.searched ? KernelSizing::kSearched : KernelSizing::kThreshold, s2);
  const std::size_t stride = PlaneStride(width, kernels.strip());
  const int bandRows = RowsPerBand(height, ResolveThreads(0));
  const bool stream = static_cast<double>(height) * static_cast<double>(stride) * sizeof(float) >
                      static_cast<double>(streamedPlaneBytes.load(std::memory_order_relaxed));
  Detection d{samples,  options, kernels, height, width, stride, bandRows,
              BandCount(height, bandRows), {}, {}, stream};
  KeptWorkspace kept(options.workspace);
  CannyWorkspace::Planes& blocks = kept.Get().planes();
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
  if (CancelAsked(options)) return Cancelled();
  MagnitudeRows magnitudes{d.magnitude.Row(0), d.stride, height, width};
  if (options.mask) {
    magnitudes.inside = options.mask;
    maxMagnitude = InsideMaximum(magnitudes);
  }
  const CannyLevels levels = ChooseLevels(options, maxMagnitude, magnitudes);
  // The last read: from here on the planes and the map are written whole.
  if (CancelAsked(options)) return Cancelled();
  if (options.levels) *options.levels = levels;
  if (options.planes) {
    CopyDirections(d, *options.planes);  // before the codes take their place
    // Divided as relative thresholds would divide them.
    const float scale = options.maxMagnitude > 0 ? options.maxMagnitude : maxMagnitude;
    CopyMagnitudes(d, scale, *options.planes);
  }
  if (!out.Ready()) return OutOfMemory("the edge map");
  PerThread<SuppressionRows> rows;
  std::vector<std::vector<int>> seeds(static_cast<std::size_t>(d.bands));
  ParallelFor(0, d.bands, [&](int b) {
    SuppressionRows& own = rows.local();
    own.Fit(d.stride);
    SuppressAndTraceBand(d, b, levels, own, seeds[static_cast<std::size_t>(b)]);
  });
  // Chains that cross band edges, followed from every band's seeds at once.
  if (d.bands > 1) {
    ParallelFor(0, d.bands, [&](int b) {
      SharedCodePlanes shared{d.codes.Row(0), d.stride};
      TraceList list;
      const std::vector<int>& s = seeds[static_cast<std::size_t>(b)];
      for (std::size_t i = 0; i < s.size(); i += 2) TraceFrom(s[i], s[i + 1], height, width, shared, list);
    });
  }
  // Stage 6, the only one that writes the image.
  ParallelFor(0, d.bands, [&](int b) {
    for (int y = d.First(b); y < d.End(b); ++y) {
      kernels.expand(d.codes.Row(y), static_cast<std::size_t>(width), d.stream, out.rows[y]);
    }
    if (d.stream) FlushStreamedRows();
  });
  return OkStatus();
}

Status CheckSettings(const CannyOptions& options) {
  if (options.threads < 0) return InvalidArgument("the thread count is negative");
  if (!(options.maxMagnitude >= 0) || std::isinf(options.maxMagnitude)) {
    return InvalidArgument("the largest magnitude to normalise by is negative or not finite");
  }
  // Zero borders clip the kernel to the image; the others read all of it.
  if (options.border != BorderMode::kZero &&
      HalfWidth(options.searched ? KernelSizing::kSearched : KernelSizing::kThreshold,
                SquaredSigma(options.sigma)) > kMostBorderReach) {
    return InvalidArgument("a kernel this wide (sigma " + std::to_string(options.sigma) +
                           ") reads more than " + std::to_string(kMostBorderReach) +
                           " samples beyond the image, which only zero borders allow");
  }
  return OkStatus();
}

// The detection of a height x width image with rows, into `out`.
Status Run(const Samples& samples, int height, int width, MapRows out,
           const CannyOptions& options, const RowKernels& kernels) {
  Progress progress(options.onProgress, height);
  // No interior: no edge (the planes, when asked for, as for any image).
  if ((height < 3 || width < 3) && !options.planes && !options.levels) {
    if (!out.Ready()) return OutOfMemory("the edge map");
    for (int y = 0; y < height; ++y) std::memset(out.rows[y], 0, static_cast<std::size_t>(width));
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

bool LatestDetectionTookFloatSteps() { return latestFloatSteps.load(std::memory_order_relaxed); }

void SetStreamedPlaneBytes(std::size_t bytes) {
  streamedPlaneBytes.store(bytes, std::memory_order_relaxed);
}

Status DetectEdgesWith(GrayImage& image, const CannyOptions& options, const RowKernels& kernels) {
  if (Status s = CheckSettings(options); !s) return s;
  if (!image.data || image.height <= 0 || image.width <= 0) return OkStatus();
  Samples samples;
  samples.bytes = image.data;
  return Run(samples, image.height, image.width, MapRows{image.data, nullptr}, options, kernels);
}

Status DetectEdgesOnRows(const unsigned char* const* rows, int height, int width,
                         unsigned char* const* out, const CannyOptions& options) {
  if (Status s = CheckSettings(options); !s) return s;
  if (height <= 0 || width <= 0) return OkStatus();
  Samples samples;
  samples.bytes = rows;
  return Run(samples, height, width, MapRows{out, nullptr}, options, BestRowKernels());
}

namespace {

// The 16-bit detection. With `consumed` (the image itself), the image's
// rows go as soon as the gradients are taken, and the map is made in their
// place.
Status Detect16(const GrayImage16& image, GrayImage16* consumed, GrayImage& edges,
                const CannyOptions& options, const RowKernels& kernels) {
  if (Status s = CheckSettings(options); !s) return s;
  if (!image.data) {
    edges = GrayImage();
    return OkStatus();
  }
  GrayImage map;
  const int height = image.height, width = image.width;
  MapRows out;
  out.make = [&]() -> unsigned char* const* {
    if (consumed) *consumed = GrayImage16();
    map = GrayImage(height, width);
    return map.data;
  };
  if (height > 0 && width > 0) {
    Samples samples;
    samples.words = image.data;
    if (Status s = Run(samples, height, width, std::move(out), options, kernels); !s) return s;
  } else if (!out.Ready()) {
    return OutOfMemory("the edge map");
  }
  edges = std::move(map);
  return OkStatus();
}

}  // namespace

Status DetectEdgesWith(const GrayImage16& image, GrayImage& edges, const CannyOptions& options,
                       const RowKernels& kernels) {
  return Detect16(image, nullptr, edges, options, kernels);
}

Status DetectEdgesWith(GrayImage16&& image, GrayImage& edges, const CannyOptions& options,
                       const RowKernels& kernels) {
  return Detect16(image, &image, edges, options, kernels);
}

Status DetectEdges(const GrayImage16& image, GrayImage& edges, const CannyOptions& options) {
  return DetectEdgesWith(image, edges, options, BestRowKernels());
}

Status DetectEdges(GrayImage16&& image, GrayImage& edges, const CannyOptions& options) {
  return DetectEdgesWith(std::move(image), edges, options, BestRowKernels());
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
