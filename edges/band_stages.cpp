/*
 * Finds the edges of a frame in separate bands of rows and joins the chains of pixels that cross
 * from one band to the next. Statistics gathers the largest magnitude and histograms for a band,
 * from which LevelsOf, or PlanQuantiles and then QuantileLevels, fix the normaliser and
 * thresholds. Summarise turns a band into hysteresis codes, runs and components, and reports those
 * that touch its first or last row as seam labels. ResolveSeams needs the summaries of the whole
 * frame and tells which labels reach a strong pixel; Write then paints the band with that answer.
 * The detector's stages are const, so what passes between them travels in the caller's structures.
 */
#include "edges/band_stages.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <new>
#include <numeric>

#include "edges/band_kernel.h"
#include "edges/canny_mask.h"
#include "edges/gradient_rows.h"
#include "edges/hysteresis.h"
#include "edges/otsu_level.h"
#include "edges/kernel.h"
#include "edges/padded_band.h"
#include "edges/row_kernels.h"
#include "edges/threshold_levels.h"
#include "edges/working_plane.h"

namespace grayedge {

namespace {

// Output rows per load of the band of padded samples.
constexpr int kStepRows = 16;
// Values before and after each row of magnitudes, for suppression's reads
// of columns -1 and stride (whole vectors on every target).
constexpr std::size_t kMargin = 16;

// Reads the float's bit pattern. Among non-negative floats a larger value has a larger pattern, so
// histograms over the high and then the low 16 bits sort magnitudes exactly: 1.0f is 0x3F800000,
// bucket 0x3F80 with low half 0.
std::uint32_t Bits(float value) {
  std::uint32_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  return bits;
}

// An empty need is met before the pointers are looked at. Otherwise exactly one of bytes and words
// must be set: the two negations are equal when both are set or both are null.
bool Covers(const BandSamples& samples, const RowSpan& need) {
  if (need.count() <= 0) return true;
  if (!samples.bytes == !samples.words) return false;
  return samples.top <= need.first &&
         static_cast<long long>(samples.top) + samples.count >= need.end;
}

// Magnitudes and direction classes of consecutive image rows, computed as
// the whole-frame detector computes them (its row loops, its kernel, its
// clipping of the kernel to the frame), from rows of samples.
class GradientRows {
 public:
  // Members are initialised in the order they are declared, and each step here uses earlier ones:
  // the shape needs kernels_, the kernel needs the shape, floatSteps_ needs the kernel. Reordering
  // the fields would read them before they are set.
  GradientRows(const BandSamples& samples, int height, int width, float s2, int rowReach,
               int columnReach, bool deep, BorderMode border)
      : samples_(samples),
        kernels_(BestRowKernels()),
        height_(height),
        width_(width),
        shape_(width, kStepRows, rowReach, columnReach, kernels_.strip(), border),
        kernel_(MakeBandKernel(shape_, s2, rowReach, columnReach, deep ? 65535 : 255)),
        floatSteps_(kernel_.FloatSteps(kernels_)),
        bounds_(ComputeSlopeBounds()) {}

  // Must succeed before Row is called, since Row writes into gx_ and gy_. Running out of memory
  // comes back as false rather than as an exception.
  bool Allocate() {
    if (!band_.Allocate(shape_)) return false;
    try {
      gx_.resize(shape_.paddedWidth);
      gy_.resize(shape_.paddedWidth);
    } catch (const std::bad_alloc&) {
      return false;
    }
    return true;
  }
  std::size_t stride() const { return shape_.paddedWidth; }
  const RowKernels& kernels() const { return kernels_; }

  // Row y's magnitudes (paddedWidth of them) and classes; returns the
  // largest of its first `width` magnitudes. Rows are asked for in order.
  float Row(int y, float* magnitude, std::uint8_t* classes) {
    // One load serves kStepRows output rows from y on. If the first row asked for is 5, rows 5 to
    // 20 come from that load and row 21 starts the next. A row before the window reloads too, so
    // rows out of order give a new load each time the window is left.
    if (y < loaded_ || y >= loaded_ + kStepRows) {
      if (samples_.words) {
        band_.Load(samples_.words, samples_.top, samples_.count, height_, width_, y);
      } else {
        band_.Load(samples_.bytes, samples_.top, samples_.count, height_, width_, y);
      }
      loaded_ = y;
    }
    kernels_.correlate(band_.At(y, 0), kernel_.terms.data(), kernel_.terms.size(),
                       floatSteps_, shape_.paddedWidth, gx_.data(), gy_.data());
    return kernels_.classify(gx_.data(), gy_.data(), shape_.paddedWidth,
                             static_cast<std::size_t>(width_), bounds_, false, magnitude, classes);
  }

