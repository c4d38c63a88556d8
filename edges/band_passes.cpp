#include "edges/band_passes.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <cmath>
#include <cstring>
#include <new>
#include <thread>
#include <vector>

#include "common/per_thread.h"
#include "grayedge/parallel.h"
#include "edges/approximate.h"
#include "edges/band_kernel.h"
#include "edges/band_levels.h"
#include "edges/canny_mask.h"
#include "edges/codes_in_place.h"
#include "edges/decision_bounds.h"
#include "edges/hysteresis.h"
#include "edges/plane_passes.h"
#include "edges/reference_pixels.h"
#include "edges/seam_tracing.h"
#include "edges/threshold_levels.h"

namespace grayedge {

namespace {

std::atomic<std::uint64_t> pixelCount{0}, undecidedCount{0}, referenceCount{0};
std::atomic<std::uint64_t> blockCount{0}, busyBlockCount{0};
std::atomic<std::uint64_t> detectionSerial{0};

// What every band of one detection reads: the band shape (padded by two
// rows more than the kernel's reach, so that the reference's steps for the
// neighbours of a band's rows and rows made in pairs find their samples),
// both kernels, and the
// thresholds as suppressed values are compared with them.
struct Setup {
  BandShape shape;
  bool shared = false;  // one padded copy of the image for every thread
  // A thread's band copied whole when loaded, not as its readers ask
  // (SampleBand::Defer): where codes go over the samples.
  bool eagerLoads = false;
  int stepRows = 0;     // rows per load of a thread's own band
  BandKernel reference;
  bool floatSteps = false;  // the reference's steps in fused floats (BandKernel::FloatSteps)
  CertifiedKernel certified;
  SlopeBounds slopes{};
  Scaling scaling = Scaling::kNone;
  float normaliser = 1.0f;
  float high = 0, low = 0;
  // Blocks of `block` pixels (half a strip), `blocks` a row; when the largest
  // magnitude's pass ran, the largest approximate square of each block of
  // each row (height x blocks), from which the second pass skips blocks
  // whose every pixel gives the code of 0. Left unset when made: the first
  // pass writes every row's, in parallel (one thread zeroing them cost a
  // tenth of an every-core 4K detection).
  std::size_t block = 0, blocks = 0;
  // The most pixels whose responses are made at once, a whole number of
  // blocks: a thread's rows of values hold that many, not a row's.
  std::size_t piece = 0;
  float* squares = nullptr;  // in the workspace's block (CannyWorkspace::Planes)
  // Each band's blocks counted by the exponent of their square
  // (kSquareScales a band), for the second pass to take its costly bands
  // first: the busy blocks are the ones above one scale.
  std::vector<std::uint32_t> scales;
  std::uint64_t serial = 0;  // this detection's, among the process's

  // The interval's ends of the magnitude whose approximation has this square.
  void Ends(float square, float* ends) const {
    const float m = std::sqrt(square);
    const float r = certified.margins.magnitude + m * 0x1p-19f;
    ends[0] = std::max(0.0f, m - r);
    ends[1] = m + r;
  }
};

// Scales of squares: their binary exponents from 2^-23 to 2^39 (16-bit
// magnitudes reach about 2^19), those below in the first, those above in
// the last.
constexpr std::size_t kSquareScales = 64;
constexpr int kLowestExponent = 127 - 24;  // the first scale's, biased

// The scale of a square (>= 0), which grows with it.
std::size_t ScaleOf(float square) {
  std::uint32_t bits;
  std::memcpy(&bits, &square, sizeof(bits));
  const int exponent = static_cast<int>((bits >> 23) & 0xFF);
  return static_cast<std::size_t>(
      std::clamp(exponent - kLowestExponent, 0, static_cast<int>(kSquareScales) - 1));
}

// The hysteresis code of a suppressed value.
std::uint8_t CodeOf(float v, float high, float low) {
  return v > high ? kEdge : v > low ? kCandidate : kNoEdge;
}

// The least square of a block (the largest approximate X X + Y Y of its
// pixels) at which some pixel of it may give another code than 0, +inf for
// none: the high end of the magnitude's interval grows with the square,
// its scaled value with the end, and as a value grows its code steps from
// that of 0 onwards and never back, so one bisection of the squares'
// float patterns (ordered as the floats, from +0 to +inf) settles every
// block with one comparison.
float LeastBusySquare(const Setup& s) {
  const std::uint8_t zeroCode = CodeOf(0.0f, s.high, s.low);
  const auto busy = [&](std::uint32_t bits) {
    float square, ends[2];
    std::memcpy(&square, &bits, sizeof square);
    s.Ends(square, ends);
    return CodeOf(Scaled(ends[1], s.scaling, s.normaliser), s.high, s.low) != zeroCode;
  };
  std::uint32_t lo = 0, hi = 0x7f800000u;  // +0 and +inf
  if (!busy(hi)) return INFINITY;
  if (busy(lo)) return 0.0f;
  while (hi - lo > 1) {  // busy(hi), not busy(lo)
    const std::uint32_t mid = lo + (hi - lo) / 2;
    (busy(mid) ? hi : lo) = mid;
  }
  float least;
  std::memcpy(&least, &hi, sizeof least);
  return least;
}

// One row of intervals, with room for the neighbours of its first and last
// columns.
struct IntervalSlot {
  static constexpr std::size_t kMargin = 16;
  std::vector<float> lo, hi;
  std::vector<std::uint8_t> cls;
  void Fit(std::size_t width) {
    if (cls.size() == width) return;
    lo.assign(width + 2 * kMargin, 0.0f);
    hi.assign(width + 2 * kMargin, 0.0f);
    cls.assign(width, 0);
  }
  float* Lo() { return lo.data() + kMargin; }
  float* Hi() { return hi.data() + kMargin; }
  IntervalRow Row() { return {Lo(), Hi()}; }
};

// Pixels of a band for the reference's steps, as places from one pixel's
// element, and their responses.
struct Batch {
  std::vector<std::int32_t> index;
  std::vector<float> gx, gy;
  void Clear() { index.clear(); }
  int Add(std::ptrdiff_t place) {
    index.push_back(static_cast<std::int32_t>(place));
    return static_cast<int>(index.size() - 1);
  }
};

// A pixel left open, its reference value, and what its neighbours say.
struct OpenPixel {
  int x;
  float v;
  int a = -1, b = -1;  // the neighbours' places in the second batch, or -1: settled
  bool aboveA = true, notBelowB = true;
};

// A thread's band of samples and rows of values, and the passes' steps on
// them.
struct Scratch {
  Batch own, near;
  std::vector<OpenPixel> pending;
  std::vector<int> open;
  std::vector<float> squares;             // a row's blocks
  std::vector<float> rowGx, rowGy;        // a row's reference responses
  std::vector<float> rowMagnitude;        // a row's reference magnitudes
  std::vector<std::uint8_t> rowClasses;   // and classes
  std::vector<std::uint8_t> busy, need;  // blocks of a band's rows (see DetectOnBands)
  std::vector<float> bounds, rangeHi, rangeLo;  // blocks of a band's rows (BlockBounds)
  std::vector<std::uint8_t> inside;  // blocks of a band's rows against the mask (InsideBlocks)
  SampleBand band;
  BandShape bandShape;          // the band's, when allocated
  std::uint64_t detection = 0;  // whose samples the band holds (Setup::serial)
  int loaded = INT_MIN;  // the first output row of the loaded band
  // Rows of values of two output rows at once (the second set, [1], for
  // the second row), a piece of a row at a time (Setup::piece pixels).
  std::vector<float> smooth[2], slope[2], gx[2], gy[2];
  IntervalSlot slots[4];
  std::vector<std::uint8_t> codes;  // a row's, before they go in place (CodesInPlace)
  // A flat row's windows as floats, for the row loops (BandWork::WindowRows).
  PaddedBand windowRows;
  BandShape windowShape;
};

constexpr double kKeptBandBytes = 16.0 * (1 << 20);
constexpr std::size_t kPiecePixels = 1024;

// This thread's scratch, kept from detection to detection. A band's task
// runs to its end without waiting for other tasks, so no two tasks on one
// thread use it at the same time.
Scratch& LocalScratch() {
  thread_local Scratch scratch;
  return scratch;
}

class BandWork {
 public:
  BandWork(const Detection& d, const Setup& s, const SampleBand& shared, Scratch& scratch,
           const ApproximateKernels& approx)
      : d_(d), s_(s), shared_(shared), x_(scratch), approx_(approx) {}

