#include "edges/plane_passes.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <new>
#include <vector>

#include "common/per_thread.h"
#include "grayedge/parallel.h"
#include "edges/band_kernel.h"
#include "edges/canny_mask.h"
#include "edges/hysteresis.h"
#include "edges/kernel.h"
#include "edges/seam_tracing.h"
#include "edges/threshold_levels.h"

namespace grayedge {

namespace {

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
  NoteFloatSteps(floatSteps);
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
// The caller's planes, when asked for, take the band's classes before the
// codes replace them, and its divided magnitudes (`magnitudesOut`, when
// they are divided by the normaliser) as each row is divided, while the
// rows are in cache.
void SuppressAndTraceBand(Detection& d, int b, const CannyLevels& levels, SuppressionRows& rows,
                          std::vector<int>& seeds, std::uint8_t* directionsOut,
                          float* magnitudesOut) {
  const int height = d.height, width = d.width;
  const CannyOptions& o = d.options;
  const int first = d.First(b), last = d.End(b);
  const std::size_t rowBytes = static_cast<std::size_t>(width);
  if (directionsOut) {
    for (int y = first; y < last; ++y) {
      std::memcpy(directionsOut + static_cast<std::size_t>(y) * rowBytes, d.codes.Row(y), rowBytes);
    }
  }
  for (int y : {0, height - 1}) {
    if (y >= first && y < last) std::fill(d.codes.Row(y), d.codes.Row(y) + d.stride, kNoEdge);
  }
  // A normaliser of 1 leaves every magnitude as it is: suppression reads the plane.
  const bool divide = levels.normaliser != 1.0f;
  const auto normalised = [&](int y) -> const float* {
    return divide ? rows.Normalised(y) : d.magnitude.Row(y);
  };
  const auto normalise = [&](int y) {
    if (divide) d.kernels.normalise(d.magnitude.Row(y), d.stride, levels.normaliser, rows.Normalised(y));
    if (magnitudesOut && y >= first && y < last) {
      std::memcpy(magnitudesOut + static_cast<std::size_t>(y) * rowBytes, normalised(y),
                  rowBytes * sizeof(float));
    }
  };
  // Interior rows of the band: their neighbours above and below exist.
  const int from = std::max(first, 1), to = std::min(last, height - 1);
  if (from >= to) {
    for (int y = first; y < last; ++y) normalise(y);
    return;
  }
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
  TraceBand(d, b, from, to, seeds);
}

}  // namespace

void WriteMap(Detection& d, MapRows& out, const std::vector<std::thread::id>* makers) {
  const auto write = [&](int b) {
    for (int y = d.First(b); y < d.End(b); ++y) {
      d.kernels.expand(d.codes.Row(y), static_cast<std::size_t>(d.width), d.stream, out.rows[y]);
    }
  };
  if (!makers) {
    ParallelFor(0, d.bands, [&](int b) {
      write(b);
      if (d.stream) FlushStreamedRows();
    });
    return;
  }
  std::vector<std::atomic<bool>> taken(static_cast<std::size_t>(d.bands));
  const auto take = [&](int b) {
    if (!taken[static_cast<std::size_t>(b)].exchange(true, std::memory_order_relaxed)) write(b);
  };
  ParallelFor(0, std::min(d.bands, ResolveThreads(0)), [&](int) {
    const std::thread::id self = std::this_thread::get_id();
    for (int b = 0; b < d.bands; ++b) {
      if ((*makers)[static_cast<std::size_t>(b)] == self) take(b);
    }
    for (int b = 0; b < d.bands; ++b) take(b);
    if (d.stream) FlushStreamedRows();
  });
}

Status DetectOnPlanes(Detection& d, int halfWidth, float s2, CannyWorkspace::Planes& blocks,
                      MapRows& out, Progress& progress) {
  const CannyOptions& options = d.options;
  const int height = d.height, width = d.width;
  if (!d.magnitude.Allocate(blocks.magnitude, height, d.stride) ||
      !d.codes.Allocate(blocks.codes, height, d.stride)) {
    return OutOfMemory("the edge detector's working planes");
  }
  if (options.planes && !PrepareOutputPlanes(*options.planes, height, width)) {
    return OutOfMemory("the edge detector's planes for the caller");
  }
  // Stages 1-3.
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
  std::uint8_t* directionsOut = nullptr;
  float* magnitudesOut = nullptr;
  if (options.planes) {
    directionsOut = DirectionOut(*options.planes);
    // Divided as relative thresholds would divide them: by the normaliser
    // itself in those modes, the same quotients as suppression's.
    const float scale = options.maxMagnitude > 0 ? options.maxMagnitude : maxMagnitude;
    if (levels.normaliser != 1.0f && scale == levels.normaliser) {
      magnitudesOut = MagnitudeOut(*options.planes);
    } else {
      CopyMagnitudes(d, scale, *options.planes);
    }
  }
  if (!out.Ready()) return OutOfMemory("the edge map");
  // Stages 3-5 band by band, then the chains across band edges.
  PerThread<SuppressionRows> rows;
  std::vector<std::vector<int>> seeds(static_cast<std::size_t>(d.bands));
  ParallelFor(0, d.bands, [&](int b) {
    SuppressionRows& own = rows.local();
    own.Fit(d.stride);
    SuppressAndTraceBand(d, b, levels, own, seeds[static_cast<std::size_t>(b)], directionsOut,
                         magnitudesOut);
  });
  TraceSeams(d, seeds);
  WriteMap(d, out);  // stage 6
  return OkStatus();
}

}  // namespace grayedge
