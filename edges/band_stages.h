#pragma once

// The detector on a frame held band by band: rows of samples in, the exact
// map of the whole-frame detection out, with nothing of the frame's size in
// memory. Three stages, each run on any band by itself (in any order, on
// any thread or machine), with small results that the caller reduces:
//
//  1. Statistics: a band's largest gradient magnitude (and, for quantile
//     thresholds, counts of its magnitudes' bits). Reduced over every band
//     (LevelsOf, or QuantilePlan for quantile thresholds) they give the
//     levels of the detection: the normaliser and both thresholds.
//  2. Summarise: the band's hysteresis codes (strong: suppressed value above
//     high; candidate: above low), grouped into 8-connected components of
//     pixels that hold either; what leaves the band is the components met
//     in its first and last rows (runs of columns with a seam label) and
//     whether each holds a strong pixel.
//  3. Write: once ResolveSeams has joined every band's seam components
//     across the seams (union-find; the order of bands plays no part), the
//     band's map: 255 on each pixel of a component that holds a strong
//     pixel or reaches one through its seams, 0 elsewhere.
//
// Hysteresis in one frame marks every strong pixel and every candidate
// joined to one by a chain of interior pixels (edges/hysteresis.h); every
// strong or candidate pixel is interior (the frame passes no threshold), so
// the marked set is exactly the union of the components that hold a strong
// pixel, whichever rows a component spans. The result is the bytes of
// DetectEdges on the whole frame, whatever the bands and threads.
//
// Each stage reads the samples of its band's rows and of a halo around
// them (StatisticsRows, CodeRows): the caller hands exactly those rows, or
// more. A stage never reads beyond the rows it is given.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "edges/working_plane.h"
#include "grayedge/canny_options.h"
#include "grayedge/status.h"

namespace grayedge {

// Rows of samples, 8-bit (`bytes`) or 16-bit (`words`): image rows
// top .. top + count - 1, each of the frame's width. A masked detection
// (BandDetector::masked) takes the mask's rows of the same image rows
// beside them, nonzero inside.
struct BandSamples {
  const unsigned char* const* bytes = nullptr;
  const std::uint16_t* const* words = nullptr;
  const unsigned char* const* mask = nullptr;
  int top = 0;
  int count = 0;
};

// Image rows first .. end - 1.
struct RowSpan {
  int first = 0;
  int end = 0;
  int count() const { return end - first; }
};

// Counts of the bits of magnitudes (never negative, so their bits sort as
// the values do): the upper 16 bits of every magnitude, or the lower 16
// bits of those whose upper bits are a given bucket. 65536 counts each.
using MagnitudeCounts = std::vector<std::uint64_t>;
constexpr std::size_t kMagnitudeBuckets = std::size_t{1} << 16;

// What Statistics counts besides the largest magnitude.
struct CountRequest {
  bool upper = false;              // the upper bits of every magnitude
  std::vector<std::uint32_t> lower;  // the lower bits within these upper buckets
  // Otsu's histogram of the magnitudes divided by this normaliser, when
  // asked for (edges/otsu_level.h).
  bool otsu = false;
  float otsuNormaliser = 0.0f;
};

struct BandStatistics {
  float largest = 0.0f;             // the band's largest magnitude (inside the mask)
  std::uint64_t pixels = 0;         // the band's pixels counted (those inside the mask)
  MagnitudeCounts upper;            // when asked for
  std::vector<MagnitudeCounts> lower;  // one per bucket asked for
  std::vector<std::uint64_t> otsu;     // 256 bins, when asked for
};

// A run of a seam row: columns begin .. end - 1, all strong or candidate,
// of the band component `label` (0 .. strong.size() - 1).
struct SeamRun {
  std::int32_t begin = 0;
  std::int32_t end = 0;
  std::uint32_t label = 0;
};

// What stage 2 hands on: the band's rows, the runs of its first row (`top`)
// and last row (`bottom`, the same row for a band of one row), left to
// right, and per seam label whether the component holds a strong pixel.
struct BandSummary {
  int first = 0;
  int rows = 0;
  std::vector<SeamRun> top, bottom;
  std::vector<std::uint8_t> strong;
};

// Per seam label of one band: whether its component, joined across every
// seam, holds a strong pixel (1) or not (0).
using SeamReach = std::vector<std::uint8_t>;

// What a stage may keep for the next one, so that the band's worker does
// not compute it again. Stage 1 keeps the gradients of the rows stage 2
// reads (the band and one row on either side); stage 2 keeps the runs that
// stage 3 paints. Both are the same on every target: a kept band may move
// to another machine.
struct GradientView {
  int first = 0;  // image row of the first row kept
  int rows = 0;
  const float* magnitude = nullptr;       // rows x width
  const std::uint8_t* classes = nullptr;  // rows x width, GradientDirection
};

// Kept gradients in blocks of their own, unset until written, in huge
// pages where the system has them: a band's are hundreds of megabytes,
// and faulting them in by small pages made stage 1 half as slow again.
struct KeptGradients {
  int first = 0;
  int rows = 0;
  std::unique_ptr<PlaneBlock> magnitudeBlock, classesBlock;
  float* magnitude = nullptr;
  std::uint8_t* classes = nullptr;
  GradientView view() const { return {first, rows, magnitude, classes}; }
};

// A run to paint: columns begin .. end - 1 of its row; `seam` the band's
// seam label of its component, or kStrongRun when the component holds a
// strong pixel itself. Runs of neither kind are never painted, nor kept.
struct MarkedRun {
  std::int32_t begin = 0;
  std::int32_t end = 0;
  std::int32_t seam = 0;
};
constexpr std::int32_t kStrongRun = -1;

// The runs stage 3 paints, row by row.
struct KeptRuns {
  int first = 0;
  int rows = 0;
  std::uint32_t seams = 0;               // the summary's seam labels
  std::vector<std::uint32_t> rowStart;   // rows + 1: row r's runs are rowStart[r] ..
  std::vector<MarkedRun> runs;
};

// The settings of one detection of a height x width frame, fixed before
// the first band. `deep`: 16-bit samples (0 .. 65535), else 8-bit.
// A masked detection (`masked`, or options.mask set) takes each band's
// mask rows with its samples (BandSamples::mask); options.mask's rows are
// not read (the frame is not held). A masked band's stages take samples,
// not kept gradients.
class BandDetector {
 public:
  BandDetector(int height, int width, bool deep, const CannyOptions& options)
      : BandDetector(height, width, deep, options, options.mask != nullptr) {}
  BandDetector(int height, int width, bool deep, const CannyOptions& options, bool masked);