  // False when memory cannot be had.
  // Fits the thread's rows and band to this detection (they are kept from
  // one to the next: a detection frame after frame maps them once).
  bool Fit() {
    for (int i = 0; i < 2; ++i) {
      x_.smooth[i].resize(s_.piece + 2 * static_cast<std::size_t>(s_.shape.padCols));
      x_.slope[i].resize(s_.piece + 2 * static_cast<std::size_t>(s_.shape.padCols));
      x_.gx[i].resize(s_.piece);
      x_.gy[i].resize(s_.piece);
    }
    for (IntervalSlot& slot : x_.slots) slot.Fit(s_.shape.paddedWidth);
    if (x_.detection != s_.serial) {
      x_.detection = s_.serial;
      x_.loaded = INT_MIN;
    }
    if (s_.shared) return true;
    const BandShape& a = x_.bandShape;
    const BandShape& b = s_.shape;
    const bool words = d_.samples.words != nullptr;
    if (x_.band.Allocated() && x_.band.Words() == words && a.width == b.width &&
        a.bandRows == b.bandRows && a.padRows == b.padRows && a.padCols == b.padCols &&
        a.stride == b.stride && a.border == b.border) {
      return true;
    }
    x_.loaded = INT_MIN;
    x_.bandShape = b;
    return x_.band.Allocate(s_.shape, words);
  }

  // Lets go of a band too large to keep for the next detection (a frame
  // of very wide rows): a thread keeps at most kKeptBandBytes.
  void Trim() {
    const BandShape& a = x_.bandShape;
    const double bytes = (static_cast<double>(a.bandRows) + 2.0 * a.padRows) *
                         static_cast<double>(a.stride) * (x_.band.Words() ? 2 : 1);
    if (!x_.band.Allocated() || bytes <= kKeptBandBytes) return;
    x_.band = SampleBand();
    x_.loaded = INT_MIN;
  }

  // Makes the band hold what rows y - 1 .. y + 1 need, whole windows.
  void Cover(int y) {
    if (s_.shared) return;
    if (x_.loaded != INT_MIN && y >= x_.loaded && y < x_.loaded + s_.stepRows) return;
    if (s_.eagerLoads) {
      d_.samples.LoadInto(x_.band, d_.height, d_.width, y);
    } else {
      d_.samples.DeferInto(x_.band, d_.height, d_.width, y);
    }
    x_.loaded = y;
  }

  // Makes the thread's band hold the samples of image rows y0 .. y1 - 1,
  // columns x0 .. x1 - 1 (a covered band's rows), before they are read.
  void Widen(int y0, int y1, int x0, int x1) {
    if (!s_.shared) x_.band.Fill(y0, y1, x0, x1);
  }
  // The rows a pixel's reference window meets, and their whole width.
  int RowReach() const { return s_.shape.padRows - 2; }
  void WidenRows(int y0, int y1) { Widen(y0, y1, 0, d_.width); }
  // What the reference's window of pixel (x, y) reads.
  void WidenWindow(int y, int x) {
    Widen(y - RowReach(), y + RowReach() + 1, x - s_.shape.padCols, x + s_.shape.padCols + 1);
  }

  // The next Cover loads, whatever the band holds.
  void Forget() { x_.loaded = INT_MIN; }

  const SampleBand& Band() const { return s_.shared ? shared_ : x_.band; }
  IntervalSlot& Slot(int y) { return x_.slots[static_cast<unsigned>(y) % 4]; }

  // Calls run(x, n) for pieces of pixels x0 .. x0 + count - 1, each at most
  // Setup::piece and a whole number of blocks but the last.
  template <typename Run>
  void ForEachPiece(std::size_t x0, std::size_t count, Run&& run) const {
    for (std::size_t x = x0; x < x0 + count; x += s_.piece) run(x, std::min(s_.piece, x0 + count - x));
  }

  // The column pass of row y (and with `pair` of row y + 1) into smooth[0],
  // slope[0] (and smooth[1], slope[1]), on pixels x0 .. x0 + count - 1
  // (count at most Setup::piece), and the reach of the row pass around
  // them: the value of pixel x0 + i at padCols + i.
  void RespondColumns(int y, bool pair, std::size_t x0, std::size_t count) {
    const SeparableFactors& f = s_.certified.factors;
    const BandShape& shape = s_.shape;
    const std::ptrdiff_t step = static_cast<std::ptrdiff_t>(shape.stride);
    const std::size_t columns = count + 2 * static_cast<std::size_t>(shape.padCols);
    const int x = static_cast<int>(x0) - shape.padCols;
    Widen(y - f.rowReach, y + f.rowReach + (pair ? 2 : 1), x, x + static_cast<int>(columns));
    // The same call on bytes or words, with the kernels for that type.
    const auto run = [&](const auto* center, const auto& pairs, const auto& single) {
      if (pair) {
        pairs(center, step, f.rowGauss.data(), f.rowSlope.data(), f.rowReach, columns,
              x_.smooth[0].data(), x_.slope[0].data(), x_.smooth[1].data(), x_.slope[1].data());
      } else {
        single(center, step, f.rowGauss.data(), f.rowSlope.data(), f.rowReach, columns,
               x_.smooth[0].data(), x_.slope[0].data());
      }
    };
    if (Band().Words()) {
      run(Band().WordsAt(y, x), approx_.columnPairWords, approx_.columnWords);
    } else {
      run(Band().Bytes(y, x), approx_.columnPairBytes, approx_.columnBytes);
    }
  }

  // The approximate responses of row y (and with `pair` of row y + 1) into
  // gx[0], gy[0] (and gx[1], gy[1]), on pixels x0 .. x0 + count - 1 (a
  // whole number of vectors, at most Setup::piece), pixel x0 + i at i.
  void Respond(int y, bool pair, std::size_t x0, std::size_t count) {
    const SeparableFactors& f = s_.certified.factors;
    const BandShape& shape = s_.shape;
    RespondColumns(y, pair, x0, count);
    for (int i = 0; i < (pair ? 2 : 1); ++i) {
      approx_.rows(x_.smooth[i].data() + shape.padCols, x_.slope[i].data() + shape.padCols,
                   f.columnGauss.data(), f.columnSlope.data(), f.columnReach, count,
                   x_.gx[i].data(), x_.gy[i].data());
    }
  }

