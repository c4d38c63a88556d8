#include "edges/band_passes.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstring>
#include <vector>

#include "common/per_thread.h"
#include "grayedge/parallel.h"
#include "edges/approximate.h"
#include "edges/band_kernel.h"
#include "edges/decision_bounds.h"
#include "edges/hysteresis.h"
#include "edges/plane_passes.h"
#include "edges/reference_pixels.h"
#include "edges/seam_tracing.h"
#include "edges/threshold_levels.h"

namespace grayedge {

namespace {

std::atomic<std::uint64_t> pixelCount{0}, undecidedCount{0}, referenceCount{0};

// What every band of one detection reads: the band shape (padded by one
// row more than the kernel's reach, so that the reference's steps for the
// neighbours of a band's rows find their samples), both kernels, and the
// thresholds as suppressed values are compared with them.
struct Setup {
  BandShape shape;
  bool shared = false;  // one padded copy of the image for every thread
  int stepRows = 0;     // rows per load of a thread's own band
  BandKernel reference;
  CertifiedKernel certified;
  SlopeBounds slopes{};
  Scaling scaling = Scaling::kNone;
  float normaliser = 1.0f;
  float high = 0, low = 0;
};

// The hysteresis code of a suppressed value.
std::uint8_t CodeOf(float v, float high, float low) {
  return v > high ? kEdge : v > low ? kCandidate : kNoEdge;
}

// One row of intervals, with room for the neighbours of its first and last
// columns.
struct IntervalSlot {
  static constexpr std::size_t kMargin = 16;
  std::vector<float> lo, hi;
  std::vector<std::uint8_t> cls;
  void Fit(std::size_t width) {
    if (!cls.empty()) return;
    lo.assign(width + 2 * kMargin, 0.0f);
    hi.assign(width + 2 * kMargin, 0.0f);
    cls.assign(width, 0);
  }
  float* Lo() { return lo.data() + kMargin; }
  float* Hi() { return hi.data() + kMargin; }
  IntervalRow Row() { return {Lo(), Hi()}; }
};

// A thread's band of samples and rows of values, and the passes' steps on
// them.
struct Scratch {
  PaddedBand band;
  int loaded = INT_MIN;  // the first output row of the loaded band
  std::vector<float> smooth, slope, gx, gy;
  IntervalSlot slots[3];
};

class BandWork {
 public:
  BandWork(const Detection& d, const Setup& s, const PaddedBand& shared, Scratch& scratch,
           const ApproximateKernels& approx)
      : d_(d), s_(s), shared_(shared), x_(scratch), approx_(approx) {}

  // False when memory cannot be had.
  bool Fit() {
    if (x_.gx.empty()) {
      x_.smooth.resize(s_.shape.stride);
      x_.slope.resize(s_.shape.stride);
      x_.gx.resize(s_.shape.paddedWidth);
      x_.gy.resize(s_.shape.paddedWidth);
      for (IntervalSlot& slot : x_.slots) slot.Fit(s_.shape.paddedWidth);
    }
    if (s_.shared || x_.band.Allocated()) return true;
    x_.loaded = INT_MIN;
    return x_.band.Allocate(s_.shape);
  }

  // Makes the band hold what rows y - 1 .. y + 1 need, whole windows.
  void Cover(int y) {
    if (s_.shared) return;
    if (x_.loaded != INT_MIN && y >= x_.loaded && y < x_.loaded + s_.stepRows) return;
    d_.samples.LoadInto(x_.band, d_.height, d_.width, y);
    x_.loaded = y;
  }

  const PaddedBand& Band() const { return s_.shared ? shared_ : x_.band; }
  IntervalSlot& Slot(int y) { return x_.slots[static_cast<unsigned>(y) % 3]; }

  // Intervals (and classes) of row y into its slot; the largest ends of its
  // magnitudes before any division into `largest`.
  IntervalSlot& Approximate(int y, bool classes, float* largest) {
    const SeparableFactors& f = s_.certified.factors;
    const BandShape& shape = s_.shape;
    approx_.columns(Band().At(y, -shape.padCols), static_cast<std::ptrdiff_t>(shape.stride),
                    f.rowGauss.data(), f.rowSlope.data(), f.rowReach, shape.stride,
                    x_.smooth.data(), x_.slope.data());
    approx_.rows(x_.smooth.data() + shape.padCols, x_.slope.data() + shape.padCols,
                 f.columnGauss.data(), f.columnSlope.data(), f.columnReach, shape.paddedWidth,
                 x_.gx.data(), x_.gy.data());
    IntervalSlot& slot = x_.slots[static_cast<unsigned>(y) % 3];
    approx_.intervals(x_.gx.data(), x_.gy.data(), shape.paddedWidth,
                      static_cast<std::size_t>(d_.width), s_.certified.margins, s_.scaling,
                      s_.normaliser, classes, s_.high, s_.low, slot.Lo(), slot.Hi(),
                      slot.cls.data(), largest);
    return slot;
  }

  ReferencePixel Reference(int y, int x) {
    ++reference_;
    return ReferenceAt(Band().At(y, x), s_.reference, s_.slopes);
  }

