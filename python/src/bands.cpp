/*
 * Runs edge detection on images band by band for Python, as stages that can be called separately,
 * and also as whole-file runs for edges and for gray. Statistics over bands give the largest
 * magnitude and optional counts, Levels turns these into thresholds, Summarise reports each band's
 * seam runs, Resolve joins the summaries of the frame, and the write stages put each band at its
 * place in one output file. State passes between stages as plain tuples and numpy arrays, which
 * are checked and converted back on entry. A stage either opens the image file again or works from
 * gradients or runs an earlier stage kept. Heavy work runs without the interpreter lock, so Python
 * objects are converted before it is released and errors are raised after it is taken back.
 */
#include "python/src/bands.h"

#include <pybind11/numpy.h>
#include <pybind11/stl.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "edges/band_stages.h"
#include "grayedge/image_limits.h"
#include "common/output_file.h"
#include "grayedge/image_writer.h"
#include "app/banded_files.h"
#include "loader/band_rows.h"
#include "netpbm/writer.h"
#include "python/src/errors.h"
#include "python/src/files.h"

namespace grayedge::python {

namespace {

// The frame of a raw Netpbm file, opened for one stage.
struct BandFile {
  // Declared before `rows` because members are constructed in that order: Open fills this pointer
  // while `rows` is being initialised, and `rows` then refers to the object it owns. Swapping the
  // two would let the pointer's own construction come after Open had filled it.
  std::unique_ptr<BandRows> opened;
  BandRows& rows;
  BandFile(const py::object& path, const py::object& depth, const py::object& weights)
      : rows(Open(path, depth, weights, opened)) {}