  // Intervals (and classes) of row y (and with `pair` row y + 1) into their
  // slots, on the blocks `need` marks and a third of a block (a whole
  // number of vectors) either side of each run of them, the neighbours of
  // the run's edges (every block when `need` is null); returns row y's.
  IntervalSlot& Approximate(int y, bool classes, bool pair = false,
                            const std::uint8_t* need = nullptr) {
    const std::size_t halo = need ? s_.block / 3 : 0;
    ForEachRun(need, [&](std::size_t first, std::size_t last) {
      const std::size_t x0 = first * s_.block >= halo ? first * s_.block - halo : 0;
      const std::size_t count = std::min(last * s_.block + halo, s_.shape.paddedWidth) - x0;
      ForEachPiece(x0, count, [&](std::size_t x, std::size_t n) {
        Respond(y, pair, x, n);
        for (int i = 0; i < (pair ? 2 : 1); ++i) {
          IntervalSlot& slot = Slot(y + i);
          float largest[2];
          approx_.intervals(x_.gx[i].data(), x_.gy[i].data(), n,
                            static_cast<std::size_t>(d_.width) > x ? d_.width - x : 0,
                            s_.certified.margins, s_.scaling, s_.normaliser, classes, s_.high,
                            s_.low, slot.Lo() + x, slot.Hi() + x, slot.cls.data() + x, largest);
        }
      });
    });
    return Slot(y);
  }

  // Calls run(first, last) for each run of blocks that `need` marks (one
  // run of all blocks when it is null).
  template <typename Run>
  void ForEachRun(const std::uint8_t* need, Run&& run) const {
    if (!need) return run(std::size_t{0}, s_.blocks);
    for (std::size_t j = 0; j < s_.blocks;) {
      if (!need[j]) {
        ++j;
        continue;
      }
      std::size_t end = j;
      while (end < s_.blocks && need[end]) ++end;
      run(j, end);
      j = end;
    }
  }

  // The ends of the interval of the largest approximate magnitude (before
  // any division) of row y (and with `pair` of row y + 1) on the blocks
  // `need` marks: the largest low and high ends of those blocks, as both
  // ends grow with the magnitude ({0, 0} when none is marked). Each such
  // block's largest square goes into `squares`, row y's then row y + 1's.
  void LargestEnds(int y, bool pair, const std::uint8_t* need, float* ends, float* squares) {
    const SeparableFactors& f = s_.certified.factors;
    const BandShape& shape = s_.shape;
    float square = -1.0f;
    ForEachRun(need, [&](std::size_t first, std::size_t last) {
      ForEachPiece(first * s_.block, (last - first) * s_.block, [&](std::size_t x, std::size_t n) {
        RespondColumns(y, pair, x, n);
        for (int i = 0; i < (pair ? 2 : 1); ++i) {
          float* row = squares + i * s_.blocks + x / s_.block;
          approx_.rowSquares(x_.smooth[i].data() + shape.padCols,
                             x_.slope[i].data() + shape.padCols, f.columnGauss.data(),
                             f.columnSlope.data(), f.columnReach, n,
                             static_cast<std::size_t>(d_.width) > x ? d_.width - x : 0, s_.block,
                             row);
          if (d_.options.mask) MaskSquares(y + i, i, x, n, row);
          for (std::size_t j = 0; j < n / s_.block; ++j) square = std::max(square, row[j]);
        }
      });
    });
    if (square < 0.0f) {
      ends[0] = ends[1] = 0.0f;
      return;
    }
    s_.Ends(square, ends);
  }

  // The bound of every block of rows first .. last - 1 (DecisionMargins::
  // rangeSlope) into bounds, a row of `blocks` after another: no reference
  // magnitude of a block's pixels lies above it.
  void BlockBounds(int first, int last, float* bounds) {
    const int reach = s_.certified.factors.rowReach;
    const std::size_t blocks = s_.blocks;
    const std::size_t rows = static_cast<std::size_t>(last - first + 2 * reach);
    x_.rangeHi.resize(rows * blocks);
    x_.rangeLo.resize(rows * blocks);
    // From the samples themselves: a pass that makes few blocks' responses
    // then copies only those blocks' samples (SampleBand::Defer). Rows and
    // columns beyond the image count as 0, as zero borders read them; the
    // other modes read there samples of the rows and columns that the
    // pixel's window meets within the image anyway (a reflection about the
    // edge, or the edge itself, lands inside them), so the range holds
    // those too.
    const Samples& in = d_.samples;
    const std::size_t width = static_cast<std::size_t>(d_.width);
    const int columnReach = s_.certified.factors.columnReach;
    for (std::size_t r = 0; r < rows; ++r) {
      const int y = first - reach + static_cast<int>(r);
      float* hi = x_.rangeHi.data() + r * blocks;
      float* lo = x_.rangeLo.data() + r * blocks;
      if (y < 0 || y >= d_.height) {
        std::fill(hi, hi + blocks, 0.0f);
        std::fill(lo, lo + blocks, 0.0f);
      } else if (in.words) {
        approx_.wordRanges(in.words[y], width, s_.block, blocks, columnReach, hi, lo);
      } else {
        approx_.byteRanges(in.bytes[y], width, s_.block, blocks, columnReach, hi, lo);
      }
    }
    const DecisionMargins& m = s_.certified.margins;
    for (int y = first; y < last; ++y) {
      const std::size_t at = static_cast<std::size_t>(y - first) * blocks;
      approx_.blockBounds(x_.rangeHi.data() + at, x_.rangeLo.data() + at, blocks, 2 * reach + 1,
                          m.rangeSlope, m.rangeBase, bounds + at);
    }
  }

  std::vector<float>& Bounds() { return x_.bounds; }

  // Block kinds against the mask: none of the block's pixels (of the
  // image's columns) inside, all of them, or some.
  enum : std::uint8_t { kNoneInside, kAllInside, kSomeInside };
  // The kinds of the blocks of rows first .. last - 1 (a row of `blocks`
  // after another), kept for MaskSquares: the first pass of a band takes
  // the largest over the pixels inside alone.
  const std::uint8_t* InsideBlocks(int first, int last) {
    const std::size_t blocks = s_.blocks, block = s_.block;
    const std::size_t width = static_cast<std::size_t>(d_.width);
    x_.inside.resize(static_cast<std::size_t>(last - first) * blocks);
    insideFirst_ = first;
    for (int y = first; y < last; ++y) {
      const unsigned char* mask = d_.options.mask[y];
      std::uint8_t* kinds = x_.inside.data() + static_cast<std::size_t>(y - first) * blocks;
      for (std::size_t j = 0; j < blocks; ++j) {
        const std::size_t x0 = std::min(j * block, width), x1 = std::min(x0 + block, width);
        // Bytes or-ed and and-ed (a loop of bytes in vectors; a count is not).
        unsigned char any = 0, all = 1;
        for (std::size_t x = x0; x < x1; ++x) {
          const unsigned char in = mask[x] != 0;
          any |= in;
          all &= in;
        }
        kinds[j] = !any ? kNoneInside : all ? kAllInside : kSomeInside;
      }
    }
    return x_.inside.data();
  }