  // The code of interior pixel (y, x) from the reference's values, with its
  // neighbours' intervals (rows y - 1 .. y + 1 in their slots) where they
  // settle the comparisons and the reference's values where they do not.
  std::uint8_t Resolve(int y, int x) {
    const ReferencePixel p = Reference(y, x);
    const float v = Scaled(p.magnitude, s_.scaling, s_.normaliser);
    const std::uint8_t dropped = CodeOf(0.0f, s_.high, s_.low);
    if (d_.options.searched && p.direction == kVertical) return dropped;
    // Neighbours A and B of the class (edges/canny.h).
    static constexpr int kA[5][2] = {{0, 0}, {-1, 0}, {-1, 1}, {0, -1}, {-1, -1}};
    const int ay = y + kA[p.direction][0], ax = x + kA[p.direction][1];
    const int by = 2 * y - ay, bx = 2 * x - ax;
    const auto neighbour = [&](int ny, int nx, float& lo, float& hi) {
      IntervalSlot& slot = x_.slots[static_cast<unsigned>(ny) % 3];
      lo = slot.Lo()[nx];
      hi = slot.Hi()[nx];
    };
    const auto exact = [&](int ny, int nx) {
      return Scaled(Reference(ny, nx).magnitude, s_.scaling, s_.normaliser);
    };
    float lo, hi;
    neighbour(ay, ax, lo, hi);
    const bool aboveA = v > hi ? true : v <= lo ? false : v > exact(ay, ax);
    if (!aboveA) return dropped;
    neighbour(by, bx, lo, hi);
    const bool notBelowB = v >= hi ? true : v < lo ? false : v >= exact(by, bx);
    return notBelowB ? CodeOf(v, s_.high, s_.low) : dropped;
  }

  std::uint64_t TakeReferenceCount() {
    const std::uint64_t n = reference_;
    reference_ = 0;
    return n;
  }