  // Opens the file and returns a reference into `opened`, or throws, in which case no BandFile
  // comes into being. A depth of None is passed on as `true`, a depth of 8 as `false`, and other
  // depths are refused before the file is touched.
  static BandRows& Open(const py::object& path, const py::object& depth, const py::object& weights,
                        std::unique_ptr<BandRows>& opened) {
    const std::string name = FileSystemName(path);
    if (!depth.is_none() && depth.cast<int>() != 8) throw py::value_error("depth must be None or 8");
    // The name and the weights are read from Python objects here, while the lock is still held;
    // the block below uses just the C++ values made from them.
    const GrayWeights w = WeightsOf(weights);
    Status status;
    {
      py::gil_scoped_release unlocked;
      status = OpenBandRows(name.c_str(), depth.is_none(), w, opened);
    }
    RaiseIfFailed(status, path);
    // The product is formed in 64 bits, since a frame of 70000 x 70000 already has 4,900,000,000
    // pixels, more than 32 bits hold. A frame of exactly the limit passes, as the test is for
    // more.
    const long long pixels = static_cast<long long>(opened->width()) * opened->height();
    if (pixels > kMaxBandedPixels) {
      RaiseIfFailed(Rejected("image is over the limit of 2^36 pixels"), path);
    }
    return *opened;
  }
};

// Fills just the options that shape the gradients and their thinning; the threshold fields keep
// their defaults, because the stages take finished levels instead. A NaN or infinite sigma is
// refused by the first test, and a negative one down to -64 is let through to the detector.
CannyOptions StageOptions(double sigma, bool searched, const std::string& border) {
  if (!std::isfinite(sigma) || std::fabs(sigma) > 64) {
    throw py::value_error("sigma must lie within -64 .. 64");
  }
  CannyOptions options;
  options.sigma = static_cast<float>(sigma);
  options.searched = searched;
  options.border = BorderNamed(border);
  return options;
}

// Requires a non-empty range inside the frame. With a height of 100, first 90 and rows 10 pass
// because 90 + 10 = 100, while rows 11 are refused as \"rows 90 .. 100\". Callers narrow `first`
// and `rows` to int after this check, so it has to come before those casts.
void CheckRows(const BandDetector& d, long long first, long long rows) {
  if (rows <= 0 || first < 0 || first + rows > d.height()) {
    throw py::value_error("rows " + std::to_string(first) + " .. " + std::to_string(first + rows - 1) +
                          " lie outside the frame of " + std::to_string(d.height()) + " rows");
  }
}

// Reads the rows a stage needs and runs it without the interpreter lock.
template <typename Stage>
void RunStage(BandFile& file, const RowSpan& span, const py::object& path, Stage&& stage) {
  // Declared outside the block so that it outlives the lock's release: RaiseIfFailed makes a
  // Python exception and must run with the lock held again. `stage` itself runs without the lock,
  // so the callables given here must not touch Python objects.
  Status status;
  {
    py::gil_scoped_release unlocked;
    BandSamples samples;
    // The samples carry their position in the frame, so the stage can tell which rows it was
    // given: the span may start at another row than the band does.
    samples.top = span.first;
    samples.count = span.count();
    status = file.rows.Read(span.first, span.count(), samples.bytes, samples.words);
    // The stage is skipped when reading failed, and the read's own status is what gets raised.
    if (status) status = stage(samples);
  }
  RaiseIfFailed(status, path);
}

// Levels travel as a tuple: (normaliser, high, low, largest).
py::tuple LevelsTuple(const CannyLevels& l) {
  return py::make_tuple(l.normaliser, l.high, l.low, l.largestMagnitude);
}
// Takes the four values in the order LevelsTuple writes them. A float survives the trip through
// Python's double unchanged, so each band compares against exactly the same thresholds.
CannyLevels LevelsFrom(const py::tuple& t) {
  if (t.size() != 4) throw py::value_error("levels must be (normaliser, high, low, largest)");
  CannyLevels l;
  l.normaliser = t[0].cast<float>();
  l.high = t[1].cast<float>();
  l.low = t[2].cast<float>();
  l.largestMagnitude = t[3].cast<float>();
  return l;
}

// Sets the threshold mode and its numbers and leaves sigma, border, searched and threads at their
// defaults; EdgesFileInBands fills those in afterwards. An unknown mode name is a ValueError.
CannyOptions ThresholdOptions(double high, double low, const std::string& thresholds,
                              const py::object& maxMagnitude) {
  CannyOptions o;
  o.high = static_cast<float>(high);
  o.low = static_cast<float>(low);
  if (thresholds == "relative") {
    o.thresholds = ThresholdMode::kRelative;
  } else if (thresholds == "absolute") {
    o.thresholds = ThresholdMode::kAbsolute;
  } else if (thresholds == "quantile") {
    o.thresholds = ThresholdMode::kQuantile;
  } else {
    throw py::value_error("thresholds must be 'relative', 'absolute' or 'quantile'");
  }
  if (!maxMagnitude.is_none()) {
    o.maxMagnitude = maxMagnitude.cast<float>();
    // Written as a negated comparison so that NaN is refused too: NaN > 0 is false. Infinity
    // passes that half and is caught by the second.
    if (!(o.maxMagnitude > 0) || std::isinf(o.maxMagnitude)) {
      throw py::value_error("max_magnitude must be a finite number above 0");
    }
  }
  return o;
}

// Accepts whatever numpy can cast to uint64. `ensure` gives an empty handle instead of throwing
// when the conversion fails, hence the test of `array` before its shape. The c_style flag makes
// the data contiguous, which the copy by pointer range relies on.
MagnitudeCounts CountsFrom(const py::handle& counts) {
  const auto array = py::array_t<std::uint64_t, py::array::c_style | py::array::forcecast>::ensure(counts);
  if (!array || array.ndim() != 1 || static_cast<std::size_t>(array.shape(0)) != kMagnitudeBuckets) {
    throw py::value_error("counts must be 65536 unsigned integers");
  }
  return MagnitudeCounts(array.data(), array.data() + kMagnitudeBuckets);
}

py::array_t<std::uint64_t> CountsArray(const MagnitudeCounts& counts) {
  py::array_t<std::uint64_t> array(static_cast<py::ssize_t>(counts.size()));
  std::memcpy(array.mutable_data(), counts.data(), counts.size() * sizeof(std::uint64_t));
  return array;
}

// One row of (begin, end, label) per run; no runs give an array of shape (0, 3), which RunsFrom
// accepts back. Labels are stored as int32 so that the three columns share one dtype.
py::array_t<std::int32_t> RunsArray(const std::vector<SeamRun>& runs) {
  py::array_t<std::int32_t> array({static_cast<py::ssize_t>(runs.size()), py::ssize_t{3}});
  auto view = array.mutable_unchecked<2>();
  for (std::size_t i = 0; i < runs.size(); ++i) {
    const auto k = static_cast<py::ssize_t>(i);
    view(k, 0) = runs[i].begin;
    view(k, 1) = runs[i].end;
    view(k, 2) = static_cast<std::int32_t>(runs[i].label);
  }
  return array;
}

// The inverse of RunsArray. With no rows the column count is not looked at, so an empty
// two-dimensional array of another width also means no runs.
std::vector<SeamRun> RunsFrom(const py::handle& runs) {
  const auto array = py::array_t<std::int32_t, py::array::c_style | py::array::forcecast>::ensure(runs);
  if (!array || array.ndim() != 2 || (array.shape(0) > 0 && array.shape(1) != 3)) {
    throw py::value_error("seam runs must be an array of (begin, end, label) rows");
  }
  std::vector<SeamRun> result(static_cast<std::size_t>(array.shape(0)));
  auto view = array.unchecked<2>();
  for (std::size_t i = 0; i < result.size(); ++i) {
    const auto k = static_cast<py::ssize_t>(i);
    // Checked before the cast to unsigned, which would turn a label of -1 into 4294967295.
    if (view(k, 2) < 0) throw py::value_error("a seam run's label is negative");
    result[i] = {view(k, 0), view(k, 1), static_cast<std::uint32_t>(view(k, 2))};
  }
  return result;
}

// Reads both a summary's `strong` flags and the `reach` handed to the write stages, always as a
// copy, so the result can be used without the lock and does not depend on the caller's array.
std::vector<std::uint8_t> BytesFrom(const py::handle& values) {
  const auto array = py::array_t<std::uint8_t, py::array::c_style | py::array::forcecast>::ensure(values);
  if (!array || array.ndim() != 1) throw py::value_error("expected a one-dimensional array of flags");
  return std::vector<std::uint8_t>(array.data(), array.data() + array.shape(0));
}

py::array_t<std::uint8_t> BytesArray(const std::vector<std::uint8_t>& values) {
  py::array_t<std::uint8_t> array(static_cast<py::ssize_t>(values.size()));
  // An empty vector may return a null data pointer, and memcpy must not be given one even for zero
  // bytes.
  if (!values.empty()) std::memcpy(array.mutable_data(), values.data(), values.size());
  return array;
}

// A vector handed to numpy without a copy: the array owns it.
template <typename T>
py::array_t<T> Adopted(std::vector<T>&& values, std::vector<py::ssize_t> shape) {
  // The vector is moved to the heap so that its storage keeps its address after this function
  // returns. Passing the capsule as the array's base makes numpy refer to that storage instead of
  // copying it, and the capsule deletes the vector once the last array using it is gone.
  auto* owned = new std::vector<T>(std::move(values));
  py::capsule free(owned, [](void* p) { delete static_cast<std::vector<T>*>(p); });
  return py::array_t<T>(std::move(shape), owned->data(), free);
}

// Tests the range while the value is still 64 bits wide, so a height past INT32_MAX is an error
// and does not wrap in the cast.
int RowsOfFrame(long long height) {
  if (height <= 0 || height > INT32_MAX) throw py::value_error("height must be a frame's rows");
  return static_cast<int>(height);
}

// Kept gradients travel as (height, first, magnitude, classes): float32
// and uint8 arrays of rows x width.
py::tuple GradientsTuple(int height, int width, KeptGradients&& kept) {
  // Taken before `kept` is moved from. Both arrays below share one capsule, so the gradients live
  // until the magnitudes and the classes have both been released by Python.
  const std::vector<py::ssize_t> shape = {kept.rows, width};
  auto* owned = new KeptGradients(std::move(kept));
  const py::capsule free(owned, [](void* p) { delete static_cast<KeptGradients*>(p); });
  return py::make_tuple(height, owned->first,
                        py::array_t<float>(shape, owned->magnitude, free),
                        py::array_t<std::uint8_t>(shape, owned->classes, free));
}

// A view of kept gradients, and the detector of their frame; the arrays
// stay referenced by `arrays` while the view is used.
struct HeldGradients {
  py::array_t<float, py::array::c_style | py::array::forcecast> magnitude;
  py::array_t<std::uint8_t, py::array::c_style | py::array::forcecast> classes;
  GradientView view;
  int height = 0, width = 0;