  // Row y's squares of the blocks of pixels x0 .. x0 + count - 1 (at `row`,
  // made by rowSquares over every pixel, from the piece's smooth[i] and
  // slope[i]) taken over the pixels inside the mask alone: 0 for a block
  // with none inside, the largest of the inside pixels' own for a block
  // with some (their responses again, the same bits, and the squares
  // formed as rowSquares forms them).
  void MaskSquares(int y, int i, std::size_t x0, std::size_t count, float* row) {
    const SeparableFactors& f = s_.certified.factors;
    const std::uint8_t* kinds =
        x_.inside.data() + static_cast<std::size_t>(y - insideFirst_) * s_.blocks;
    const unsigned char* mask = d_.options.mask[y];
    const std::size_t width = static_cast<std::size_t>(d_.width);
    for (std::size_t j = x0 / s_.block; j < (x0 + count) / s_.block; ++j) {
      if (kinds[j] == kAllInside) continue;
      float& square = row[j - x0 / s_.block];
      square = 0.0f;
      if (kinds[j] == kNoneInside) continue;
      const std::size_t at = j * s_.block - x0;  // the block's place in the piece
      approx_.rows(x_.smooth[i].data() + s_.shape.padCols + at,
                   x_.slope[i].data() + s_.shape.padCols + at, f.columnGauss.data(),
                   f.columnSlope.data(), f.columnReach, s_.block, x_.gx[i].data() + at,
                   x_.gy[i].data() + at);
      for (std::size_t x = j * s_.block; x < std::min((j + 1) * s_.block, width); ++x) {
        const float gx = x_.gx[i][x - x0], gy = x_.gy[i][x - x0];
        if (mask[x]) square = std::max(square, gx * gx + gy * gy);
      }
    }
  }

  // Rows y - RowReach() .. y + RowReach() of the frame as floats, in the
  // band's stride; null when memory cannot be had.
  PaddedBand* WindowRows(int y) {
    BandShape shape = s_.shape;
    shape.bandRows = 1;
    shape.padRows = RowReach();
    const BandShape& had = x_.windowShape;
    if (!x_.windowRows.Allocated() || had.width != shape.width || had.padRows != shape.padRows ||
        had.padCols != shape.padCols || had.stride != shape.stride ||
        had.border != shape.border) {
      x_.windowShape = shape;
      if (!x_.windowRows.Allocate(shape)) {
        x_.windowRows = PaddedBand();
        return nullptr;
      }
    }
    d_.samples.LoadInto(x_.windowRows, d_.height, d_.width, y);
    return &x_.windowRows;
  }

  // Whether every sample of the rows that row y's windows meet is 0.
  bool WindowsAreZero(int y) {
    const int reach = s_.certified.factors.rowReach;
    WidenRows(y - reach, y + reach + 1);
    const auto zero = [&](const auto* row) {
      for (int x = 0; x < d_.width; ++x) {
        if (row[x] != 0) return false;
      }
      return true;
    };
    for (int r = y - reach; r <= y + reach; ++r) {
      if (!(Band().Words() ? zero(Band().WordsAt(r, 0)) : zero(Band().Bytes(r, 0)))) return false;
    }
    return true;
  }

  // The reference's magnitudes of every pixel of row y (of a row whose
  // windows are not all 0) by the row loops' own correlation over the row,
  // the same bits, in contiguous steps, on the window's rows as floats (a
  // band of their own: the passes that call it run before any code goes in
  // the frame's rows); null where that memory cannot be had.
  const float* RowMagnitudes(int y) {
    PaddedBand* rows = WindowRows(y);
    if (!rows) return nullptr;
    const std::size_t count = s_.shape.paddedWidth;
    x_.rowGx.resize(count);
    x_.rowGy.resize(count);
    x_.rowMagnitude.resize(count);
    x_.rowClasses.resize(count);
    d_.kernels.correlate(rows->At(y, 0), s_.reference.terms.data(), s_.reference.terms.size(),
                         s_.floatSteps, count, x_.rowGx.data(), x_.rowGy.data());
    reference_ += static_cast<std::uint64_t>(d_.width);
    d_.kernels.classify(x_.rowGx.data(), x_.rowGy.data(), count,
                        static_cast<std::size_t>(d_.width), s_.slopes, false,
                        x_.rowMagnitude.data(), x_.rowClasses.data());
    return x_.rowMagnitude.data();
  }

  // The reference's responses of row y's pixels at `columns`, in one batch.
  const Batch& OwnResponses(int y, const std::vector<int>& columns) {
    Batch& batch = x_.own;
    batch.Clear();
    for (int x : columns) {
      WidenWindow(y, x);
      batch.Add(x);
    }
    Compute(y, batch);
    return batch;
  }

  // The reference's magnitudes of row y's pixels at `columns`, into
  // `values`: in one batch, or over the whole row when they are many.
  void ExactMagnitudes(int y, const std::vector<int>& columns, std::vector<float>& values) {
    values.resize(columns.size());
    if (columns.size() * 8 > static_cast<std::size_t>(d_.width)) {
      if (WindowsAreZero(y)) {  // every step +0 + (+-0) = +0
        std::fill(values.begin(), values.end(), 0.0f);
        return;
      }
      if (const float* row = RowMagnitudes(y)) {
        for (std::size_t i = 0; i < columns.size(); ++i) values[i] = row[columns[i]];
        return;
      }
    }
    const Batch& batch = OwnResponses(y, columns);
    for (std::size_t i = 0; i < columns.size(); ++i) {
      values[i] = FromResponses(batch.gx[i], batch.gy[i], s_.slopes).magnitude;
    }
  }

  // The largest reference magnitude of row y among the pixels whose high
  // end `hi` reaches `floor` (0 when none), their responses in one batch;
  // on the blocks `need` marks (every block when it is null).
  float LargestAtLeast(int y, const float* hi, float floor, const std::uint8_t* need = nullptr) {
    Batch& batch = x_.own;
    batch.Clear();
    ForEachRun(need, [&](std::size_t first, std::size_t last) {
      const int end = static_cast<int>(std::min<std::size_t>(last * s_.block, d_.width));
      for (int x = static_cast<int>(first * s_.block); x < end; ++x) {
        if (hi[x] >= floor && (!d_.options.mask || d_.options.mask[y][x])) {
          WidenWindow(y, x);
          batch.Add(x);
        }
      }
    });
    if (batch.index.size() * 8 > static_cast<std::size_t>(d_.width)) {
      // Many (a flat or black frame, whose magnitudes all lie within the
      // bound of the largest). Where every sample the row's windows meet is
      // 0, each reference step is +0 + (+-0) = +0: every magnitude is 0.
      if (WindowsAreZero(y)) return 0.0f;
      const float* row = RowMagnitudes(y);
      if (row) {
        float most = 0.0f;
        for (int x = 0; x < d_.width; ++x) {
          if ((!d_.options.mask || d_.options.mask[y][x]) && row[x] > most) most = row[x];
        }
        return most;
      }
    }
    Compute(y, batch);
    float best = 0.0f;
    for (std::size_t i = 0; i < batch.index.size(); ++i) {
      best = std::max(best, FromResponses(batch.gx[i], batch.gy[i], s_.slopes).magnitude);
    }
    return best;
  }

