#include "edges/canny.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <new>
#include <string>
#include <utility>

#include "grayedge/parallel.h"
#include "edges/band_passes.h"
#include "edges/detection.h"
#include "edges/kernel.h"
#include "edges/detector_settings.h"
#include "edges/plane_passes.h"
#include "edges/progress.h"
#include "edges/workspace_cache.h"
#include "image/raster_ownership.h"
#include "image/row_block.h"

namespace grayedge {

namespace {

// The farthest a kernel reads past the image's edge with a border mode
// other than zero (sigma about 314).
constexpr int kMostBorderReach = 1024;

// A magnitude plane larger than this outgrows the last-level caches (32 MiB
// on the processors measured): suppression reads it back from memory, so
// writing it through the caches only costs the reads of lines about to be
// overwritten and evicts what the threads still use.
std::atomic<std::size_t> streamedPlaneBytes{std::size_t{24} << 20};

std::atomic<DetectorPath> detectorPath{DetectorPath::kCertified};

// What the latest detection's responses took, for LatestDetectionTookFloatSteps.
std::atomic<bool> latestFloatSteps{false};

// Writes the edge map into `out`: on bands where the certified path serves
// the options and its bound holds, else on whole planes.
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
  const DetectorPath path = detectorPath.load(std::memory_order_relaxed);
  if (path != DetectorPath::kPlanes && BandPassesServe(options) &&
      (path == DetectorPath::kBands || BandPassesChosen(options, out.samplesGivenUp))) {
    const int rows = CertifiedRowsPerBand(height, ResolveThreads(0));
    Detection bands{samples, options, kernels, height, width, stride, rows,
                    BandCount(height, rows), {}, {}, stream};
    bool taken = false;
    const Status status = DetectOnBands(bands, halfWidth, s2, blocks, out, progress, taken);
    if (taken) return status;
  }
  return DetectOnPlanes(d, halfWidth, s2, blocks, out, progress);
}

// The detection of a height x width image with rows, into `out`.
Status Run(const Samples& samples, int height, int width, MapRows out,
           const CannyOptions& options, const RowKernels& kernels) {
  Progress progress(options.onProgress, height);
  // No interior: no edge (the planes, when asked for, as for any image).
  if ((height < 3 || width < 3) && !options.planes && !options.levels) {
    bool ready = false;  // a new map's rows are made within the thread limit
    WithThreads(options.threads, [&] { ready = out.Ready(); });
    if (!ready) return OutOfMemory("the edge map");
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

void SetStreamedPlaneBytes(std::size_t bytes) {
  streamedPlaneBytes.store(bytes, std::memory_order_relaxed);
}

void SetDetectorPath(DetectorPath path) { detectorPath.store(path, std::memory_order_relaxed); }

void NoteFloatSteps(bool floatSteps) { latestFloatSteps.store(floatSteps, std::memory_order_relaxed); }

bool LatestDetectionTookFloatSteps() { return latestFloatSteps.load(std::memory_order_relaxed); }

Status DetectEdgesWith(GrayImage& image, const CannyOptions& options, const RowKernels& kernels) {
  if (Status s = CheckSettings(options); !s) return s;
  if (!image.data || image.height <= 0 || image.width <= 0) return OkStatus();
  Samples samples;
  samples.bytes = image.data;
  return Run(samples, image.height, image.width, MapRows{image.data, nullptr}, options, kernels);
}

Status DetectEdgesWith(GrayImage&& image, GrayImage& edges, const CannyOptions& options,
                       const RowKernels& kernels) {
  if (Status s = CheckSettings(options); !s) return s;
  GrayImage frame = std::move(image);
  if (frame.data && frame.height > 0 && frame.width > 0) {
    Samples samples;
    samples.bytes = frame.data;
    MapRows out{frame.data, nullptr};
    out.samplesGivenUp = true;
    if (Status s = Run(samples, frame.height, frame.width, std::move(out), options, kernels); !s) {
      return s;
    }
  }
  edges = std::move(frame);
  return OkStatus();
}

namespace {

// The map of rows of either depth into `out`.
Status OnRows(const Samples& samples, int height, int width, unsigned char* const* out,
              const CannyOptions& options) {
  if (Status s = CheckSettings(options); !s) return s;
  if (height <= 0 || width <= 0) return OkStatus();
  return Run(samples, height, width, MapRows{out, nullptr}, options, BestRowKernels());
}

}  // namespace

Status DetectEdgesOnRows(const unsigned char* const* rows, int height, int width,
                         unsigned char* const* out, const CannyOptions& options) {
  Samples samples;
  samples.bytes = rows;
  return OnRows(samples, height, width, out, options);
}

Status DetectEdgesOnRows(const std::uint16_t* const* rows, int height, int width,
                         unsigned char* const* out, const CannyOptions& options) {
  Samples samples;
  samples.words = rows;
  return OnRows(samples, height, width, out, options);
}

namespace {

// Rows of a new map in place of the image's, which is left empty: each
// image row is freed just before a map row is made, so the map takes the
// pages the image held (freeing the whole image first may give them back
// to the system, to be mapped again). Null when memory runs out.
unsigned char** MapRowsInPlaceOf(GrayImage16& image) {
  GrayImage16 taken(std::move(image));
  const int height = taken.height;
  unsigned char** rows = new (std::nothrow) unsigned char*[static_cast<std::size_t>(height)];
  int made = 0;
  for (int y = 0; y < height; ++y) {
    delete[] taken.data[y];
    taken.data[y] = nullptr;
    if (rows && made == y) {
      rows[y] = new (std::nothrow) unsigned char[static_cast<std::size_t>(taken.width)];
      if (rows[y]) ++made;
    }
  }
  if (rows && made < height) {
    for (int y = 0; y < made; ++y) delete[] rows[y];
    delete[] rows;
    rows = nullptr;
  }
  return rows;  // `taken` frees its table of null rows
}

// The detection of an image with rows `data` (null for the empty image)
// into a map raster. With `consumed` (a 16-bit image itself), the image's
// rows go as soon as the gradients are taken, and the map is made in their
// place. A map of the image's size in `edges` (the last frame's) takes the
// new one in its rows, which are written only by the last stage, whole.
Status DetectIntoMap(const Samples& samples, const void* data, int height, int width,
                     GrayImage16* consumed, GrayImage& edges, const CannyOptions& options,
                     const RowKernels& kernels) {
  if (Status s = CheckSettings(options); !s) return s;
  if (!data) {
    edges = GrayImage();
    return OkStatus();
  }
  GrayImage map;
  const bool reused = edges.data && edges.height == height && edges.width == width;
  MapRows out;
  // Rows left unset: every path writes each row whole (the map's last
  // stage, or the zeros of a frame without interior), in parallel, so the
  // pages are first touched there and not by one thread filling zeros.
  out.make = [&]() -> unsigned char* const* {
    if (reused) {
      if (consumed) *consumed = GrayImage16();
      return edges.data;
    }
    unsigned char** rows = consumed ? MapRowsInPlaceOf(*consumed)
                                    : AllocateRowsInBlock(height, static_cast<std::size_t>(width));
    if (!rows) return nullptr;
    ReplaceRows(map, rows, height, width);
    return map.data;
  };
  if (height > 0 && width > 0) {
    if (Status s = Run(samples, height, width, std::move(out), options, kernels); !s) return s;
  } else if (!out.Ready()) {
    return OutOfMemory("the edge map");
  }
  if (reused) {
    edges.maxVal = map.maxVal;
  } else {
    edges = std::move(map);
  }
  return OkStatus();
}

Status Detect16(const GrayImage16& image, GrayImage16* consumed, GrayImage& edges,
                const CannyOptions& options, const RowKernels& kernels) {
  Samples samples;
  samples.words = image.data;
  return DetectIntoMap(samples, image.data, image.height, image.width, consumed, edges, options,
                       kernels);
}

}  // namespace

Status DetectEdgesWith(const GrayImage& image, GrayImage& edges, const CannyOptions& options,
                       const RowKernels& kernels) {
  if (&image == &edges) {  // the map in the image's own rows
    const Status status = DetectEdgesWith(edges, options, kernels);
    if (status.ok() && edges.data) edges.maxVal = 255;
    return status;
  }
  Samples samples;
  samples.bytes = image.data;
  return DetectIntoMap(samples, image.data, image.height, image.width, nullptr, edges, options,
                       kernels);
}

Status DetectEdgesWith(const GrayImage16& image, GrayImage& edges, const CannyOptions& options,
                       const RowKernels& kernels) {
  return Detect16(image, nullptr, edges, options, kernels);
}

Status DetectEdgesWith(GrayImage16&& image, GrayImage& edges, const CannyOptions& options,
                       const RowKernels& kernels) {
  return Detect16(image, &image, edges, options, kernels);
}

Status DetectEdges(const GrayImage& image, GrayImage& edges, const CannyOptions& options) {
  return DetectEdgesWith(image, edges, options, BestRowKernels());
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

bool CodesGoInFrame(const CannyOptions& options) { return BandPassesServe(options); }

Status DetectEdges(GrayImage&& image, GrayImage& edges, const CannyOptions& options) {
  return DetectEdgesWith(std::move(image), edges, options, BestRowKernels());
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