  // Checks the tuple and points `view` at the arrays' data. An array that already has the right
  // dtype and layout is used in place; another is converted, and the members then hold the
  // converted copy. Either way the view's pointers hold as long as this object does.
  explicit HeldGradients(const py::handle& kept) {
    const auto t = py::reinterpret_borrow<py::tuple>(kept);
    if (!py::isinstance<py::tuple>(kept) || t.size() != 4) {
      throw py::value_error("gradients must be (height, first, magnitude, classes)");
    }
    height = RowsOfFrame(t[0].cast<long long>());
    magnitude = decltype(magnitude)::ensure(t[2]);
    classes = decltype(classes)::ensure(t[3]);
    if (!magnitude || !classes || magnitude.ndim() != 2 || classes.ndim() != 2 ||
        magnitude.shape(0) != classes.shape(0) || magnitude.shape(1) != classes.shape(1) ||
        magnitude.shape(1) < 1 || magnitude.shape(1) > INT32_MAX) {
      throw py::value_error("gradients must hold two arrays of the same rows and columns");
    }
    const long long first = t[1].cast<long long>();
    // The kept rows must lie in the frame: with a height of 1000, 50 rows from first 200 end at
    // 250 and pass. Passing this also means that `first` and the row count fit in an int.
    if (first < 0 || first + magnitude.shape(0) > height) {
      throw py::value_error("the gradients' rows lie outside the frame");
    }
    width = static_cast<int>(magnitude.shape(1));
    view.first = static_cast<int>(first);
    view.rows = static_cast<int>(magnitude.shape(0));
    view.magnitude = magnitude.data();
    view.classes = classes.data();
  }
};

// Kept runs travel as (height, width, first, rows, seams, row_start,
// runs): row_start uint32 of rows + 1, runs int32 of (begin, end, seam)
// rows, seam -1 for a strong component's.
py::tuple RunsTuple(int height, int width, KeptRuns&& kept) {
  // Both sizes are read before the vectors are moved, because the order in which the arguments of
  // make_tuple are evaluated is not fixed.
  const auto count = static_cast<py::ssize_t>(kept.runs.size());
  const auto rowStarts = static_cast<py::ssize_t>(kept.rowStart.size());
  std::vector<std::int32_t> runs;
  runs.reserve(kept.runs.size() * 3);
  for (const MarkedRun& run : kept.runs) runs.insert(runs.end(), {run.begin, run.end, run.seam});
  return py::make_tuple(height, width, kept.first, kept.rows, kept.seams,
                        Adopted(std::move(kept.rowStart), {rowStarts}),
                        Adopted(std::move(runs), {count, py::ssize_t{3}}));
}

// The inverse of RunsTuple; the frame's size comes back through `height` and `width`, since
// KeptRuns does not carry it. Row starts and runs are copied out of the arrays, so the result can
// be used without the lock.
KeptRuns RunsOf(const py::handle& item, int& height, int& width) {
  const auto t = py::reinterpret_borrow<py::tuple>(item);
  if (!py::isinstance<py::tuple>(item) || t.size() != 7) {
    throw py::value_error("runs must be (height, width, first, rows, seams, row_start, runs)");
  }
  height = RowsOfFrame(t[0].cast<long long>());
  const long long w = t[1].cast<long long>();
  if (w <= 0 || w > INT32_MAX) throw py::value_error("width must be a frame's columns");
  width = static_cast<int>(w);
  KeptRuns kept;
  const long long first = t[2].cast<long long>(), rows = t[3].cast<long long>();
  if (first < 0 || rows <= 0 || first + rows > height) {
    throw py::value_error("the runs' rows lie outside the frame");
  }
  kept.first = static_cast<int>(first);
  kept.rows = static_cast<int>(rows);
  kept.seams = t[4].cast<std::uint32_t>();
  const auto starts =
      py::array_t<std::uint32_t, py::array::c_style | py::array::forcecast>::ensure(t[5]);
  const auto runs = py::array_t<std::int32_t, py::array::c_style | py::array::forcecast>::ensure(t[6]);
  if (!starts || starts.ndim() != 1 || !runs || runs.ndim() != 2 ||
      (runs.shape(0) > 0 && runs.shape(1) != 3)) {
    throw py::value_error("runs must hold row starts and (begin, end, seam) rows");
  }
  kept.rowStart.assign(starts.data(), starts.data() + starts.shape(0));
  kept.runs.resize(static_cast<std::size_t>(runs.shape(0)));
  // The array is C-contiguous, so run k is the three values from 3k on: run 2 is read from
  // elements 6, 7 and 8. With no runs the loop does not execute and the pointer is not read.
  const std::int32_t* from = runs.data();
  for (MarkedRun& run : kept.runs) {
    run = {from[0], from[1], from[2]};
    from += 3;
  }
  return kept;
}

py::tuple Frame(const py::object& path, const py::object& depth, const py::object& weights) {
  BandFile file(path, depth, weights);
  return py::make_tuple(file.rows.height(), file.rows.width(), file.rows.deep());
}

// Depth and weights are fixed because no samples are read; they just fill the arguments that
// opening a BandFile takes.
bool ByOffset(const py::object& path) {
  BandFile file(path, py::none(), py::str("lcone"));
  return file.rows.ByOffset();
}

// None asks for no counts, 'upper' for the upper ones, and an iterable for the lower counts of the
// buckets it names. The string test comes first because a string can be iterated too, and would
// otherwise be taken for a list of buckets.
CountRequest CountRequestOf(const py::object& counts) {
  CountRequest request;
  if (py::isinstance<py::str>(counts)) {
    if (counts.cast<std::string>() != "upper") throw py::value_error("counts must be None, 'upper' or buckets");
    request.upper = true;
  } else if (!counts.is_none()) {
    for (const py::handle b : counts) {
      const long long bucket = b.cast<long long>();
      if (bucket < 0 || bucket >= static_cast<long long>(kMagnitudeBuckets)) {
        throw py::value_error("a bucket lies within 0 .. 65535");
      }
      request.lower.push_back(static_cast<std::uint32_t>(bucket));
    }
  }
  return request;
}

// Mirrors the form of the request: one array for 'upper', None for None, else a list of arrays.
// `counts` is needed beside `request` because an empty list of buckets leaves the request just as
// None does, yet is answered with a list.
py::object CountsResult(const BandStatistics& out, const CountRequest& request,
                        const py::object& counts) {
  if (request.upper) return CountsArray(out.upper);
  if (counts.is_none()) return py::none();
  py::list lower;
  for (const MagnitudeCounts& c : out.lower) lower.append(CountsArray(c));
  return lower;
}

py::tuple Statistics(const py::object& path, long long first, long long rows, double sigma,
                     bool searched, const py::object& depth, const py::object& weights,
                     const py::object& counts, bool keep, const std::string& border) {
  BandFile file(path, depth, weights);
  const BandDetector d(file.rows.height(), file.rows.width(), file.rows.deep(),
                       StageOptions(sigma, searched, border));
  CheckRows(d, first, rows);
  const CountRequest request = CountRequestOf(counts);
  BandStatistics out;
  KeptGradients kept;
  const int f = static_cast<int>(first), n = static_cast<int>(rows);
  // Keeping gradients needs the rows that CodeRows names, while the statistics alone get by with
  // StatisticsRows; the choice here must agree with the `kept` pointer passed to the stage.
  RunStage(file, keep ? d.CodeRows(f, n) : d.StatisticsRows(f, n), path,
           [&](const BandSamples& s) {
             return d.Statistics(s, f, n, request, out, keep ? &kept : nullptr);
           });
  if (!keep) return py::make_tuple(out.largest, CountsResult(out, request, counts));
  return py::make_tuple(out.largest, CountsResult(out, request, counts),
                        GradientsTuple(d.height(), d.width(), std::move(kept)));
}

// Like Statistics, but from gradients kept earlier, so no file is opened. Default options do, as
// sigma and border had their effect when those gradients were made. The result has no third
// element, since the caller already holds the gradients.
py::tuple StatisticsOf(const py::object& gradients, long long first, long long rows,
                       const py::object& counts) {
  const HeldGradients held(gradients);
  const BandDetector d(held.height, held.width, false, CannyOptions());
  CheckRows(d, first, rows);
  const CountRequest request = CountRequestOf(counts);
  BandStatistics out;
  Status status;
  {
    py::gil_scoped_release unlocked;
    status = d.Statistics(held.view, static_cast<int>(first), static_cast<int>(rows), request, out);
  }
  RaiseIfFailed(status, py::none());
  return py::make_tuple(out.largest, CountsResult(out, request, counts));
}

// For relative and absolute thresholds the largest magnitude is enough. Quantiles take two rounds
// of counting: the upper counts go to QuantileBuckets, the buckets it returns are counted by the
// statistics stage, and both sets of counts come here.
py::tuple Levels(double largest, double high, double low, const std::string& thresholds,
                 const py::object& maxMagnitude, long long pixels, const py::object& upper,
                 const py::object& lower) {
  const CannyOptions o = ThresholdOptions(high, low, thresholds, maxMagnitude);
  const float top = static_cast<float>(largest);
  if (o.thresholds != ThresholdMode::kQuantile) return LevelsTuple(LevelsOf(o, top));
  if (upper.is_none() || lower.is_none() || pixels <= 0) {
    throw py::value_error("quantile thresholds need pixels, the upper counts and the lower counts");
  }
  // The plan is computed anew, not passed in, so `high`, `low`, `pixels` and `upper` must be the
  // ones given to QuantileBuckets, and `lower` must follow the order of its buckets.
  const QuantilePlan plan = PlanQuantiles(o, pixels, CountsFrom(upper));
  std::vector<MagnitudeCounts> counts;
  for (const py::handle c : lower) counts.push_back(CountsFrom(c));
  if (counts.size() != plan.LowerBuckets().size()) {
    throw py::value_error("lower must hold the counts of each bucket quantile_buckets gave");
  }
  return LevelsTuple(QuantileLevels(o, top, plan, counts));
}

std::vector<std::uint32_t> QuantileBuckets(double high, double low, long long pixels,
                                           const py::object& upper) {
  const CannyOptions o = ThresholdOptions(high, low, "quantile", py::none());
  if (pixels <= 0) throw py::value_error("pixels must be above 0");
  return PlanQuantiles(o, pixels, CountsFrom(upper)).LowerBuckets();
}

py::tuple SummaryTuple(const BandSummary& out) {
  return py::make_tuple(out.first, out.rows, RunsArray(out.top), RunsArray(out.bottom),
                        BytesArray(out.strong));
}

// Returns the summary's five-element tuple alone, or with `keep` a pair of that summary and the
// kept runs. The runs let WriteOf produce the band later without reading the image or computing
// its gradients again.
py::object Summarise(const py::object& path, long long first, long long rows,
                     const py::tuple& levels, double sigma, bool searched,
                     const py::object& depth, const py::object& weights, bool keep,
                     const std::string& border) {
  BandFile file(path, depth, weights);
  const BandDetector d(file.rows.height(), file.rows.width(), file.rows.deep(),
                       StageOptions(sigma, searched, border));
  CheckRows(d, first, rows);
  const CannyLevels l = LevelsFrom(levels);
  BandSummary out;
  KeptRuns kept;
  RunStage(file, d.CodeRows(static_cast<int>(first), static_cast<int>(rows)), path,
           [&](const BandSamples& s) {
             return d.Summarise(s, static_cast<int>(first), static_cast<int>(rows), l, out,
                                keep ? &kept : nullptr);
           });
  if (!keep) return SummaryTuple(out);
  return py::make_tuple(SummaryTuple(out), RunsTuple(d.height(), d.width(), std::move(kept)));
}

py::object SummariseOf(const py::object& gradients, long long first, long long rows,
                       const py::tuple& levels, bool searched, bool keep) {
  const HeldGradients held(gradients);
  CannyOptions options;
  // `searched` still matters at this stage and must be passed again; sigma and border are left at
  // their defaults because the gradients are ready.
  options.searched = searched;
  const BandDetector d(held.height, held.width, false, options);
  CheckRows(d, first, rows);
  const CannyLevels l = LevelsFrom(levels);
  BandSummary out;
  KeptRuns kept;
  Status status;
  {
    py::gil_scoped_release unlocked;
    status = d.Summarise(held.view, static_cast<int>(first), static_cast<int>(rows), l, out,
                         keep ? &kept : nullptr);
  }
  RaiseIfFailed(status, py::none());
  if (!keep) return SummaryTuple(out);
  return py::make_tuple(SummaryTuple(out), RunsTuple(d.height(), d.width(), std::move(kept)));
}

BandSummary SummaryFrom(const py::handle& item) {
  const auto t = py::reinterpret_borrow<py::tuple>(item);
  if (t.size() != 5) throw py::value_error("a summary is (first, rows, top, bottom, strong)");
  BandSummary s;
  s.first = t[0].cast<int>();
  s.rows = t[1].cast<int>();
  s.top = RunsFrom(t[2]);
  s.bottom = RunsFrom(t[3]);
  s.strong = BytesFrom(t[4]);
  return s;
}

// Needs the summaries of the whole frame, as it follows edges across the seams between bands. Each
// flag array in the result is what a write stage takes as `reach`. Summaries that do not fit
// together are reported as a ValueError with the resolver's reason.
py::list Resolve(const py::iterable& summaries, long long height) {
  std::vector<BandSummary> bands;
  for (const py::handle item : summaries) bands.push_back(SummaryFrom(item));
  if (height <= 0 || height > INT32_MAX) throw py::value_error("height must be a frame's rows");
  std::vector<SeamReach> reach;
  const Status status = ResolveSeams(bands, static_cast<int>(height), reach);
  if (!status) throw py::value_error(status.reason);
  py::list result;
  for (const SeamReach& r : reach) result.append(BytesArray(r));
  return result;
}

// A band's bytes at their place in the file: OUT's header, then `first`
// rows before them.
Status WriteRows(int fd, const std::vector<unsigned char>& map, long long offset, long long first,
                 std::size_t width) {
  const unsigned char* from = map.data();
  std::size_t left = map.size();
  // With a header of 15 bytes, first 100 and width 640, the band starts at 15 + 100 x 640 = 64015.
  // Each operand is widened before the multiplication, so large frames do not overflow an int.
  off_t at = static_cast<off_t>(offset) + static_cast<off_t>(first) * static_cast<off_t>(width);
  while (left > 0) {
    // pwrite takes its position as an argument and leaves the descriptor's own offset alone, so
    // bands can be written to one file in any order or at the same time. It may write less than
    // asked, so the loop goes on from where it stopped, and a call interrupted by a signal is
    // repeated.
    const ssize_t wrote = pwrite(fd, from, left, at);
    if (wrote < 0) {
      if (errno == EINTR) continue;
      return SystemError(errno);
    }
    from += wrote;
    left -= static_cast<std::size_t>(wrote);
    at += wrote;
  }
  return OkStatus();
}

void WriteBand(const py::object& path, long long first, long long rows, const py::tuple& levels,
               const py::handle& reach, int fd, long long offset, double sigma, bool searched,
               const py::object& depth, const py::object& weights, const std::string& border) {
  BandFile file(path, depth, weights);
  const BandDetector d(file.rows.height(), file.rows.width(), file.rows.deep(),
                       StageOptions(sigma, searched, border));
  CheckRows(d, first, rows);
  if (offset < 0) throw py::value_error("offset must not be negative");
  const CannyLevels l = LevelsFrom(levels);
  const SeamReach r = BytesFrom(reach);
  const std::size_t width = static_cast<std::size_t>(d.width());
  std::vector<unsigned char> map(static_cast<std::size_t>(rows) * width);
  std::vector<unsigned char*> table(static_cast<std::size_t>(rows));
  // One block holds the band's map, and the table points at its rows, `width` bytes apart. The
  // detector writes through the table, and WriteRows then sends the block out as one run of bytes.
  for (std::size_t i = 0; i < table.size(); ++i) table[i] = map.data() + i * width;
  RunStage(file, d.CodeRows(static_cast<int>(first), static_cast<int>(rows)), path,
           [&](const BandSamples& s) -> Status {
             Status status = d.Write(s, static_cast<int>(first), static_cast<int>(rows), l, r,
                                     table.data());
             // Bytes go to the file only once the whole band has been computed, so a failed
             // detection leaves the band's place in the file as it was.
             if (!status) return status;
             return WriteRows(fd, map, offset, first, width);
           });
}

// Writes a band from runs kept by a summarise stage. The detector needs just the frame's size
// here, because thresholds and gradients are already settled in the runs.
void WriteOf(const py::object& runs, const py::handle& reach, int fd, long long offset) {
  int height = 0, width = 0;
  const KeptRuns kept = RunsOf(runs, height, width);
  if (offset < 0) throw py::value_error("offset must not be negative");
  const BandDetector d(height, width, false, CannyOptions());
  const SeamReach r = BytesFrom(reach);
  const auto w = static_cast<std::size_t>(width);
  Status status;
  {
    py::gil_scoped_release unlocked;
    // The map is allocated without the lock, so running out of memory is turned into a status here
    // and raised below, once the lock is held.
    try {
      std::vector<unsigned char> map(static_cast<std::size_t>(kept.rows) * w);
      std::vector<unsigned char*> table(static_cast<std::size_t>(kept.rows));
      for (std::size_t i = 0; i < table.size(); ++i) table[i] = map.data() + i * w;
      status = d.Write(kept, r, table.data());
      if (status) status = WriteRows(fd, map, offset, kept.first, w);
    } catch (const std::bad_alloc&) {
      status = OutOfMemory("a band's map");
    }
  }
  RaiseIfFailed(status, py::none());
}

// The finished temporary file at OUT's name, as every writer's is put;
// `fd` (a descriptor of it, holding its lock) is taken.
void PlaceFile(const py::object& temporary, const py::object& target, int fd) {
  const std::string from = FileSystemName(temporary), to = FileSystemName(target);
  Status status;
  {
    py::gil_scoped_release unlocked;
    status = PlaceFinishedFile(from, to, fd);
  }
  RaiseIfFailed(status, target);
}

// Reserving room is best effort: the result is dropped on purpose, so a file system that cannot
// reserve does not stop the run. Later writes report their own errors.
void Reserve(int fd, long long bytes) {
  if (bytes < 0) throw py::value_error("bytes must not be negative");
  py::gil_scoped_release unlocked;
  (void)ReserveRoom(fd, static_cast<std::uint64_t>(bytes));
}

void WaitForPlacedFiles() {
  py::gil_scoped_release unlocked;
  WaitForWritebackStarts();
}

// The header of a binary graymap with a maximum value of 255. Its length is the `offset` the write
// stages expect. Netpbm puts the width first, so the two sizes change places in the call.
py::bytes PgmHeader(int height, int width) {
  if (height <= 0 || width <= 0) throw py::value_error("height and width must be above 0");
  return py::bytes(NetpbmHeader("P5", width, height, 255));
}

// max_memory as given: None for what the machine has available, else an
// int (or NumPy integer) of bytes above 0 (a float, a string or a bool is a
// caller's slip, not a size); one past what a long long holds is no limit at all.
long long BudgetOf(const py::object& maxMemory) {
  if (maxMemory.is_none()) return AvailableMemory();
  // A bool is an int to Python and passes the index check, so it has to be refused by name.
  if (!PyIndex_Check(maxMemory.ptr()) || PyBool_Check(maxMemory.ptr())) {
    throw py::type_error("max_memory must be an int of bytes, not " +
                         std::string(Py_TYPE(maxMemory.ptr())->tp_name));
  }
  // PyNumber_Index returns a new reference, which `bytes` takes over; a null result means a Python
  // error is already set, and that one is passed on.
  const py::int_ bytes = py::reinterpret_steal<py::int_>(PyNumber_Index(maxMemory.ptr()));
  if (!bytes) throw py::error_already_set();
  int overflow = 0;
  long long budget = PyLong_AsLongLongAndOverflow(bytes.ptr(), &overflow);
  // On overflow the conversion returns -1 and sets the flag to the sign. A number too large
  // becomes the largest budget, while one too far below zero falls into the error below.
  if (overflow > 0) budget = std::numeric_limits<long long>::max();
  if (overflow < 0 || budget <= 0) throw py::value_error("max_memory must be a number of bytes above 0");
  return budget;
}

// Whether a frame runs in bands for edges_file or gray_file: its run in
// memory would take more than the budget (max_memory, else what the
// machine has available), or it has more pixels than rasters hold.
// Returns (over, the file's maximum value).
py::tuple OverBudget(const py::object& path, bool edges, const py::object& maxMemory,
                     const py::object& depth) {
  const ImageInfo info = HeaderOf(path);
  const long long budget = BudgetOf(maxMemory);
  const bool deep = depth.is_none() && info.bitDepth > 8;
  const double pixels = static_cast<double>(info.width) * info.height;
  // Bytes per pixel the run in memory is reckoned at. A 10000 x 10000 image of 8 bits needs 600 MB
  // for edges and 100 MB for gray; with deep samples it is 800 MB and 200 MB. Doubles keep the
  // product from overflowing for huge frames.
  const double need = pixels * (edges ? (deep ? 8.0 : 6.0) : (deep ? 2.0 : 1.0));
  // More pixels than a raster holds means bands whatever the budget. A budget of zero or less can
  // come only from AvailableMemory, and then the memory comparison is skipped.
  const bool over =
      pixels > static_cast<double>(kMaxPixels) || (budget > 0 && need > static_cast<double>(budget));
  return py::make_tuple(over, info.maxVal);
}

// The banded run of edges_file or gray_file into dst, whole or untouched.
void FileInBands(const py::object& src, const py::object& dst, bool edges, const CannyOptions& canny,
                 const py::object& maxMemory, const py::object& depth, const py::object& weights) {
  BandFile file(src, depth, weights);
  const std::string out = FileSystemName(dst);
  // The format follows from the output's name and is settled before the output is opened, so an
  // unsupported one leaves `dst` untouched.
  const std::optional<FileFormat> format = FormatForName(out, FileFormat::kPgm);
  if (!format || (*format != FileFormat::kPgm && *format != FileFormat::kPng &&
                  *format != FileFormat::kTiff)) {
    throw py::value_error("the frame runs in bands, and PGM, PNG and TIFF are written in bands: " +
                          out);
  }
  const long long budget = BudgetOf(maxMemory);
  Status status;
  // Tells which file an error is about: `dst` when opening or committing the output fails or TIFF
  // is refused, `src` when the run in between does.
  bool writing = false;
  {
    py::gil_scoped_release unlocked;
    OutputFile output;
    status = output.Open(out.c_str());
    if (status && *format == FileFormat::kTiff && output.direct()) {
      status = Rejected("TIFF is written in bands only to a file (it seeks back)");
    }
    if (status) {
      std::FILE* stream = output.stream();
      const ByteWriter write = [stream](const void* data, std::size_t bytes) {
        if (std::fwrite(data, 1, bytes, stream) == bytes) return OkStatus();
        // A short fwrite need not set errno, so EIO stands in when it is zero and the status still
        // carries an error.
        return SystemError(errno ? errno : EIO);
      };
      std::unique_ptr<RowOutput> rows = RowOutputFor(*format, stream, write);
      status = edges ? DetectEdgesFromRows(file.rows, canny, *rows, budget)
                     : GrayFromRows(file.rows, *rows, budget, nullptr);
      // The row output writes to the stream that `output` owns, so it is destroyed before Commit
      // finishes the file. Commit is reached just when every row succeeded, which is what keeps a
      // failed run from replacing `dst`.
      rows.reset();
      if (status) {
        status = output.Commit();
        writing = !status;
      }
    } else {
      writing = true;
    }
  }
  RaiseIfFailed(status, writing ? dst : src);
}

void EdgesFileInBands(const py::object& src, const py::object& dst, double sigma, double low,
                      double high, bool searched, const std::string& thresholds,
                      const py::object& maxMagnitude, int threads, const py::object& maxMemory,
                      const py::object& depth, const py::object& weights,
                      const std::string& border) {
  // The options come from two helpers that each check their own part: the thresholds here, sigma
  // and border from StageOptions. The second set is copied over field by field, as assigning it
  // whole would reset the thresholds.
  CannyOptions canny = ThresholdOptions(high, low, thresholds, maxMagnitude);
  const CannyOptions stage = StageOptions(sigma, searched, border);
  canny.sigma = stage.sigma;
  canny.searched = searched;
  canny.border = stage.border;
  if (threads < 0) throw py::value_error("threads must be 0 or more");
  canny.threads = threads;
  FileInBands(src, dst, true, canny, maxMemory, depth, weights);
}

// The default CannyOptions only fill the parameter: with `edges` false they are not read.
void GrayFileInBands(const py::object& src, const py::object& dst, const py::object& maxMemory,
                     const py::object& depth, const py::object& weights) {
  FileInBands(src, dst, false, CannyOptions(), maxMemory, depth, weights);
}

}  // namespace

// Binds the stages under underscored names. Stages that read the image take sigma, searched,
// depth, weights and border anew in each call, so a caller must repeat the same values throughout
// one run or the bands will not agree. The default of 0 for `pixels` in _band_levels serves the
// modes without quantiles; quantile mode refuses it.
void DefineBands(py::module_& module) {
  using namespace pybind11::literals;
  module.def("_band_frame", &Frame, "path"_a, "depth"_a = py::none(), "weights"_a = "lcone");
  module.def("_band_by_offset", &ByOffset, "path"_a);
  module.def("_band_statistics", &Statistics, "path"_a, "first"_a, "rows"_a, "sigma"_a = 1.0,
             "searched"_a = false, "depth"_a = py::none(), "weights"_a = "lcone",
             "counts"_a = py::none(), "keep"_a = false, "border"_a = "zero");
  module.def("_band_statistics_of", &StatisticsOf, "gradients"_a, "first"_a, "rows"_a,
             "counts"_a = py::none());
  module.def("_band_levels", &Levels, "largest"_a, "high"_a = 0.2, "low"_a = 0.1,
             "thresholds"_a = "relative", "max_magnitude"_a = py::none(), "pixels"_a = 0,
             "upper"_a = py::none(), "lower"_a = py::none());
  module.def("_band_quantile_buckets", &QuantileBuckets, "high"_a, "low"_a, "pixels"_a, "upper"_a);
  module.def("_band_summarise", &Summarise, "path"_a, "first"_a, "rows"_a, "levels"_a,
             "sigma"_a = 1.0, "searched"_a = false, "depth"_a = py::none(),
             "weights"_a = "lcone", "keep"_a = false, "border"_a = "zero");
  module.def("_band_summarise_of", &SummariseOf, "gradients"_a, "first"_a, "rows"_a, "levels"_a,
             "searched"_a = false, "keep"_a = false);
  module.def("_band_resolve", &Resolve, "summaries"_a, "height"_a);
  module.def("_band_write", &WriteBand, "path"_a, "first"_a, "rows"_a, "levels"_a, "reach"_a,
             "fd"_a, "offset"_a, "sigma"_a = 1.0, "searched"_a = false, "depth"_a = py::none(),
             "weights"_a = "lcone", "border"_a = "zero");
  module.def("_band_write_of", &WriteOf, "runs"_a, "reach"_a, "fd"_a, "offset"_a);
  module.def("_band_place", &PlaceFile, "temporary"_a, "target"_a, "fd"_a);
  module.def("_band_wait_for_placed", &WaitForPlacedFiles);
  module.def("_band_reserve", &Reserve, "fd"_a, "bytes"_a);
  module.def("_band_pgm_header", &PgmHeader, "height"_a, "width"_a);
  module.def("_over_budget", &OverBudget, "path"_a, "edges"_a, "max_memory"_a, "depth"_a);
  module.def("_edges_file_in_bands", &EdgesFileInBands, "src"_a, "dst"_a, "sigma"_a, "low"_a,
             "high"_a, "searched"_a, "thresholds"_a, "max_magnitude"_a, "threads"_a,
             "max_memory"_a, "depth"_a, "weights"_a, "border"_a = "zero");
  module.def("_gray_file_in_bands", &GrayFileInBands, "src"_a, "dst"_a, "max_memory"_a, "depth"_a,
             "weights"_a);
}

}  // namespace grayedge::python