  // The codes of row y's pixels left open (at `codes`, kUndecided), from
  // the reference's values: their own, in one batch, then those of the
  // neighbours whose intervals do not settle the comparison, in another.
  void Resolve(int y, std::uint8_t* codes, const std::vector<int>& open) {
    const std::ptrdiff_t stride = static_cast<std::ptrdiff_t>(s_.shape.stride);
    const Batch& own = OwnResponses(y, open);
    const std::uint8_t dropped = CodeOf(0.0f, s_.high, s_.low);
    // Neighbours A and B of each class (edges/canny.h), as row and column steps.
    static constexpr int kA[5][2] = {{0, 0}, {-1, 0}, {-1, 1}, {0, -1}, {-1, -1}};
    using Open = OpenPixel;
    std::vector<Open>& pending = x_.pending;
    pending.clear();
    Batch& near = x_.near;
    near.Clear();
    for (std::size_t i = 0; i < open.size(); ++i) {
      const ReferencePixel p = FromResponses(own.gx[i], own.gy[i], s_.slopes);
      Open o;
      o.x = open[i];
      o.v = Scaled(p.magnitude, s_.scaling, s_.normaliser);
      if (d_.options.searched && p.direction == kVertical) {
        codes[o.x] = dropped;
        continue;
      }
      const int dy = kA[p.direction][0], dx = kA[p.direction][1];
      const IntervalSlot& slotA = Slot(y + dy);
      const IntervalSlot& slotB = Slot(y - dy);
      const float loA = slotA.lo[IntervalSlot::kMargin + o.x + dx];
      const float hiA = slotA.hi[IntervalSlot::kMargin + o.x + dx];
      const float loB = slotB.lo[IntervalSlot::kMargin + o.x - dx];
      const float hiB = slotB.hi[IntervalSlot::kMargin + o.x - dx];
      if (o.v > hiA) {
        o.aboveA = true;
      } else if (o.v <= loA) {
        o.aboveA = false;
      } else {
        WidenWindow(y + dy, o.x + dx);
        o.a = near.Add(static_cast<std::ptrdiff_t>(dy) * stride + o.x + dx);
      }
      if (o.v >= hiB) {
        o.notBelowB = true;
      } else if (o.v < loB) {
        o.notBelowB = false;
      } else {
        WidenWindow(y - dy, o.x - dx);
        o.b = near.Add(-static_cast<std::ptrdiff_t>(dy) * stride + o.x - dx);
      }
      pending.push_back(o);
    }
    Compute(y, near);
    const auto value = [&](int k) {
      const std::size_t i = static_cast<std::size_t>(k);
      return Scaled(FromResponses(near.gx[i], near.gy[i], s_.slopes).magnitude, s_.scaling,
                    s_.normaliser);
    };
    for (const Open& o : pending) {
      const bool aboveA = o.a < 0 ? o.aboveA : o.v > value(o.a);
      const bool notBelowB = o.b < 0 ? o.notBelowB : o.v >= value(o.b);
      codes[o.x] = aboveA && notBelowB ? CodeOf(o.v, s_.high, s_.low) : dropped;
    }
  }

  // The reference's responses of the batch's pixels, placed from row y's
  // column 0.
  void Compute(int y, Batch& batch) {
    const std::size_t n = batch.index.size();
    if (n == 0) return;
    batch.gx.resize(n);
    batch.gy.resize(n);
    const std::ptrdiff_t stride = static_cast<std::ptrdiff_t>(s_.shape.stride);
    const CorrelationTerm* terms = s_.reference.terms.data();
    const std::size_t termCount = s_.reference.terms.size();
    if (Band().Words()) {
      approx_.referenceWords(Band().WordsAt(y, 0), batch.index.data(), n, terms, termCount,
                             s_.floatSteps, stride, s_.shape.paddedWidth, batch.gx.data(),
                             batch.gy.data());
    } else {
      approx_.referenceBytes(Band().Bytes(y, 0), batch.index.data(), n, terms, termCount,
                             s_.floatSteps, stride, s_.shape.paddedWidth, batch.gx.data(),
                             batch.gy.data());
    }
    reference_ += n;
  }

  std::vector<int>& OpenColumns() { return x_.open; }
  std::vector<std::uint8_t>& RowCodes() { return x_.codes; }
  std::vector<std::uint8_t>& Busy() { return x_.busy; }
  std::vector<std::uint8_t>& Need() { return x_.need; }

  std::uint64_t TakeReferenceCount() {
    const std::uint64_t n = reference_;
    reference_ = 0;
    return n;
  }

