#include "edges/banded_detection.h"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <new>
#include <vector>

#include "edges/detector_settings.h"
#include "edges/otsu_level.h"
#include "grayedge/parallel.h"

namespace grayedge {

namespace {

// Bands short enough that a chunk has several for every thread, tall
// enough that their seams (two rows of runs each) stay few.
constexpr int kBandRows = 64;
constexpr int kFewestBandRows = 8;

// One thread's working memory for a band: its padded samples (16 rows and
// the kernel's reach), a few rows of responses and magnitudes, the band's
// codes and, about, its runs.
long long ThreadScratch(int width, int reach, int bandRows) {
  const long long w = width + 2LL * reach + 64;
  return (16 + 2LL * reach) * w * 4 + 40 * w + bandRows * static_cast<long long>(width) * 5 / 4;
}

}  // namespace

long long BandedBytes(int height, int width, bool deep, const CannyOptions& options,
                      const BandedLayout& layout) {
  const BandDetector d(height, width, deep, options);
  const long long samples =
      (static_cast<long long>(layout.chunkRows) + 2 * d.rowReach() + 2) * width * (deep ? 2 : 1);
  // Two maps: one handed over while the next is computed.
  const long long map = 2LL * layout.chunkRows * width;
  return samples + map + ResolveThreads(options.threads) * ThreadScratch(width, d.rowReach(), layout.bandRows);
}

BandedLayout LayoutForBudget(int height, int width, bool deep, const CannyOptions& options,
                             long long bytes, long long sourceBytesPerRow) {
  BandedLayout layout;
  // Labels of a band's runs take 32 bits (BandDetector): rows of width
  // pixels, half of them runs at most.
  const long long labelled = std::max(1LL, (1LL << 32) / std::max(1, width));
  layout.bandRows = static_cast<int>(std::max(1LL, std::min<long long>({kBandRows, height, labelled})));
  const long long perRow = static_cast<long long>(width) * (deep ? 4 : 3) + sourceBytesPerRow;
  const long long threads = ResolveThreads(options.threads);
  // The chunk's rows the budget leaves beside every thread's scratch.
  const auto rowsFor = [&](int bandRows) {
    layout.bandRows = bandRows;
    layout.chunkRows = bandRows;
    const long long fixed = BandedBytes(height, width, deep, options, layout) -
                            static_cast<long long>(bandRows) * width * (deep ? 4 : 3);
    return perRow > 0 ? (bytes - fixed) / perRow : static_cast<long long>(height);
  };
  long long rows = rowsFor(layout.bandRows);
  // A chunk of few bands keeps few threads busy: bands shrink (to no
  // fewer than kFewestBandRows rows, whose seams and halos cost more) until
  // every thread has two, where the budget allows no more rows.
  while (layout.bandRows > kFewestBandRows && rows / layout.bandRows < 2 * threads &&
         layout.bandRows < height) {
    rows = rowsFor(layout.bandRows / 2);
  }
  // Whole bands per chunk, at least one.
  const long long bands = std::max<long long>(1, rows / layout.bandRows);
  layout.chunkRows = static_cast<int>(std::min<long long>(height, bands * layout.bandRows));
  return layout;
}

namespace {

struct Pass {
  const BandDetector& detector;
  const BandedLayout& layout;
  const BandedSource& source;
  int height;
  // Progress over every pass, as rows of the frame.
  const std::function<void(int, int)>& onProgress;
  long long done = 0, total = 0;
  std::mutex mutex;

  void Report(int rows) {
    if (!onProgress) return;
    std::lock_guard<std::mutex> lock(mutex);
    done += rows;
    onProgress(static_cast<int>(std::min<long long>(height - 1, done * height / total)), height);
  }