 private:
  // Rows outside the frame read 0 or, with another border mode, the
  // frame's rows it mirrors or repeats there: for a wanted output row those
  // lie within the rows its band's halo clips to the frame, which the
  // window holds (the caller checked it). Rows outside the window read 0.
  const BandSamples& samples_;
  const RowKernels& kernels_;
  int height_, width_;
  BandShape shape_;
  BandKernel kernel_;
  bool floatSteps_;
  SlopeBounds bounds_;
  PaddedBand band_;
  std::vector<float> gx_, gy_;
  // Starts so far below zero that the first row asked for, even row 0, lies past the window and
  // forces a load: -17 + 16 = -1, and 0 >= -1.
  int loaded_ = -1 - kStepRows;
};

// The hysteresis codes of a band's rows, `width` bytes a row.
struct BandCodes {
  int rows = 0, width = 0;
  std::vector<std::uint8_t> codes;
  std::uint8_t* Row(int r) { return codes.data() + static_cast<std::size_t>(r) * width; }
  const std::uint8_t* Row(int r) const {
    return codes.data() + static_cast<std::size_t>(r) * width;
  }
};

// Runs of strong or candidate pixels, row by row, joined into 8-connected
// components by union-find (roots are the smallest run of a component, so
// the labels depend only on the codes).
class BandComponents {
 public:
  // Builds everything in one sweep over the rows. JoinRows takes the end of begin_ as the end of
  // the lower row, so it must run before the next row's runs are appended. The codes are read here
  // only and need not outlive the constructor.
  explicit BandComponents(const BandCodes& codes) {
    rowStart_.reserve(static_cast<std::size_t>(codes.rows) + 1);
    for (int r = 0; r < codes.rows; ++r) {
      rowStart_.push_back(static_cast<std::uint32_t>(begin_.size()));
      FindRuns(codes.Row(r), codes.width);
      if (r > 0) JoinRows(r - 1, r);
    }
    // A closing entry, so that row r's runs are rowStart_[r] up to rowStart_[r + 1] for the last
    // row as well.
    rowStart_.push_back(static_cast<std::uint32_t>(begin_.size()));
    // Each component's strong flag, gathered at its root.
    for (std::uint32_t i = 0; i < parent_.size(); ++i) {
      // This waits until all rows are joined, as a later union could move the root. Flags of runs
      // that are not roots keep their own value and say nothing about the component.
      const std::uint32_t root = Find(i);
      if (strong_[i]) strong_[root] = 1;
    }
  }

  // Sets `first` to the row's first run and returns how many follow from there; a row without runs
  // returns 0.
  std::uint32_t RunsOfRow(int r, std::uint32_t& first) const {
    first = rowStart_[static_cast<std::size_t>(r)];
    return rowStart_[static_cast<std::size_t>(r) + 1] - first;
  }
  std::int32_t Begin(std::uint32_t run) const { return begin_[run]; }
  std::int32_t End(std::uint32_t run) const { return end_[run]; }
  std::uint32_t Root(std::uint32_t run) { return Find(run); }
  // Takes a root, as Root returns it; another run's index would give that run's flag and not the
  // component's.
  bool Strong(std::uint32_t root) const { return strong_[root] != 0; }
  std::size_t size() const { return parent_.size(); }

 private:
  // Appends the row's maximal runs of non-zero codes, left to right, as half-open column ranges.
  // Each new run starts as its own parent.
  void FindRuns(const std::uint8_t* row, int width) {
    // Columns 0 and width - 1 never pass a threshold.
    int x = 1;
    const int end = width - 1;
    while (x < end) {
      // Most codes are 0: skip them eight at a time.
      while (x + 8 <= end) {
        // Eight codes are skipped when their bytes are all zero, which is the same test in either
        // byte order but relies on kNoEdge being 0. The copy allows any alignment, and the loop's
        // bound keeps it before `end`.
        std::uint64_t word;
        std::memcpy(&word, row + x, sizeof word);
        if (word) break;
        x += 8;
      }
      while (x < end && row[x] == kNoEdge) ++x;
      if (x >= end) break;
      const int begin = x;
      // One kEdge pixel makes the whole run strong; a run may mix strong and candidate pixels.
      bool strong = false;
      while (x < end && row[x] != kNoEdge) strong |= row[x++] == kEdge;
      begin_.push_back(begin);
      end_.push_back(x);
      strong_.push_back(strong);
      parent_.push_back(static_cast<std::uint32_t>(parent_.size()));
    }
  }

  // Runs touch when their columns, widened by one on each side, overlap.
  void JoinRows(int above, int below) {
    std::uint32_t i = rowStart_[static_cast<std::size_t>(above)];
    const std::uint32_t iEnd = rowStart_[static_cast<std::size_t>(below)];
    std::uint32_t j = iEnd;
    const auto jEnd = static_cast<std::uint32_t>(begin_.size());
    while (i < iEnd && j < jEnd) {
      // Ends are exclusive, so the strict comparison lets diagonal neighbours join: [3, 5) above
      // and [5, 7) below touch through columns 4 and 5, while [3, 5) and [6, 7) do not.
      if (begin_[j] > end_[i]) {
        ++i;
      } else if (begin_[i] > end_[j]) {
        ++j;
      } else {
        Union(i, j);
        // The run that ends first is left behind, as the other may still touch the next one. With
        // equal ends either may go: runs in a row are at least one column apart, so neither can
        // reach the other row's next run.
        if (end_[i] <= end_[j]) {
          ++i;
        } else {
          ++j;
        }
      }
    }
  }

  // Halves the path on the way up by pointing every second run at its grandparent. That keeps
  // parents at or below their children's index.
  std::uint32_t Find(std::uint32_t i) {
    while (parent_[i] != i) {
      parent_[i] = parent_[parent_[i]];
      i = parent_[i];
    }
    return i;
  }
  // The smaller root wins, which makes a component's root its first run in row order whatever the
  // order of the unions. Seam labels can therefore be made again from the same codes.
  void Union(std::uint32_t a, std::uint32_t b) {
    a = Find(a);
    b = Find(b);
    if (a == b) return;
    if (a < b) {
      parent_[b] = a;
    } else {
      parent_[a] = b;
    }
  }