 private:
  const Detection& d_;
  const Setup& s_;
  const SampleBand& shared_;
  Scratch& x_;
  const ApproximateKernels& approx_;
  std::uint64_t reference_ = 0;
  int insideFirst_ = 0;  // the first row of InsideBlocks' kinds
};

// Counts the squares of band b's rows first .. last - 1 by scale, for
// CostlyBandsFirst (where Setup::scales has room).
void CountScales(Setup& s, int first, int last, int b) {
  if (s.scales.empty()) return;
  // Neighbouring blocks mostly share a scale: counted into kWays counts in
  // turn, each increment waits on no other's.
  constexpr std::size_t kWays = 8;
  std::uint32_t counts[kWays][kSquareScales] = {};
  const float* squares = s.squares + static_cast<std::size_t>(first) * s.blocks;
  const std::size_t count = static_cast<std::size_t>(last - first) * s.blocks;
  std::size_t j = 0;
  for (; j + kWays <= count; j += kWays) {
    for (std::size_t w = 0; w < kWays; ++w) ++counts[w][ScaleOf(squares[j + w])];
  }
  for (; j < count; ++j) ++counts[0][ScaleOf(squares[j])];
  std::uint32_t* scales = s.scales.data() + static_cast<std::size_t>(b) * kSquareScales;
  for (std::size_t e = 0; e < kSquareScales; ++e) {
    for (std::size_t w = 0; w < kWays; ++w) scales[e] += counts[w][e];
  }
}

// Pass 1: the exact largest magnitude. False when memory cannot be had;
// `cancelled` when a band stopped on the caller's cancel (rows of squares
// then left unset).
bool LargestMagnitude(Detection& d, Setup& s, const SampleBand& shared,
                      const ApproximateKernels& approx,
                      float& largest, bool& cancelled) {
  std::vector<float> bandLo(static_cast<std::size_t>(d.bands), 0.0f);
  std::vector<float> bandHi(static_cast<std::size_t>(d.bands), 0.0f);
  std::atomic<bool> failed{false}, stopped{false};
  // The largest low end any band has found: a floor for every band (which
  // blocks a band passes over then depends on the order bands ran in, its
  // largest and the map do not).
  std::atomic<float> found{0.0f};
  const auto share = [&](float lo) {
    float seen = found.load(std::memory_order_relaxed);
    while (lo > seen && !found.compare_exchange_weak(seen, lo, std::memory_order_relaxed)) {
    }
  };
  ParallelFor(0, d.bands, [&](int b) {
    BandWork work(d, s, shared, LocalScratch(), approx);
    if (!work.Fit()) {
      failed = true;
      return;
    }
    const int first = d.First(b), last = d.End(b);
    const std::size_t blocks = s.blocks;
    // Blocks whose bound lies below `floor`, the largest low end found so
    // far, cannot hold the largest magnitude: their responses are not
    // made, and their squares are those of the bound (an upper end for the
    // second pass's choice of blocks). The floor starts from the block of
    // the band's largest bound, and takes what other bands found.
    work.Cover(first);
    std::vector<float>& bounds = work.Bounds();
    bounds.resize(static_cast<std::size_t>(last - first) * blocks);
    work.BlockBounds(first, last, bounds.data());
    float* squares = s.squares + static_cast<std::size_t>(first) * blocks;
    for (std::size_t i = 0; i < bounds.size(); ++i) squares[i] = bounds[i] * bounds[i];
    // With a mask, the largest is taken inside it: a block with no pixel
    // inside takes no part (a bound below every floor, a square of 0, which
    // the second pass skips: its codes are cleared).
    if (d.options.mask) {
      const std::uint8_t* kinds = work.InsideBlocks(first, last);
      for (std::size_t i = 0; i < bounds.size(); ++i) {
        if (kinds[i] == BandWork::kNoneInside) {
          bounds[i] = -1.0f;
          squares[i] = 0.0f;
        }
      }
    }
    float lo = 0.0f, hi = 0.0f;
    const auto topBound = std::max_element(bounds.begin(), bounds.end());
    if (topBound != bounds.end() && *topBound >= 0.0f) {
      const std::size_t top = static_cast<std::size_t>(topBound - bounds.begin());
      const int y = first + static_cast<int>(top / blocks);
      std::vector<std::uint8_t>& need = work.Need();
      need.assign(blocks, 0);
      need[top % blocks] = 1;
      float ends[2];
      float* row = s.squares + static_cast<std::size_t>(y) * blocks;
      work.LargestEnds(y, false, need.data(), ends, row);
      lo = ends[0];
      hi = ends[1];
      share(lo);
    }
    for (int y = first; y < last; y += 2) {
      if (CancelAsked(d.options)) {
        stopped = true;
        return;
      }
      work.Cover(y);
      const bool pair = y + 1 < last;
      const float* here = bounds.data() + static_cast<std::size_t>(y - first) * blocks;
      std::vector<std::uint8_t>& need = work.Need();
      need.resize(blocks);
      bool any = false;
      const float floor = std::max(lo, found.load(std::memory_order_relaxed));
      for (std::size_t j = 0; j < blocks; ++j) {
        need[j] = here[j] >= floor || (pair && here[blocks + j] >= floor);
        any = any || need[j];
      }
      if (!any) continue;
      float ends[2];
      work.LargestEnds(y, pair, need.data(), ends,
                       s.squares + static_cast<std::size_t>(y) * blocks);
      if (ends[0] > lo) share(ends[0]);
      lo = std::max(lo, ends[0]);
      hi = std::max(hi, ends[1]);
    }
    bandLo[static_cast<std::size_t>(b)] = lo;
    bandHi[static_cast<std::size_t>(b)] = hi;
    // Every row's squares are final here (made, or their blocks' bounds').
    CountScales(s, first, last, b);
    work.Trim();
  });
  if (failed) return false;
  cancelled = stopped;
  if (cancelled) return true;
  // Every magnitude is at least its low end, so the largest is at least L,
  // and lies in a pixel whose high end reaches L (and the best found so far).
  const float L = *std::max_element(bandLo.begin(), bandLo.end());
  // The rows whose largest square's high end reaches L, each the
  // recount of its own task: one band's rows are many threads' work.
  std::vector<int> rows;
  for (int b = 0; b < d.bands; ++b) {
    if (bandHi[static_cast<std::size_t>(b)] < L) continue;
    for (int y = d.First(b); y < d.End(b); ++y) {
      const float* squares = s.squares + static_cast<std::size_t>(y) * s.blocks;
      float square = 0.0f;
      for (std::size_t j = 0; j < s.blocks; ++j) square = std::max(square, squares[j]);
      float ends[2];
      s.Ends(square, ends);
      if (ends[1] >= L) rows.push_back(y);
    }
  }
  // The best found so far raises the floor of the rows still to come: any
  // floor up to the largest keeps the pixel that holds it.
  std::vector<float> rowBest(rows.size(), 0.0f);
  std::atomic<float> recounted{0.0f};
  std::atomic<std::uint64_t> reference{0};
  ParallelFor(0, static_cast<int>(rows.size()), [&](int i) {
    if (CancelAsked(d.options)) return;
    const int y = rows[static_cast<std::size_t>(i)];
    BandWork work(d, s, shared, LocalScratch(), approx);
    if (!work.Fit()) {
      failed = true;
      return;
    }
    work.Cover(y);
    const float floor = std::max(L, recounted.load(std::memory_order_relaxed));
    // The blocks whose largest square's high end reaches the floor: a
    // pixel's own high end is at most its block's.
    std::vector<std::uint8_t>& need = work.Need();
    need.resize(s.blocks);
    const float* squares = s.squares + static_cast<std::size_t>(y) * s.blocks;
    bool any = false;
    for (std::size_t j = 0; j < s.blocks; ++j) {
      float ends[2];
      s.Ends(squares[j], ends);
      need[j] = ends[1] >= floor;
      any = any || need[j];
    }
    // Rows whose windows meet only 0 have magnitudes of 0 (black frames).
    if (any && !work.WindowsAreZero(y)) {
      const float* hi = work.Approximate(y, false, false, need.data()).Hi();
      const float best = work.LargestAtLeast(y, hi, floor, need.data());
      rowBest[static_cast<std::size_t>(i)] = best;
      float seen = recounted.load(std::memory_order_relaxed);
      while (best > seen &&
             !recounted.compare_exchange_weak(seen, best, std::memory_order_relaxed)) {
      }
    }
    reference += work.TakeReferenceCount();
    work.Trim();
  });
  if (failed) return false;
  referenceCount += reference;
  largest = rowBest.empty() ? 0.0f : *std::max_element(rowBest.begin(), rowBest.end());
  return true;
}

// A band's rows as the levels' passes read them (edges/band_levels.h):
// intervals made two rows at a time, exact values from the reference.
class BandRowSource final : public MagnitudeRowSource {
 public:
  BandRowSource(BandWork& work, const Setup& s, int width, int end)
      : work_(work), width_(width), end_(end) {
    float ends[2];
    s.Ends(0.0f, ends);
    zeroHi_ = ends[1];
  }

  IntervalRow Intervals(int y, bool& zero) override {
    if (y < first_ || y > last_) {
      const bool pair = y + 1 < end_;
      work_.Approximate(y, false, pair);
      first_ = y;
      last_ = pair ? y + 1 : y;
    }
    IntervalSlot& slot = work_.Slot(y);
    // Windows of 0 give approximate responses of 0: every high end that of 0.
    const float* hi = slot.Hi();
    zero = std::all_of(hi, hi + width_, [&](float v) { return v == zeroHi_; }) &&
           work_.WindowsAreZero(y);
    return slot.Row();
  }

  void Exact(int y, const std::vector<int>& columns, std::vector<float>& values) override {
    work_.ExactMagnitudes(y, columns, values);
  }