 private:
  const Detection& d_;
  const Setup& s_;
  const PaddedBand& shared_;
  Scratch& x_;
  const ApproximateKernels& approx_;
  std::uint64_t reference_ = 0;
};

// Pass 1: the exact largest magnitude. False when memory cannot be had.
bool LargestMagnitude(Detection& d, const Setup& s, const PaddedBand& shared,
                      PerThread<Scratch>& scratch, const ApproximateKernels& approx,
                      float& largest) {
  std::vector<float> bandLo(static_cast<std::size_t>(d.bands), 0.0f);
  std::vector<float> bandHi(static_cast<std::size_t>(d.bands), 0.0f);
  std::atomic<bool> failed{false};
  ParallelFor(0, d.bands, [&](int b) {
    BandWork work(d, s, shared, scratch.local(), approx);
    if (!work.Fit()) {
      failed = true;
      return;
    }
    float lo = 0.0f, hi = 0.0f;
    for (int y = d.First(b); y < d.End(b); ++y) {
      work.Cover(y);
      float ends[2];
      work.Approximate(y, false, ends);
      lo = std::max(lo, ends[0]);
      hi = std::max(hi, ends[1]);
    }
    bandLo[static_cast<std::size_t>(b)] = lo;
    bandHi[static_cast<std::size_t>(b)] = hi;
  });
  if (failed) return false;
  // Every magnitude is at least its low end, so the largest is at least L,
  // and lies in a pixel whose high end reaches L (and the best found so far).
  const float L = *std::max_element(bandLo.begin(), bandLo.end());
  std::vector<float> bandBest(static_cast<std::size_t>(d.bands), 0.0f);
  std::atomic<std::uint64_t> reference{0};
  ParallelFor(0, d.bands, [&](int b) {
    if (bandHi[static_cast<std::size_t>(b)] < L) return;
    BandWork work(d, s, shared, scratch.local(), approx);
    if (!work.Fit()) {
      failed = true;
      return;
    }
    float best = 0.0f;
    for (int y = d.First(b); y < d.End(b); ++y) {
      work.Cover(y);
      float ends[2];
      IntervalSlot& slot = work.Approximate(y, false, ends);
      if (ends[1] < std::max(L, best)) continue;
      const float* hi = slot.Hi();
      for (int x = 0; x < d.width; ++x) {
        if (hi[x] >= std::max(L, best)) best = std::max(best, work.Reference(y, x).magnitude);
      }
    }
    bandBest[static_cast<std::size_t>(b)] = best;
    reference += work.TakeReferenceCount();
  });
  if (failed) return false;
  referenceCount += reference;
  largest = *std::max_element(bandBest.begin(), bandBest.end());
  return true;
}

}  // namespace

bool BandPassesServe(const CannyOptions& options) {
  return !options.planes && options.thresholds != ThresholdMode::kQuantile;
}

Status DetectOnBands(Detection& d, int halfWidth, float s2, CannyWorkspace::Planes& blocks,
                     MapRows& out, Progress& progress, bool& taken) {
  const CannyOptions& options = d.options;
  const int height = d.height, width = d.width;
  const int rowReach = std::min(halfWidth, height - 1);
  const int columnReach = std::min(halfWidth, width - 1);
  Setup s;
  // A thread's band holds a whole task's rows: each is loaded once.
  s.stepRows = d.bandRows;
  const long long perThread = s.stepRows + 2LL * (rowReach + 1);
  s.shared = perThread * ResolveThreads(0) >= height + 2LL * (rowReach + 1);
  s.shape = BandShape(width, s.shared ? height : s.stepRows, rowReach + 1, columnReach,
                      d.kernels.strip());
  s.reference = MakeBandKernel(s.shape, s2, rowReach, columnReach, d.samples.maxSample());
  s.certified = MakeCertifiedKernel(s.reference, s2, rowReach, columnReach, d.samples.maxSample());
  taken = s.certified.usable;
  if (!taken) return OkStatus();
  s.slopes = ComputeSlopeBounds();
  const ApproximateKernels& approx = ApproximateKernelsFor(d.kernels);

  if (!d.codes.Allocate(blocks.codes, height, d.stride)) {
    return OutOfMemory("the edge detector's working planes");
  }
  PaddedBand shared;
  if (s.shared) {
    if (!shared.Allocate(s.shape)) return OutOfMemory("the edge detector's bands of samples");
    d.samples.LoadInto(shared, height, width, 0);
  }
  PerThread<Scratch> scratch;

  // Pass 1, where the normaliser or the caller needs the largest magnitude.
  float largest = 0.0f;
  const bool needsLargest =
      options.levels || (options.thresholds == ThresholdMode::kRelative && !(options.maxMagnitude > 0));
  if (needsLargest && !LargestMagnitude(d, s, shared, scratch, approx, largest)) {
    return OutOfMemory("the edge detector's bands of samples");
  }
  const CannyLevels levels = ChooseLevels(options, largest, MagnitudeRows{nullptr, 0, height, width});
  if (options.levels) *options.levels = levels;
  s.normaliser = levels.normaliser;
  s.scaling = levels.normaliser == 0.0f   ? Scaling::kZero
              : levels.normaliser == 1.0f ? Scaling::kNone
                                          : Scaling::kDivide;
  s.high = levels.high;
  s.low = levels.low;

  // Pass 2: decisions, the reference for the open ones, hysteresis in the band.
  std::vector<std::vector<int>> seeds(static_cast<std::size_t>(d.bands));
  std::atomic<bool> failed{false};
  std::atomic<std::uint64_t> undecided{0}, reference{0};
  ParallelFor(0, d.bands, [&](int b) {
    BandWork work(d, s, shared, scratch.local(), approx);
    if (!work.Fit()) {
      failed = true;
      return;
    }
    const int first = d.First(b), last = d.End(b);
    for (int y : {0, height - 1}) {
      if (y >= first && y < last) std::fill(d.codes.Row(y), d.codes.Row(y) + d.stride, kNoEdge);
    }
    const int from = std::max(first, 1), to = std::min(last, height - 1);
    std::uint64_t open = 0;
    float ends[2];
    if (from < to) {
      work.Cover(from);
      work.Approximate(from - 1, true, ends);
      work.Approximate(from, true, ends);
    }
    for (int y = from; y < to; ++y) {
      work.Cover(y);
      work.Approximate(y + 1, true, ends);
      std::uint8_t* codes = d.codes.Row(y);
      IntervalSlot& here = work.Slot(y);
      approx.decide(work.Slot(y - 1).Row(), here.Row(), work.Slot(y + 1).Row(), here.cls.data(),
                    s.shape.paddedWidth, s.high, s.low, options.searched, codes);
      codes[0] = codes[width - 1] = kNoEdge;  // the frame never passes a threshold
      // The pixels left open, rare: memchr skips the rest many bytes at a time.
      for (std::uint8_t* p = codes + 1; p < codes + width - 1; ++p) {
        p = static_cast<std::uint8_t*>(
            std::memchr(p, kUndecided, static_cast<std::size_t>(codes + width - 1 - p)));
        if (!p) break;
        *p = work.Resolve(y, static_cast<int>(p - codes));
        ++open;
      }
    }
    undecided += open;
    reference += work.TakeReferenceCount();
    TraceBand(d, b, from, to, seeds[static_cast<std::size_t>(b)]);
    progress.Add(last - first);
  });
  if (failed) return OutOfMemory("the edge detector's bands of samples");
  pixelCount += static_cast<std::uint64_t>(height) * static_cast<std::uint64_t>(width);
  undecidedCount += undecided;
  referenceCount += reference;
  TraceSeams(d, seeds);
  // The samples are read no more: the map may take their place.
  if (!out.Ready()) return OutOfMemory("the edge map");
  WriteMap(d, out);
  return OkStatus();
}

DecisionCounts TakeDecisionCounts() {
  DecisionCounts c;
  c.pixels = pixelCount.exchange(0);
  c.undecided = undecidedCount.exchange(0);
  c.reference = referenceCount.exchange(0);
  return c;
}

}  // namespace grayedge