  std::vector<std::int32_t> begin_, end_;
  std::vector<std::uint8_t> strong_;
  std::vector<std::uint32_t> parent_;
  std::vector<std::uint32_t> rowStart_;
};

// Seam labels: the components met in a band's first row, left to right,
// then those met first in its last row; -1 for the others.
std::vector<std::int32_t> SeamLabels(BandComponents& components, int rows,
                                     std::uint32_t& count) {
  // Sized by runs but filled only at roots, so it must be indexed with Root(k) and not with k
  // itself.
  std::vector<std::int32_t> label(components.size(), -1);
  count = 0;
  for (const int r : {0, rows - 1}) {
    std::uint32_t first;
    const std::uint32_t n = components.RunsOfRow(r, first);
    for (std::uint32_t k = first; k < first + n; ++k) {
      const std::uint32_t root = components.Root(k);
      // A component that reaches both rows keeps the label it got in the first one. In a band of
      // one row the second round finds every component labelled and adds nothing.
      if (label[root] < 0) label[root] = static_cast<std::int32_t>(count++);
    }
  }
  return label;
}

}  // namespace

BandDetector::BandDetector(int height, int width, bool deep, const CannyOptions& options,
                           bool masked)
    : height_(height), width_(width), deep_(deep), masked_(masked || options.mask != nullptr),
      options_(options) {
  // The stored copy drops the caller's pointers. Whether there is a mask is kept in masked_, and
  // the mask's rows must then come with the samples of the band.
  options_.mask = nullptr;
  options_.onProgress = nullptr;
  options_.workspace = nullptr;
  options_.levels = nullptr;
  options_.planes = nullptr;
  s2_ = SquaredSigma(options.sigma);
  const int halfWidth =
      HalfWidth(options.searched ? KernelSizing::kSearched : KernelSizing::kThreshold, s2_);
  // With zero borders offsets beyond the frame never meet a sample; the
  // whole-frame detector clips its kernel the same way. The other modes
  // read all of it.
  const bool zero = options.border == BorderMode::kZero;
  // A half width of 9 in a frame of 5 rows gives a reach of 4 with zero borders, since no two rows
  // lie further apart. The outer max keeps the reach from going negative for an empty frame.
  rowReach_ = zero ? std::max(0, std::min(halfWidth, height - 1)) : halfWidth;
  columnReach_ = zero ? std::max(0, std::min(halfWidth, width - 1)) : halfWidth;
}

// The rows of samples that the magnitudes of the band's own rows depend on, clipped to the frame.
// With a reach of 4, rows 10 to 25 need samples 6 to 29, returned as {6, 30}. The sums are made in
// 64 bits so that they cannot overflow an int.
RowSpan BandDetector::StatisticsRows(int first, int rows) const {
  const long long from = static_cast<long long>(first) - rowReach_;
  const long long to = static_cast<long long>(first) + rows + rowReach_;
  return {static_cast<int>(std::max(0LL, from)), static_cast<int>(std::min<long long>(height_, to))};
}

RowSpan BandDetector::CodeRows(int first, int rows) const {
  // Suppression of rows first .. first + rows - 1 reads the magnitudes of
  // one row more on either side.
  const long long from = static_cast<long long>(first) - 1 - rowReach_;
  // With a reach of 4, rows 10 to 25 need samples 5 to 30, returned as {5, 31}: one row more on
  // each side than StatisticsRows asks for.
  const long long to = static_cast<long long>(first) + rows + 1 + rowReach_;
  return {static_cast<int>(std::max(0LL, from)), static_cast<int>(std::min<long long>(height_, to))};
}

namespace {

// Refuses empty bands as well as bands outside the frame, so later steps may rely on a row 0 and a
// row rows - 1. The 64-bit sum keeps a huge `rows` from wrapping past the test.
Status CheckBand(const BandDetector& d, int first, int rows) {
  if (rows <= 0 || first < 0 || static_cast<long long>(first) + rows > d.height()) {
    return InvalidArgument("the band's rows lie outside the frame");
  }
  return OkStatus();
}

}  // namespace

// Rows of magnitudes, not of samples: the band and the one neighbour on either side that
// suppression compares with, where the frame has it.
RowSpan BandDetector::GradientRowsOf(int first, int rows) const {
  const long long to = static_cast<long long>(first) + rows + 1;
  return {std::max(0, first - 1), static_cast<int>(std::min<long long>(height_, to))};
}

namespace {

// Adds a row's magnitudes to the largest and the counts asked for: those
// inside the mask row `inside`, or all of them without one.
void Tally(const float* magnitude, float rowLargest, const unsigned char* inside, int width,
           const CountRequest& counts, BandStatistics& out) {
  // The row's ready-made largest magnitude serves only without a mask; with one it may belong to a
  // pixel outside, so the row is searched again.
  if (!inside) {
    out.largest = std::max(out.largest, rowLargest);
    out.pixels += static_cast<std::uint64_t>(width);
  } else {
    for (int x = 0; x < width; ++x) {
      if (inside[x] && magnitude[x] > out.largest) out.largest = magnitude[x];
      out.pixels += inside[x] != 0;
    }
  }
  // The high 16 bits choose the bucket, so one pass narrows a quantile down to the values that
  // share them.
  if (counts.upper) {
    for (int x = 0; x < width; ++x) {
      if (!inside || inside[x]) ++out.upper[Bits(magnitude[x]) >> 16];
    }
  }
  // Splits the pixels of a wanted bucket by their low 16 bits. With bucket 0x3F80 wanted, the
  // magnitude 0x3F800001 counts at entry 1 and 0x3FC00000 is passed over.
  for (std::size_t i = 0; i < counts.lower.size(); ++i) {
    const std::uint32_t wanted = counts.lower[i];
    std::uint64_t* lower = out.lower[i].data();
    for (int x = 0; x < width; ++x) {
      const std::uint32_t bits = Bits(magnitude[x]);
      if (bits >> 16 == wanted && (!inside || inside[x])) ++lower[bits & 0xffff];
    }
  }
  if (counts.otsu) {
    for (int x = 0; x < width; ++x) {
      if (inside && !inside[x]) continue;
      // A normaliser of zero sends every counted pixel to the bin of 0, where dividing would turn
      // zero magnitudes into NaN.
      const float v = counts.otsuNormaliser == 0.0f ? 0.0f : magnitude[x] / counts.otsuNormaliser;
      ++out.otsu[static_cast<std::size_t>(OtsuBinOf(v))];
    }
  }
}

// The mask's row of image row y, or null for an unmasked detection.
const unsigned char* MaskRow(const BandSamples& samples, int y) {
  // The mask's rows run beside the samples' rows and start at the same image row, samples.top.
  return samples.mask ? samples.mask[y - samples.top] : nullptr;
}

// Null samples stand for the route over kept gradients. These carry no mask rows, so a masked
// detection is refused there rather than run without its mask.
Status CheckMasked(bool masked, const BandSamples* samples) {
  if (!masked) return OkStatus();
  if (!samples) return InvalidArgument("a masked band's stages take its samples and the mask's rows");
  if (!samples->mask) return InvalidArgument("the mask's rows are missing beside the samples");
  return OkStatus();
}

bool Holds(const GradientView& g, const RowSpan& need) {
  return g.magnitude && g.classes && g.rows >= 0 && g.first <= need.first &&
         static_cast<long long>(g.first) + g.rows >= need.end;
}

}  // namespace

// With `keep` the gradients are stored for later stages, which takes one row more on each side and
// so the wider halo of CodeRows. `out` and `keep` are assigned only at the end and stay as they
// were when the call fails.
Status BandDetector::Statistics(const BandSamples& samples, int first, int rows,
                                const CountRequest& counts, BandStatistics& out,
                                KeptGradients* keep) const {
  if (Status s = CheckBand(*this, first, rows); !s) return s;
  if (Status s = CheckMasked(masked_, &samples); !s) return s;
  if (!Covers(samples, keep ? CodeRows(first, rows) : StatisticsRows(first, rows))) {
    return InvalidArgument("the rows of samples do not cover the band and its halo");
  }
  const RowSpan span = keep ? GradientRowsOf(first, rows) : RowSpan{first, first + rows};
  const auto width = static_cast<std::size_t>(width_);
  BandStatistics result;
  KeptGradients kept;
  try {
    if (counts.upper) result.upper.assign(kMagnitudeBuckets, 0);
    // One table of low halves per wanted bucket, in the order of counts.lower; QuantileLevels
    // looks them up by that position.
    result.lower.assign(counts.lower.size(), MagnitudeCounts(kMagnitudeBuckets, 0));
    if (counts.otsu) result.otsu.assign(kOtsuBins, 0);
    if (keep) {
      kept.first = span.first;
      kept.rows = span.count();
      const std::size_t pixels = static_cast<std::size_t>(kept.rows) * width;
      // The blocks own the memory and the plain pointers below point into it, so the pointers are
      // good only as long as the blocks live.
      kept.magnitudeBlock = std::make_unique<PlaneBlock>();
      kept.classesBlock = std::make_unique<PlaneBlock>();
      kept.magnitude = static_cast<float*>(kept.magnitudeBlock->Get(pixels * sizeof(float)));
      kept.classes = static_cast<std::uint8_t*>(kept.classesBlock->Get(pixels));
      if (!kept.magnitude || !kept.classes) return OutOfMemory("a band's gradients");
    }
    GradientRows gradients(samples, height_, width_, s2_, rowReach_, columnReach_, deep_,
                           options_.border);
    if (!gradients.Allocate()) return OutOfMemory("a band of samples");
    // Row fills the whole padded stride, which can exceed the frame's width; only the first
    // `width` values are kept or counted.
    std::vector<float> magnitude(gradients.stride());
    std::vector<std::uint8_t> classes(gradients.stride());
    for (int y = span.first; y < span.end; ++y) {
      const float largest = gradients.Row(y, magnitude.data(), classes.data());
      if (keep) {
        const std::size_t at = static_cast<std::size_t>(y - span.first) * width;
        std::memcpy(kept.magnitude + at, magnitude.data(), width * sizeof(float));
        std::memcpy(kept.classes + at, classes.data(), width);
      }
      // The neighbouring rows are computed for `keep` but belong to other bands. Counting them
      // here would count them twice over the frame.
      if (y < first || y >= first + rows) continue;
      Tally(magnitude.data(), largest, masked_ ? MaskRow(samples, y) : nullptr, width_, counts,
            result);
    }
  } catch (const std::bad_alloc&) {
    return OutOfMemory("a band's statistics");
  }
  out = std::move(result);
  if (keep) *keep = std::move(kept);
  return OkStatus();
}

// Counts again from kept gradients without touching samples, for example the low halves once the
// quantiles' buckets are known. The view must hold the band's own rows; the neighbours are not
// needed for counting.
Status BandDetector::Statistics(const GradientView& gradients, int first, int rows,
                                const CountRequest& counts, BandStatistics& out) const {
  if (Status s = CheckBand(*this, first, rows); !s) return s;
  if (Status s = CheckMasked(masked_, nullptr); !s) return s;
  if (!Holds(gradients, {first, first + rows})) {
    return InvalidArgument("the kept gradients do not cover the band");
  }
  BandStatistics result;
  try {
    if (counts.upper) result.upper.assign(kMagnitudeBuckets, 0);
    result.lower.assign(counts.lower.size(), MagnitudeCounts(kMagnitudeBuckets, 0));
    if (counts.otsu) result.otsu.assign(kOtsuBins, 0);
    for (int y = first; y < first + rows; ++y) {
      const float* magnitude =
          gradients.magnitude + static_cast<std::size_t>(y - gradients.first) * width_;
      float largest = 0.0f;
      for (int x = 0; x < width_; ++x) largest = std::max(largest, magnitude[x]);
      Tally(magnitude, largest, nullptr, width_, counts, result);
    }
  } catch (const std::bad_alloc&) {
    return OutOfMemory("a band's statistics");
  }
  out = std::move(result);
  return OkStatus();
}

namespace {

// Stages 2 and 3 share the codes: normalised magnitudes of three rows in
// turn, suppression, the double threshold, the frame cleared. `source`
// fills row y's magnitudes and classes, `stride` of each.
// `inside(y)`: the mask's row y, whose outside is cleared; null for none.
template <typename Source, typename Inside>
void ComputeCodes(const RowKernels& kernels, std::size_t stride, int height, int width,
                  bool searched, const CannyLevels& levels, int first, int rows, Source&& source,
                  Inside&& inside, BandCodes& out) {
  // The frame's first and last rows are left out because suppression needs a row on both sides.
  // The caller makes sure that from < to and that the frame is at least 3 by 3, so that rows from
  // - 1 and to exist.
  const int from = std::max(first, 1), to = std::min(first + rows, height - 1);
  const std::size_t slot = stride + 2 * kMargin;
  // Three slots take turns holding rows of magnitudes and the fourth takes the suppressed row. The
  // margins are zeroed once here and the rows are written between them, so reads just beside a row
  // find 0.
  std::vector<float> values(4 * slot, 0.0f);
  std::vector<std::uint8_t> classes(3 * stride), codes(stride);
  const auto normalised = [&](int y) {
    // Row y lives in slot y % 3, so computing row y + 1 overwrites row y - 2, which no later step
    // reads. Starting at 4, rows 3, 4 and 5 fill slots 0, 1 and 2, and row 6 then replaces row 3.
    return values.data() + static_cast<std::size_t>(y % 3) * slot + kMargin;
  };
  const auto classesOf = [&](int y) {
    return classes.data() + static_cast<std::size_t>(y % 3) * stride;
  };
  float* suppressed = values.data() + 3 * slot + kMargin;
  // A normaliser of 1 leaves every magnitude as it is.
  const bool divide = levels.normaliser != 1.0f;
  const auto compute = [&](int y) {
    source(y, normalised(y), classesOf(y));
    if (divide) kernels.normalise(normalised(y), stride, levels.normaliser, normalised(y));
  };
  // Two rows are prepared before the loop, which adds the row below each time. Rows are thus asked
  // of `source` once each and in rising order, as GradientRows::Row expects.
  compute(from - 1);
  compute(from);
  for (int y = from; y < to; ++y) {
    compute(y + 1);
    kernels.suppress(normalised(y - 1), normalised(y), normalised(y + 1), classesOf(y), stride,
                     searched, suppressed);
    kernels.threshold(suppressed, stride, levels.high, levels.low, codes.data());
    // The frame's outer columns have no neighbour on one side. FindRuns skips them as well, so the
    // codes and the runs agree.
    codes[0] = codes[static_cast<std::size_t>(width) - 1] = kNoEdge;
    // The mask is applied after suppression: magnitudes outside it still compete with the pixels
    // inside, but only pixels inside can carry a chain.
    if (const unsigned char* mask = inside(y)) ClearOutside(codes.data(), mask, width);
    std::memcpy(out.Row(y - first), codes.data(), static_cast<std::size_t>(width));
  }
}

}  // namespace

// A band's codes grouped into components, with its seam labels.
struct BandDetector::LabelledBand {
  BandCodes codes;
  std::unique_ptr<BandComponents> components;
  // Indexed by a component's root; -1 marks a component that touches neither the first nor the
  // last row of the band.
  std::vector<std::int32_t> label;
  std::uint32_t count = 0;  // seam labels
};

// Exactly one of samples and gradients is given, and both routes lead through ComputeCodes to the
// same labelling. The bad_alloc of its vectors is left to the callers, which catch it.
Status BandDetector::Label(const BandSamples* samples, const GradientView* gradients, int first,
                           int rows, const CannyLevels& levels, LabelledBand& band) const {
  if (Status s = CheckBand(*this, first, rows); !s) return s;
  if (Status s = CheckMasked(masked_, samples); !s) return s;
  if (samples ? !Covers(*samples, CodeRows(first, rows))
              : !Holds(*gradients, GradientRowsOf(first, rows))) {
    return InvalidArgument(samples ? "the rows of samples do not cover the band and its halo"
                                   : "the kept gradients do not cover the band and its halo");
  }
  // Runs are numbered in 32 bits: a band has at most half its pixels in runs.
  if (static_cast<unsigned long long>(rows) * static_cast<unsigned long long>(width_) / 2 >=
      UINT32_MAX) {
    return InvalidArgument("the band has too many pixels to label; give it fewer rows");
  }
  BandCodes& codes = band.codes;
  codes.rows = rows;
  codes.width = width_;
  // Every code starts as no edge, because ComputeCodes writes only the frame's inner rows. A band
  // made of row 0 alone computes nothing and ends up with no runs and no labels.
  codes.codes.assign(static_cast<std::size_t>(rows) * static_cast<std::size_t>(width_), kNoEdge);
  // Rows 0 and height - 1, and columns 0 and width - 1, never pass.
  if (height_ >= 3 && width_ >= 3 && std::max(first, 1) < std::min(first + rows, height_ - 1)) {
    const bool searched = options_.searched;
    if (samples) {
      GradientRows rowsOf(*samples, height_, width_, s2_, rowReach_, columnReach_, deep_,
                          options_.border);
      if (!rowsOf.Allocate()) return OutOfMemory("a band of samples");
      ComputeCodes(rowsOf.kernels(), rowsOf.stride(), height_, width_, searched, levels, first,
                   rows,
                   [&](int y, float* magnitude, std::uint8_t* classes) {
                     rowsOf.Row(y, magnitude, classes);
                   },
                   [&](int y) { return masked_ ? MaskRow(*samples, y) : nullptr; }, codes);
    } else {
      // Kept rows hold the frame's columns only; the columns past them
      // (zero here) reach no code that is kept.
      const RowKernels& kernels = BestRowKernels();
      const std::size_t strip = kernels.strip();
      const auto width = static_cast<std::size_t>(width_);
      // Rounds the width up to whole strips: a width of 100 with strips of 16 gives 7 strips, or
      // 112 columns.
      const std::size_t stride = (width + strip - 1) / strip * strip;
      ComputeCodes(kernels, stride, height_, width_, searched, levels, first, rows,
                   [&](int y, float* magnitude, std::uint8_t* classes) {
                     const std::size_t at = static_cast<std::size_t>(y - gradients->first) * width;
                     std::memcpy(magnitude, gradients->magnitude + at, width * sizeof(float));
                     std::fill(magnitude + width, magnitude + stride, 0.0f);
                     std::memcpy(classes, gradients->classes + at, width);
                     std::fill(classes + width, classes + stride, std::uint8_t{0});
                   },
                   [](int) -> const unsigned char* { return nullptr; }, codes);
    }
  }
  band.components = std::make_unique<BandComponents>(band.codes);
  band.label = SeamLabels(*band.components, rows, band.count);
  return OkStatus();
}

Status BandDetector::Summary(LabelledBand& band, int first, int rows, BandSummary& out,
                             KeptRuns* keep) const {
  BandComponents& components = *band.components;
  BandSummary summary;
  summary.first = first;
  summary.rows = rows;
  summary.strong.assign(band.count, 0);
  for (const bool top : {true, false}) {
    std::uint32_t begin;
    const std::uint32_t n = components.RunsOfRow(top ? 0 : rows - 1, begin);
    std::vector<SeamRun>& runs = top ? summary.top : summary.bottom;
    for (std::uint32_t k = begin; k < begin + n; ++k) {
      const std::uint32_t root = components.Root(k);
      // Never negative here: SeamLabels has labelled every component that has a run in these two
      // rows.
      const auto l = static_cast<std::uint32_t>(band.label[root]);
      runs.push_back({components.Begin(k), components.End(k), l});
      summary.strong[l] = components.Strong(root);
    }
  }
  KeptRuns kept;
  if (keep) {
    kept.first = first;
    kept.rows = rows;
    // Counts all seam labels, also those of strong components whose runs are stored as kStrongRun,
    // so that it matches the size of the reach that Write receives.
    kept.seams = band.count;
    kept.rowStart.reserve(static_cast<std::size_t>(rows) + 1);
    for (int r = 0; r < rows; ++r) {
      kept.rowStart.push_back(static_cast<std::uint32_t>(kept.runs.size()));
      std::uint32_t begin;
      const std::uint32_t n = components.RunsOfRow(r, begin);
      for (std::uint32_t k = begin; k < begin + n; ++k) {
        const std::uint32_t root = components.Root(k);
        const bool strong = components.Strong(root);
        const std::int32_t label = band.label[root];
        if (!strong && label < 0) continue;  // never painted
        // A strong run is painted whatever the other bands say, so its mark replaces any seam
        // label it has. A candidate run keeps its label for Write to look up.
        kept.runs.push_back({components.Begin(k), components.End(k), strong ? kStrongRun : label});
      }
    }
    kept.rowStart.push_back(static_cast<std::uint32_t>(kept.runs.size()));
  }
  out = std::move(summary);
  if (keep) *keep = std::move(kept);
  return OkStatus();
}

// Catches here what the vectors in Label and Summary may throw, so running out of memory becomes a
// status and `out` is left alone.
Status BandDetector::Summarise(const BandSamples& samples, int first, int rows,
                               const CannyLevels& levels, BandSummary& out, KeptRuns* keep) const {
  try {
    LabelledBand band;
    if (Status s = Label(&samples, nullptr, first, rows, levels, band); !s) return s;
    return Summary(band, first, rows, out, keep);
  } catch (const std::bad_alloc&) {
    return OutOfMemory("a band's codes");
  }
}

Status BandDetector::Summarise(const GradientView& gradients, int first, int rows,
                               const CannyLevels& levels, BandSummary& out, KeptRuns* keep) const {
  try {
    LabelledBand band;
    if (Status s = Label(nullptr, &gradients, first, rows, levels, band); !s) return s;
    return Summary(band, first, rows, out, keep);
  } catch (const std::bad_alloc&) {
    return OutOfMemory("a band's codes");
  }
}

// Computes the band's codes and labels anew instead of storing them. `first`, `rows` and `levels`
// must be those given to Summarise, since the labels that index `reach` depend on them; only the
// number of labels is compared below.
Status BandDetector::Write(const BandSamples& samples, int first, int rows,
                           const CannyLevels& levels, const SeamReach& reach,
                           unsigned char* const* out) const {
  try {
    LabelledBand band;
    if (Status s = Label(&samples, nullptr, first, rows, levels, band); !s) return s;
    BandComponents& components = *band.components;
    if (reach.size() != band.count) {
      return InvalidArgument("the seam reach does not belong to this band and these levels");
    }
    for (int r = 0; r < rows; ++r) {
      unsigned char* row = out[r];
      std::memset(row, 0, static_cast<std::size_t>(width_));
      std::uint32_t begin;
      const std::uint32_t n = components.RunsOfRow(r, begin);
      for (std::uint32_t k = begin; k < begin + n; ++k) {
        const std::uint32_t root = components.Root(k);
        const std::int32_t label = band.label[root];
        // A component is an edge if it holds a strong pixel itself or if ResolveSeams found one
        // across a seam. One without a label cannot leave the band, so its own flag decides.
        const bool edge = components.Strong(root) ||
                          (label >= 0 && reach[static_cast<std::size_t>(label)]);
        if (edge) {
          std::memset(row + components.Begin(k), 255,
                      static_cast<std::size_t>(components.End(k) - components.Begin(k)));
        }
      }
    }
  } catch (const std::bad_alloc&) {
    return OutOfMemory("a band's codes");
  }
  return OkStatus();
}

namespace {

// Kept runs as stage 2 makes them: rows in order, runs within the frame's
// columns, seam labels the band has.
bool Sound(const KeptRuns& kept, int width) {
  // The size is tested first so that front and back have an element to read; CheckBand has already
  // refused a row count below 1.
  if (kept.rowStart.size() != static_cast<std::size_t>(kept.rows) + 1 ||
      kept.rowStart.front() != 0 || kept.rowStart.back() != kept.runs.size()) {
    return false;
  }
  // Starts that never fall, with 0 first and runs.size() last, keep every index Write forms within
  // the runs.
  for (std::size_t r = 0; r + 1 < kept.rowStart.size(); ++r) {
    if (kept.rowStart[r] > kept.rowStart[r + 1]) return false;
  }
  for (const MarkedRun& run : kept.runs) {
    if (run.begin < 0 || run.begin >= run.end || run.end > width) return false;
    if (run.seam != kStrongRun && (run.seam < 0 || static_cast<std::uint32_t>(run.seam) >= kept.seams)) {
      return false;
    }
  }
  return true;
}

}  // namespace

// Paints from the kept runs alone, without samples or levels. Sound must come before the loop: the
// lengths given to memset and the index into `reach` rest on its bounds.
Status BandDetector::Write(const KeptRuns& kept, const SeamReach& reach,
                           unsigned char* const* out) const {
  if (Status s = CheckBand(*this, kept.first, kept.rows); !s) return s;
  if (!Sound(kept, width_)) return InvalidArgument("the kept runs do not belong to this frame");
  if (reach.size() != kept.seams) {
    return InvalidArgument("the seam reach does not belong to this band and these levels");
  }
  for (int r = 0; r < kept.rows; ++r) {
    unsigned char* row = out[r];
    std::memset(row, 0, static_cast<std::size_t>(width_));
    for (std::uint32_t k = kept.rowStart[static_cast<std::size_t>(r)];
         k < kept.rowStart[static_cast<std::size_t>(r) + 1]; ++k) {
      const MarkedRun& run = kept.runs[k];
      if (run.seam == kStrongRun || reach[static_cast<std::size_t>(run.seam)]) {
        std::memset(row + run.begin, 255, static_cast<std::size_t>(run.end - run.begin));
      }
    }
  }
  return OkStatus();
}

CannyLevels LevelsOf(const CannyOptions& options, float largest) {
  CannyLevels levels;
  levels.largestMagnitude = largest;
  levels.high = options.high;
  levels.low = options.low;
  // Otsu's thresholds are relative ones.
  const bool relative = options.thresholds == ThresholdMode::kRelative ||
                        options.thresholds == ThresholdMode::kOtsu;
  // With relative thresholds, no given maximum and a largest magnitude of 400, the normaliser is
  // 400 and a magnitude of 100 is compared as 0.25. In the other modes it is 1 and thresholds meet
  // the magnitudes as they are.
  levels.normaliser =
      relative ? (options.maxMagnitude > 0 ? options.maxMagnitude : largest) : 1.0f;
  return levels;
}

namespace {

// The bucket that holds rank `rank` (1-based) and the rank within it.
void Locate(const MagnitudeCounts& counts, std::uint64_t rank, std::uint32_t& bucket,
            std::uint64_t& within) {
  // For counts {3, 0, 5} and rank 4, three values lie below bucket 1, which is empty, so the
  // answer is bucket 2 with rank 1 within it.
  std::uint64_t below = 0;
  for (std::size_t i = 0; i < counts.size(); ++i) {
    if (below + counts[i] >= rank) {
      bucket = static_cast<std::uint32_t>(i);
      within = rank - below;
      return;
    }
    below += counts[i];
  }
  // Reached when the rank exceeds the sum of the counts; the last bucket is then taken.
  bucket = static_cast<std::uint32_t>(kMagnitudeBuckets - 1);
  within = counts.empty() ? 0 : counts.back();
}

}  // namespace

// Both thresholds may fall into one bucket, which is then counted once. The low-half tables given
// to QuantileLevels must follow this order.
std::vector<std::uint32_t> QuantilePlan::LowerBuckets() const {
  if (buckets[0] == buckets[1]) return {buckets[0]};
  return {buckets[0], buckets[1]};
}

// Turns the two quantiles into ranks among `pixels` values and finds their buckets. `upper` must
// therefore count the same pixels, summed over all bands.
QuantilePlan PlanQuantiles(const CannyOptions& options, long long pixels,
                           const MagnitudeCounts& upper) {
  QuantilePlan plan;
  const auto count = static_cast<std::size_t>(pixels);
  plan.ranks[0] = QuantileRank(options.high, count);
  plan.ranks[1] = QuantileRank(options.low, count);
  for (int i = 0; i < 2; ++i) Locate(upper, plan.ranks[i], plan.buckets[i], plan.within[i]);
  return plan;
}

CannyLevels QuantileLevels(const CannyOptions& options, float largest, const QuantilePlan& plan,
                           const std::vector<MagnitudeCounts>& lower) {
  CannyLevels levels = LevelsOf(options, largest);
  const std::vector<std::uint32_t> buckets = plan.LowerBuckets();
  float values[2] = {0.0f, 0.0f};
  for (int i = 0; i < 2; ++i) {
    // Picks the table of the threshold's bucket: the first when both share it or when it is the
    // first listed, otherwise the second.
    const std::size_t which = buckets.size() == 1 || plan.buckets[i] == buckets[0] ? 0 : 1;
    std::uint32_t low = 0;
    std::uint64_t unused;
    if (which < lower.size()) Locate(lower[which], plan.within[i], low, unused);
    // Puts the two halves together again: bucket 0x3F80 and low half 1 give 0x3F800001, the very
    // magnitude at that rank, without rounding to a bucket's edge.
    const std::uint32_t bits = plan.buckets[i] << 16 | low;
    std::memcpy(&values[i], &bits, sizeof bits);
  }
  // A threshold that is not a number passes nothing, in every mode.
  levels.high = std::isnan(options.high) ? options.high : values[0];
  levels.low = std::isnan(options.low) ? options.low : values[1];
  return levels;
}

namespace {

class UnionFind {
 public:
  explicit UnionFind(std::size_t n) : parent_(n) { std::iota(parent_.begin(), parent_.end(), 0); }
  std::size_t Find(std::size_t i) {
    while (parent_[i] != i) {
      parent_[i] = parent_[parent_[i]];
      i = parent_[i];
    }
    return i;
  }
  void Union(std::size_t a, std::size_t b) {
    a = Find(a);
    b = Find(b);
    // The smaller index becomes the root, as in BandComponents.
    if (a != b) parent_[std::max(a, b)] = std::min(a, b);
  }