 private:
  BandWork& work_;
  int width_, end_;
  float zeroHi_;
  int first_ = INT_MIN, last_ = INT_MIN;
};

// Runs `visit` on every row, each band on a thread of its own. False when
// memory cannot be had or the caller cancelled (some rows then unvisited).
bool ForEveryBandRow(const Detection& d, const Setup& s, const SampleBand& shared,
                     const ApproximateKernels& approx, const RowVisit& visit) {
  std::atomic<bool> failed{false};
  std::atomic<std::uint64_t> reference{0};
  ParallelFor(0, d.bands, [&](int b) {
    BandWork work(d, s, shared, LocalScratch(), approx);
    if (!work.Fit()) {
      failed = true;
      return;
    }
    BandRowSource source(work, s, d.width, d.End(b));
    for (int y = d.First(b); y < d.End(b); ++y) {
      if (CancelAsked(d.options)) {
        failed = true;
        break;
      }
      work.Cover(y);
      visit(source, y);
    }
    reference += work.TakeReferenceCount();
    work.Trim();
  });
  referenceCount += reference;
  return !failed;
}

// The levels of quantile and Otsu thresholds (edges/band_levels.h); false
// when memory cannot be had or the caller cancelled.
bool LevelsOnBands(const Detection& d, const Setup& s, const SampleBand& shared,
                   const ApproximateKernels& approx, float largest, CannyLevels& levels) {
  const CannyOptions& options = d.options;
  const LevelFrame frame{d.height, d.width, options.mask};
  const ForEveryRow forEveryRow = [&](const RowVisit& visit) {
    return ForEveryBandRow(d, s, shared, approx, visit);
  };
  if (options.thresholds == ThresholdMode::kOtsu) {
    const float normaliser = ChooseLevels(options, largest, MagnitudeRows{nullptr, 0, 0, 0}).normaliser;
    std::uint64_t histogram[kOtsuBins];
    if (!OtsuHistogram(frame, forEveryRow, normaliser, histogram)) return false;
    levels = OtsuLevels(options, largest, histogram);
    return true;
  }
  const float fractions[2] = {options.high, options.low};
  std::size_t count = 0;
  float values[2] = {0.0f, 0.0f};
  if (!QuantileValues(frame, forEveryRow, fractions, count, values)) return false;
  levels = QuantileLevels(options, largest, count, values);
  return true;
}

// The bands in the order the second pass takes them: those with the most
// busy blocks first (their cost is mostly those blocks'), so that the
// threads finish together; in turn when the first pass did not count them.
std::vector<int> CostlyBandsFirst(const Detection& d, const Setup& s) {
  std::vector<int> order(static_cast<std::size_t>(d.bands));
  for (int b = 0; b < d.bands; ++b) order[static_cast<std::size_t>(b)] = b;
  if (s.scales.empty()) return order;
  // The busy blocks' squares lie in the scale of the least busy square
  // and those above.
  const float leastBusy = LeastBusySquare(s);
  if (!(leastBusy < INFINITY)) return order;
  const std::size_t lowest = ScaleOf(leastBusy);
  std::vector<std::uint64_t> busy(static_cast<std::size_t>(d.bands), 0);
  for (int b = 0; b < d.bands; ++b) {
    const std::uint32_t* scales = s.scales.data() + static_cast<std::size_t>(b) * kSquareScales;
    for (std::size_t e = lowest; e < kSquareScales; ++e) busy[static_cast<std::size_t>(b)] += scales[e];
  }
  std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
    return busy[static_cast<std::size_t>(a)] > busy[static_cast<std::size_t>(b)];
  });
  return order;
}

}  // namespace

bool BandPassesServe(const CannyOptions& options) { return !options.planes; }

bool BandPassesChosen(const CannyOptions& options, bool frameGivenUp) {
  return options.thresholds != ThresholdMode::kQuantile || frameGivenUp;
}