  // Calls stage(band index, first, rows, samples) for every band of the
  // frame, chunk by chunk, the bands of a chunk in parallel; `halo` gives
  // the rows of samples that a chunk's bands need; after each chunk,
  // done(chunk first, chunk rows).
  template <typename Halo, typename Stage, typename Done>
  Status Run(Halo&& halo, Stage&& stage, Done&& chunkDone) {
    for (int chunk = 0; chunk < height; chunk += layout.chunkRows) {
      if (Status s = Chunk(chunk, halo, stage); !s) return s;
      if (Status s = chunkDone(chunk, std::min(layout.chunkRows, height - chunk)); !s) return s;
    }
    return OkStatus();
  }

  // One chunk: its samples read, its bands in parallel.
  template <typename Halo, typename Stage>
  Status Chunk(int chunk, Halo&& halo, Stage&& stage) {
    const int bandRows = layout.bandRows;
    const int chunkRows = std::min(layout.chunkRows, height - chunk);
    const RowSpan span = halo(chunk, chunkRows);
    BandSamples samples;
    if (Status s = source(span.first, span.count(), samples); !s) return s;
    const int bands = (chunkRows + bandRows - 1) / bandRows;
    std::vector<Status> results(static_cast<std::size_t>(bands));
    ParallelFor(0, bands, [&](int b) {
      const int first = chunk + b * bandRows;
      const int rows = std::min(bandRows, chunk + chunkRows - first);
      results[static_cast<std::size_t>(b)] = stage(first / bandRows, first, rows, samples);
      Report(rows);
    });
    for (const Status& s : results) {
      if (!s) return s;
    }
    return OkStatus();
  }
};

}  // namespace

Status DetectEdgesInBands(int height, int width, bool deep, const CannyOptions& options,
                          const BandedLayout& given, const BandedSource& source,
                          const BandedSink& sink, bool masked) {
  if (Status s = CheckSettings(options); !s) return s;
  if (height <= 0 || width <= 0) return OkStatus();
  if (given.bandRows <= 0 || given.chunkRows <= 0) {
    return InvalidArgument("bands and chunks need rows");
  }
  // Chunks of whole bands, so that every band lies in one chunk.
  BandedLayout layout = given;
  layout.chunkRows = std::max(1, given.chunkRows / given.bandRows) * given.bandRows;
  const BandDetector detector(height, width, deep, options, masked);
  const int bands = (height + layout.bandRows - 1) / layout.bandRows;
  const bool quantile = options.thresholds == ThresholdMode::kQuantile;
  const bool otsu = options.thresholds == ThresholdMode::kOtsu;
  Status status;
  try {
    WithThreads(options.threads, [&] {
      Pass pass{detector, layout, source, height, options.onProgress, 0, 0, {}};
      pass.total = static_cast<long long>(height) * (quantile || otsu ? 4 : 3);
      const auto statisticsRows = [&](int first, int rows) { return detector.StatisticsRows(first, rows); };
      const auto codeRows = [&](int first, int rows) { return detector.CodeRows(first, rows); };
      const auto nothing = [](int, int) { return OkStatus(); };

      // Pass 1 (and 1b): the largest magnitude, and the counts of quantiles
      // or Otsu's histogram.
      std::vector<BandStatistics> statistics(static_cast<std::size_t>(bands));
      CountRequest request;
      request.upper = quantile;
      const auto statisticsStage = [&](int index, int first, int rows, const BandSamples& s) {
        return detector.Statistics(s, first, rows, request, statistics[static_cast<std::size_t>(index)]);
      };
      if (Status s = pass.Run(statisticsRows, statisticsStage, nothing); !s) {
        status = s;
        return;
      }
      float largest = 0.0f;
      long long counted = 0;  // the pixels inside the mask, or all
      for (const BandStatistics& b : statistics) {
        largest = std::max(largest, b.largest);
        counted += static_cast<long long>(b.pixels);
      }
      CannyLevels levels = LevelsOf(options, largest);
      // Nothing inside the mask: no edge, whatever the levels.
      if (quantile && counted > 0) {
        MagnitudeCounts upper(kMagnitudeBuckets, 0);
        for (BandStatistics& b : statistics) {
          for (std::size_t i = 0; i < kMagnitudeBuckets; ++i) upper[i] += b.upper[i];
          b = BandStatistics();
        }
        const QuantilePlan plan =
            PlanQuantiles(options, counted, upper);
        request.upper = false;
        request.lower = plan.LowerBuckets();
        if (Status s = pass.Run(statisticsRows, statisticsStage, nothing); !s) {
          status = s;
          return;
        }
        std::vector<MagnitudeCounts> lower(request.lower.size(),
                                           MagnitudeCounts(kMagnitudeBuckets, 0));
        for (BandStatistics& b : statistics) {
          for (std::size_t k = 0; k < lower.size(); ++k) {
            for (std::size_t i = 0; i < kMagnitudeBuckets; ++i) lower[k][i] += b.lower[k][i];
          }
          b = BandStatistics();
        }
        levels = QuantileLevels(options, largest, plan, lower);
      }
      if (otsu) {
        request = CountRequest();
        request.otsu = true;
        request.otsuNormaliser = levels.normaliser;
        if (Status s = pass.Run(statisticsRows, statisticsStage, nothing); !s) {
          status = s;
          return;
        }
        std::uint64_t histogram[kOtsuBins] = {};
        for (const BandStatistics& b : statistics) {
          for (int i = 0; i < kOtsuBins; ++i) histogram[i] += b.otsu[static_cast<std::size_t>(i)];
        }
        levels = OtsuLevels(options, largest, histogram);
      }
      statistics = {};
      if (options.levels) *options.levels = levels;

      // Pass 2: every band's seam components, joined.
      std::vector<BandSummary> summaries(static_cast<std::size_t>(bands));
      const auto summaryStage = [&](int index, int first, int rows, const BandSamples& s) {
        return detector.Summarise(s, first, rows, levels, summaries[static_cast<std::size_t>(index)]);
      };
      if (Status s = pass.Run(codeRows, summaryStage, nothing); !s) {
        status = s;
        return;
      }
      std::vector<SeamReach> reach;
      if (Status s = ResolveSeams(summaries, height, reach); !s) {
        status = s;
        return;
      }
      summaries = {};

      // Pass 3: the map, chunk by chunk, each chunk handed to the sink
      // while the next is computed (two maps in turn).
      const int chunkRows = std::min(layout.chunkRows, height);
      std::vector<unsigned char> maps[2];
      std::vector<unsigned char*> rows[2];
      for (int m = 0; m < 2; ++m) {
        maps[m].resize(static_cast<std::size_t>(chunkRows) * width);
        for (int r = 0; r < chunkRows; ++r) {
          rows[m].push_back(maps[m].data() + static_cast<std::size_t>(r) * width);
        }
      }
      Status written;
      int pending = -1;  // the chunk computed and not yet handed over
      for (int chunk = 0, k = 0; chunk < height; chunk += layout.chunkRows, ++k) {
        unsigned char* const* into = rows[k % 2].data();
        const auto writeStage = [&](int index, int first, int bandRows, const BandSamples& s) {
          return detector.Write(s, first, bandRows, levels, reach[static_cast<std::size_t>(index)],
                                into + (first % layout.chunkRows));
        };
        Status computed;
        const auto compute = [&] { computed = pass.Chunk(chunk, codeRows, writeStage); };
        if (pending >= 0) {
          const int first = pending, count = std::min(layout.chunkRows, height - pending);
          unsigned char* const* from = rows[(k + 1) % 2].data();
          RunAlongside(compute, [&] { written = sink(first, count, from); });
        } else {
          compute();
        }
        if (!written) {
          status = written;
          return;
        }
        if (!computed) {
          status = computed;
          return;
        }
        pending = chunk;
      }
      if (pending >= 0) {
        status = sink(pending, std::min(layout.chunkRows, height - pending), rows[(height - 1) / layout.chunkRows % 2].data());
      }
    });
  } catch (const std::bad_alloc&) {
    return OutOfMemory("the banded detection");
  }
  if (status.ok() && options.onProgress) options.onProgress(height, height);
  return status;
}

}  // namespace grayedge