 private:
  std::vector<std::size_t> parent_;
};

}  // namespace

// Takes the bands in any order and returns one reach per band in the order they were given, with
// one flag per seam label. `reach` is assigned only when all checks have passed.
Status ResolveSeams(const std::vector<BandSummary>& bands, int height,
                    std::vector<SeamReach>& reach) {
  std::vector<std::size_t> order(bands.size());
  std::iota(order.begin(), order.end(), 0);
  std::sort(order.begin(), order.end(),
            [&](std::size_t a, std::size_t b) { return bands[a].first < bands[b].first; });
  std::vector<std::size_t> offset(bands.size());
  long long next = 0;
  std::size_t labels = 0;
  for (const std::size_t i : order) {
    const BandSummary& band = bands[i];
    // Sorted by first row, each band must begin where the one before it ended. After a band of
    // rows 0 to 15 the next must start at 16; 15 would overlap and 17 would leave a gap.
    if (band.rows <= 0 || band.first != next) {
      return InvalidArgument("the bands do not cover the frame's rows once, in a row");
    }
    for (const std::vector<SeamRun>* runs : {&band.top, &band.bottom}) {
      for (const SeamRun& run : *runs) {
        // Checked before any union, where the label becomes an index into the joined table.
        if (run.label >= band.strong.size()) return InvalidArgument("a seam run's label is unknown");
      }
    }
    next += band.rows;
    // Gives the labels of all bands one numbering. If the first band has 3 labels and the second
    // 2, label 1 of the second becomes 3 + 1 = 4.
    offset[i] = labels;
    labels += band.strong.size();
  }
  if (next != height) return InvalidArgument("the bands do not cover the frame's rows once, in a row");
  UnionFind joined(labels);
  for (std::size_t k = 0; k + 1 < order.size(); ++k) {
    const BandSummary& a = bands[order[k]];
    const BandSummary& b = bands[order[k + 1]];
    const std::size_t oa = offset[order[k]], ob = offset[order[k + 1]];
    std::size_t i = 0, j = 0;
    // The same sweep as JoinRows, between one band's last row and the next band's first, so
    // diagonal contact joins here too. It needs the runs from left to right, as Summary writes
    // them.
    while (i < a.bottom.size() && j < b.top.size()) {
      const SeamRun& ra = a.bottom[i];
      const SeamRun& rb = b.top[j];
      if (rb.begin > ra.end) {
        ++i;
      } else if (ra.begin > rb.end) {
        ++j;
      } else {
        joined.Union(oa + ra.label, ob + rb.label);
        if (ra.end <= rb.end) {
          ++i;
        } else {
          ++j;
        }
      }
    }
  }
  // Strength is gathered only after all seams are joined, when the roots are final.
  std::vector<std::uint8_t> strong(labels, 0);
  for (std::size_t i = 0; i < bands.size(); ++i) {
    for (std::size_t l = 0; l < bands[i].strong.size(); ++l) {
      if (bands[i].strong[l]) strong[joined.Find(offset[i] + l)] = 1;
    }
  }
  std::vector<SeamReach> result(bands.size());
  for (std::size_t i = 0; i < bands.size(); ++i) {
    result[i].resize(bands[i].strong.size());
    for (std::size_t l = 0; l < bands[i].strong.size(); ++l) {
      // Reads the flag back through the root, so a chain over several bands is an edge in all of
      // them if it is strong in one, even where a band saw only candidates.
      result[i][l] = strong[joined.Find(offset[i] + l)];
    }
  }
  reach = std::move(result);
  return OkStatus();
}

}  // namespace grayedge