Status DetectOnBands(Detection& d, int halfWidth, float s2, CannyWorkspace::Planes& blocks,
                     MapRows& out, Progress& progress, bool& taken) {
  const CannyOptions& options = d.options;
  const int height = d.height, width = d.width;
  // Zero borders clip the kernel to the image (offsets beyond it never meet
  // a sample); the other modes read all of it, over padding that holds what
  // they read there (SampleBand), as the planes' pass does.
  const bool zero = options.border == BorderMode::kZero;
  const int rowReach = zero ? std::min(halfWidth, height - 1) : halfWidth;
  const int columnReach = zero ? std::min(halfWidth, width - 1) : halfWidth;
  Setup s;
  // A thread's band holds a whole task's rows: each is loaded once.
  s.stepRows = d.bandRows;
  // Two rows beyond the reach: the rows decided next to a band's edges need
  // their neighbours' windows, and rows are made two at a time.
  const int padRows = rowReach + 2;
  const long long perThread = s.stepRows + 2LL * padRows;
  s.shared = perThread * ResolveThreads(0) >= height + 2LL * padRows;
  s.shape = BandShape(width, s.shared ? height : s.stepRows, padRows, columnReach,
                      d.kernels.strip(), options.border);
  s.reference = MakeBandKernel(s.shape, s2, rowReach, columnReach, d.samples.maxSample());
  s.certified = MakeCertifiedKernel(s.reference, s2, rowReach, columnReach, d.samples.maxSample());
  taken = s.certified.usable;
  if (!taken) return OkStatus();
  s.slopes = ComputeSlopeBounds();
  s.serial = ++detectionSerial;
  s.floatSteps = s.reference.FloatSteps(d.kernels);
  NoteFloatSteps(s.floatSteps);
  // Half a strip: three vectors, as the row pass steps (a strip is six),
  // small enough that the blocks' bounds and squares pass over most of a
  // frame (half the busy blocks of whole strips on the 2 MP and 4K frames).
  s.block = d.kernels.strip() / 2;
  s.blocks = s.shape.paddedWidth / s.block;
  // About 1000 pixels: a few KB a row of values, the column pass's margins
  // around each piece (its reach either side) a percent of its columns.
  s.piece = std::max<std::size_t>(1, kPiecePixels / s.block) * s.block;
  const ApproximateKernels& approx = ApproximateKernelsFor(d.kernels);

  // A frame the caller gives up takes its codes in its own rows.
  CodesInPlace inPlace;
  const bool givenUp = out.samplesGivenUp && d.samples.bytes &&
                       static_cast<const void*>(out.rows) == static_cast<const void*>(d.samples.bytes);
  if (givenUp ? !inPlace.Start(d, out.rows, padRows, s.stepRows, s.shared)
              : !d.codes.Allocate(blocks.codes, height, d.stride)) {
    return OutOfMemory("the edge detector's working planes");
  }
  SampleBand shared;
  if (s.shared) {
    if (!shared.Allocate(s.shape, d.samples.words != nullptr)) return OutOfMemory("the edge detector's bands of samples");
    d.samples.LoadInto(shared, height, width, 0);
  }

  // Pass 1, where the normaliser or the caller needs the largest magnitude.
  float largest = 0.0f;
  const bool divides =
      options.thresholds == ThresholdMode::kRelative || options.thresholds == ThresholdMode::kOtsu;
  const bool needsLargest = options.levels || (divides && !(options.maxMagnitude > 0));
  if (needsLargest) {
    // Kept from detection to detection, as the codes are: a new block each
    // time is mapped page by page by the threads of the first pass.
    const std::size_t count = static_cast<std::size_t>(height) * s.blocks;
    s.squares = count <= SIZE_MAX / sizeof(float)
                    ? static_cast<float*>(blocks.squares.Get(count * sizeof(float)))
                    : nullptr;
    if (!s.squares) return OutOfMemory("the edge detector's bands of samples");
    // Counted where the counts take at most an eighth of the squares'
    // memory or a MiB: not on narrow frames of very many bands, which keep
    // their order (as every frame on one thread, where it is of no use).
    const std::size_t counts = static_cast<std::size_t>(d.bands) * kSquareScales;
    if (ResolveThreads(0) > 1 &&
        (counts * 8 <= count || counts * sizeof(std::uint32_t) <= (std::size_t{1} << 20))) {
      s.scales.assign(static_cast<std::size_t>(d.bands) * kSquareScales, 0);
    }
    bool cancelled = false;
    if (!LargestMagnitude(d, s, shared, approx, largest, cancelled)) {
      return OutOfMemory("the edge detector's bands of samples");
    }
    if (cancelled) return Cancelled();
  }
  if (CancelAsked(options)) return Cancelled();
  CannyLevels levels;
  if (options.thresholds == ThresholdMode::kQuantile || options.thresholds == ThresholdMode::kOtsu) {
    if (!LevelsOnBands(d, s, shared, approx, largest, levels)) {
      if (CancelAsked(options)) return Cancelled();
      return OutOfMemory("the edge detector's bands of samples");
    }
  } else {
    levels = ChooseLevels(options, largest, MagnitudeRows{nullptr, 0, height, width});
  }
  s.normaliser = levels.normaliser;
  s.scaling = levels.normaliser == 0.0f   ? Scaling::kZero
              : levels.normaliser == 1.0f ? Scaling::kNone
                                          : Scaling::kDivide;
  s.high = levels.high;
  s.low = levels.low;

  // Pass 2: decisions, the reference for the open ones, hysteresis in the band.
  s.eagerLoads = givenUp;
  const std::vector<int> order = CostlyBandsFirst(d, s);
  std::vector<std::vector<int>> seeds(static_cast<std::size_t>(d.bands));
  std::vector<std::thread::id> makers(static_cast<std::size_t>(d.bands));
  std::atomic<bool> failed{false};
  std::atomic<std::uint64_t> undecided{0}, reference{0};
  ParallelForInTurn(d.bands, [&](int turn) {
    const int b = order[static_cast<std::size_t>(turn)];
    makers[static_cast<std::size_t>(b)] = std::this_thread::get_id();
    BandWork work(d, s, shared, LocalScratch(), approx);
    if (!work.Fit()) {
      failed = true;
      return;
    }
    const int first = d.First(b), last = d.End(b);
    // In place, a band loads once, at its start (CodesInPlace), and makes
    // each row's codes in a row of its own before they go there.
    std::vector<std::uint8_t>& rowCodes = work.RowCodes();
    const int from = std::max(first, 1), to = std::min(last, height - 1);
    if (givenUp) {
      work.Forget();
      if (from < to) work.Cover(from);  // before any code goes over the samples
      inPlace.Read(b);
      rowCodes.resize(d.stride);
    }
    for (int y : {0, height - 1}) {
      if (y < first || y >= last) continue;
      std::uint8_t* row = givenUp ? inPlace.Place(y) : d.codes.Row(y);
      if (!row) {
        failed = true;
        return;
      }
      std::fill(row, row + (givenUp ? static_cast<std::size_t>(width) : d.stride), kNoEdge);
    }
    std::uint64_t open = 0;
    const std::uint8_t zeroCode = CodeOf(0.0f, s.high, s.low);
    // With the blocks' squares: busy[y - from] marks the blocks of row y
    // where some pixel may give another code than 0; a row's intervals are
    // needed on the busy blocks of its own and its neighbours' rows and a few
    // pixels either side (the suppression neighbours of a block's edges).
    const bool skips = s.squares != nullptr && from < to;
    const float leastBusy = LeastBusySquare(s);
    const std::size_t blocks = s.blocks;
    std::vector<std::uint8_t>& busy = work.Busy();
    std::vector<std::uint8_t>& need = work.Need();
    if (skips) {
      busy.assign(static_cast<std::size_t>(to - from) * blocks, 0);
      need.resize(blocks);
      for (int y = from; y < to; ++y) {
        const float* squares = s.squares + static_cast<std::size_t>(y) * blocks;
        std::uint8_t* row = busy.data() + static_cast<std::size_t>(y - from) * blocks;
        for (std::size_t j = 0; j < blocks; ++j) row[j] = squares[j] >= leastBusy;
      }
      std::uint64_t count = 0;
      for (std::uint8_t v : busy) count += v;
      busyBlockCount += count;
      blockCount += busy.size();
    }
    // The blocks rows r .. r + count - 1 need.
    const auto needed = [&](int r, int count) -> const std::uint8_t* {
      if (!skips) return nullptr;
      // Through a local pointer: bytes stored through need[j] could alias the
      // vector itself, and its pointer would be fetched again every byte.
      std::uint8_t* const out = need.data();
      std::fill(out, out + blocks, std::uint8_t{0});
      for (int y = std::max(r - 1, from); y <= std::min(r + count, to - 1); ++y) {
        const std::uint8_t* row = busy.data() + static_cast<std::size_t>(y - from) * blocks;
        for (std::size_t j = 0; j < blocks; ++j) out[j] |= row[j];
      }
      return out;
    };
    // Intervals are made two rows at a time, up to row `to` (the neighbours
    // of the last decided row); `made` is the last row made.
    int made = from - 2;
    const auto make = [&](int row) {
      while (made < row) {
        const bool pair = made + 2 <= to;
        work.Approximate(made + 1, true, pair, needed(made + 1, pair ? 2 : 1));
        made += pair ? 2 : 1;
      }
    };
    for (int y = from; y < to; ++y) {
      if (CancelAsked(options)) return;
      work.Cover(y);
      make(y + 1);
      std::uint8_t* codes = givenUp ? rowCodes.data() : d.codes.Row(y);
      IntervalSlot& here = work.Slot(y);
      const std::uint8_t* rowBusy =
          skips ? busy.data() + static_cast<std::size_t>(y - from) * blocks : nullptr;
      if (skips) std::fill(codes, codes + d.stride, zeroCode);
      work.ForEachRun(rowBusy, [&](std::size_t j0, std::size_t j1) {
        const std::size_t x0 = j0 * s.block;
        const auto at = [&](IntervalSlot& slot) {
          return IntervalRow{slot.Lo() + x0, slot.Hi() + x0};
        };
        approx.decide(at(work.Slot(y - 1)), at(here), at(work.Slot(y + 1)), here.cls.data() + x0,
                      (j1 - j0) * s.block, s.high, s.low, options.searched, codes + x0);
      });
      codes[0] = codes[width - 1] = kNoEdge;  // the frame never passes a threshold
      // Outside the mask no edge: cleared before the open pixels are sought.
      if (options.mask) ClearOutside(codes, options.mask[y], width);
      // The pixels left open, rare: memchr skips the rest many bytes at a time.
      std::vector<int>& columns = work.OpenColumns();
      columns.clear();
      for (std::uint8_t* p = codes + 1; p < codes + width - 1; ++p) {
        p = static_cast<std::uint8_t*>(
            std::memchr(p, kUndecided, static_cast<std::size_t>(codes + width - 1 - p)));
        if (!p) break;
        columns.push_back(static_cast<int>(p - codes));
      }
      if (!columns.empty()) work.Resolve(y, codes, columns);
      open += columns.size();
      if (givenUp) {
        std::uint8_t* row = inPlace.Place(y);
        if (!row) {
          failed = true;
          return;
        }
        std::memcpy(row, codes, static_cast<std::size_t>(width));
      }
    }
    undecided += open;
    reference += work.TakeReferenceCount();
    work.Trim();
    TraceBand(d, b, from, to, seeds[static_cast<std::size_t>(b)]);
    if (givenUp) inPlace.Done(b);
    progress.Add(last - first);
  });
  if (failed) return OutOfMemory("the edge detector's bands of samples");
  pixelCount += static_cast<std::uint64_t>(height) * static_cast<std::uint64_t>(width);
  undecidedCount += undecided;
  referenceCount += reference;
  // The last read: from here on the levels and the map are written whole.
  if (CancelAsked(options)) return Cancelled();
  if (options.levels) *options.levels = levels;
  TraceSeams(d, seeds);
  // The samples are read no more: the map may take their place.
  if (!out.Ready()) return OutOfMemory("the edge map");
  WriteMap(d, out, &makers);
  return OkStatus();
}

DecisionCounts TakeDecisionCounts() {
  DecisionCounts c;
  c.pixels = pixelCount.exchange(0);
  c.undecided = undecidedCount.exchange(0);
  c.reference = referenceCount.exchange(0);
  c.blocks = blockCount.exchange(0);
  c.busyBlocks = busyBlockCount.exchange(0);
  return c;
}

}  // namespace grayedge