  int height() const { return height_; }
  int width() const { return width_; }
  bool deep() const { return deep_; }
  const CannyOptions& options() const { return options_; }
  bool masked() const { return masked_; }
  // Rows of samples beyond a band that its responses read, on either side.
  int rowReach() const { return rowReach_; }

  // The rows of samples each stage needs for output rows first .. first +
  // rows - 1, clipped to the frame.
  RowSpan StatisticsRows(int first, int rows) const;
  RowSpan CodeRows(int first, int rows) const;

  // The rows stage 2 reads gradients of, for output rows first .. first +
  // rows - 1: one more on either side, clipped to the frame.
  RowSpan GradientRowsOf(int first, int rows) const;

  // Stage 1 for output rows first .. first + rows - 1. With `keep`, the
  // gradients of GradientRowsOf(first, rows) go there too; the samples
  // must then cover CodeRows.
  Status Statistics(const BandSamples& samples, int first, int rows, const CountRequest& counts,
                    BandStatistics& out, KeptGradients* keep = nullptr) const;
  // Stage 1 again from kept gradients (quantile thresholds' second round).
  Status Statistics(const GradientView& gradients, int first, int rows,
                    const CountRequest& counts, BandStatistics& out) const;
  // Stage 2, with the levels of the whole frame; with `keep`, the runs
  // stage 3 paints go there too.
  Status Summarise(const BandSamples& samples, int first, int rows, const CannyLevels& levels,
                   BandSummary& out, KeptRuns* keep = nullptr) const;
  // Stage 2 from the gradients stage 1 kept.
  Status Summarise(const GradientView& gradients, int first, int rows, const CannyLevels& levels,
                   BandSummary& out, KeptRuns* keep = nullptr) const;
  // Stage 3: the band's map into `out`, `rows` rows of width bytes. `reach`
  // is ResolveSeams' entry for this band, with the summary's labels.
  Status Write(const BandSamples& samples, int first, int rows, const CannyLevels& levels,
               const SeamReach& reach, unsigned char* const* out) const;
  // Stage 3 from the runs stage 2 kept: no gradients computed again.
  Status Write(const KeptRuns& runs, const SeamReach& reach, unsigned char* const* out) const;

 private:
  struct LabelledBand;
  // The band's codes and components; the checks of Summarise and Write.
  Status Label(const BandSamples* samples, const GradientView* gradients, int first, int rows,
               const CannyLevels& levels, LabelledBand& band) const;
  Status Summary(LabelledBand& band, int first, int rows, BandSummary& out, KeptRuns* keep) const;

  int height_, width_;
  bool deep_;
  bool masked_;
  CannyOptions options_;
  float s2_;
  int rowReach_, columnReach_;
};

// Levels from the reduced statistics in relative and absolute modes (no
// counts needed): as the whole-frame detector chooses them. For Otsu's
// thresholds the normaliser; the thresholds come from the histogram
// counted with it (OtsuLevels).
CannyLevels LevelsOf(const CannyOptions& options, float largest);

// Quantile thresholds take two rounds of counts: the upper bits of every
// magnitude, then the lower bits within the (at most two) buckets that
// hold the ranks of high and low.
struct QuantilePlan {
  std::uint64_t ranks[2] = {1, 1};     // of high and low, 1-based
  std::uint32_t buckets[2] = {0, 0};   // upper 16 bits of each rank's value
  std::uint64_t within[2] = {1, 1};    // the rank among that bucket's values
  // The buckets the second round counts: one, or two when they differ.
  std::vector<std::uint32_t> LowerBuckets() const;
};
// `pixels`: those counted, the sum of every band's BandStatistics::pixels
// (at least 1).
QuantilePlan PlanQuantiles(const CannyOptions& options, long long pixels,
                           const MagnitudeCounts& upper);
// `lower` holds the second round's counts, one per LowerBuckets() entry.
CannyLevels QuantileLevels(const CannyOptions& options, float largest, const QuantilePlan& plan,
                           const std::vector<MagnitudeCounts>& lower);

// Joins the seam components of every band: `bands` in any order, covering
// the frame's rows once, without gaps. kInvalidArgument when they do not.
Status ResolveSeams(const std::vector<BandSummary>& bands, int height,
                    std::vector<SeamReach>& reach);

}  // namespace grayedge
