// The compiled part of the `grayedge` Python package: numpy arrays of uint8
// in, new arrays out (the markers draw in place). The interpreter lock is
// released while the library computes.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <algorithm>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "cli/edges_text.h"
#include "grayedge/canny_options.h"
#include "grayedge/edge_chains.h"
#include "grayedge/gray_conversion.h"
#include "grayedge/marker.h"
#include "grayedge/parallel.h"
#include "python/src/arrays.h"
#include "python/src/bands.h"
#include "python/src/chains.h"
#include "python/src/errors.h"
#include "python/src/files.h"
#include "python/src/interruptible.h"
#include "python/src/kept_blocks.h"

namespace grayedge::python {

// "lcone", "bt601", "bt709" or a sequence of three numbers.
GrayWeights WeightsOf(const py::object& weights) {
  // Tested before the sequence check because a str is a sequence too: a three-letter word would
  // otherwise be taken for three weights.
  if (py::isinstance<py::str>(weights)) {
    const std::string name = weights.cast<std::string>();
    if (name == "lcone") return kLConeWeights;
    if (name == "bt601") return kBt601Weights;
    if (name == "bt709") return kBt709Weights;
    throw py::value_error("weights must be 'lcone', 'bt601', 'bt709' or (red, green, blue), not '" +
                          name + "'");
  }
  if (!py::isinstance<py::sequence>(weights)) {
    throw py::type_error("weights must be a name or a sequence (red, green, blue)");
  }
  const auto values = py::reinterpret_borrow<py::sequence>(weights);
  if (values.size() != 3) throw py::value_error("weights must be three numbers (red, green, blue)");
  // Each item goes through Python's float(), so ints and numpy scalars are taken as well; what
  // float() refuses raises its own error. The weights stay doubles.
  GrayWeights w{py::float_(values[0]).cast<double>(), py::float_(values[1]).cast<double>(),
                py::float_(values[2]).cast<double>()};
  // An empty text means the weights can be used; otherwise it is the reason, passed on in the
  // ValueError.
  const std::string problem = GrayWeightsProblem(w);
  if (!problem.empty()) throw py::value_error("weights cannot be used: " + problem);
  return w;
}

BorderMode BorderNamed(const std::string& name) {
  if (name == "zero") return BorderMode::kZero;
  if (name == "reflect") return BorderMode::kReflect;
  if (name == "replicate") return BorderMode::kReplicate;
  throw py::value_error("border must be 'zero', 'reflect' or 'replicate', not '" + name + "'");
}

namespace {

// The largest |sigma| taken, as the programs take it.
constexpr double kLargestSigma = 64.0;

// The detector computes in float32: a finite double beyond it would become
// an infinity there, so it is named as what it is.
float CheckedFloat(double value, const char* name) {
  const std::string text = py::repr(py::float_(value));
  if (!std::isfinite(value)) {
    throw py::value_error(std::string(name) + " must be a finite number, not " + text);
  }
  if (std::fabs(value) > FLT_MAX) {
    throw py::value_error(std::string(name) + " (" + text +
                          ") overflows float32, whose largest magnitude is 3.4028234663852886e+38");
  }
  return static_cast<float>(value);
}

// The gray raster of a colour one, converted without the GIL.
template <typename Gray, typename Colour>
Gray ConvertedToGray(const Colour& colour, const GrayWeights& w) {
  // The raster reports a failed allocation by a height that differs from the one asked for, so
  // this is compared before any row is written. pybind11 turns bad_alloc into MemoryError.
  Gray gray(colour.height, colour.width);
  if (gray.height != colour.height) throw std::bad_alloc();
  py::gil_scoped_release unlocked;
  ConvertToGray(colour, gray, 0, w);
  return gray;
}

// Rows of pixels of three samples side by side (as read() returns them, or
// any view that keeps each row's pixels together): converted where they
// are, with no colour copy.
bool PixelsInPlace(const py::array& array) {
  const py::ssize_t item = array.itemsize();
  return array.ndim() == 3 && array.shape(2) == 3 && !IsByteSwapped(array) &&
         array.shape(0) <= INT_MAX &&
         array.shape(1) <= INT_MAX / 3 && array.strides(2) == item &&
         (array.shape(1) <= 1 || array.strides(1) == 3 * item) && array.strides(0) % item == 0 &&
         reinterpret_cast<std::uintptr_t>(array.data()) % static_cast<std::uintptr_t>(item) == 0;
}

// The gray array of such an array, converted row by row (each row as
// ConvertToGray converts it) on every core, without the GIL.
template <typename Sample>
py::array GrayOfPixels(const py::array& array, const GrayWeights& w) {
  // Callers must have had true from PixelsInPlace: it bounds both sides to int and makes the cast
  // to Sample pointers below valid.
  const int height = static_cast<int>(array.shape(0)), width = static_cast<int>(array.shape(1));
  py::array_t<Sample> gray({array.shape(0), array.shape(1)});
  // Kept as a byte pointer because numpy strides count bytes. With a negative row stride data() is
  // still the first row of the view, and y * stride walks backwards from it.
  const auto* first = static_cast<const unsigned char*>(array.data());
  const py::ssize_t stride = array.strides(0);
  Sample* out = gray.mutable_data();
  constexpr int kTaskRows = 16;
  py::gil_scoped_release unlocked;
  // Rows are handed out in blocks of 16, rounded up: 40 rows give (40 + 15) / 16 = 3 tasks, rows
  // 0-15, 16-31 and 32-39, the last cut short by the min. Each task writes its own rows of the
  // output, so tasks need no locking between them. A height of 0 gives no task.
  ParallelFor(0, (height + kTaskRows - 1) / kTaskRows, [&](int task) {
    for (int y = task * kTaskRows; y < std::min(height, (task + 1) * kTaskRows); ++y) {
      ConvertRowToGray(reinterpret_cast<const Sample*>(first + y * stride),
                       out + static_cast<std::size_t>(y) * width, static_cast<std::size_t>(width),
                       w);
    }
  });
  return gray;
}

// Takes the cheapest of three paths: a plain copy for gray input, conversion from the caller's
// memory when PixelsInPlace allows it, else a colour copy first. The weights are checked before
// the array, so bad ones raise even for a gray image that makes no use of them.
py::array ToGray(const py::handle& argument, const py::object& weights) {
  const GrayWeights w = WeightsOf(weights);
  const py::array array = ColourOrGrayArray(argument, "rgb");
  const bool wide = IsWide(array);
  // Two samples a pixel are held at once, the raster and the new array: 2 bytes for uint8, 4 for
  // uint16.
  if (array.ndim() == 2) {
    // Already gray: taken as it is, as `grayedge gray` takes a graymap.
    RequireMemory(array.shape(0), array.shape(1), wide ? 4 : 2);
    if (wide) return ArrayFromGray16(Gray16FromArray(array));
    return ArrayFromGray(GrayFromArray(array));
  }
  // No copy of the input is made here, so the memory check counts the result alone, one sample a
  // pixel.
  if (PixelsInPlace(array)) {
    RequireMemory(array.shape(0), array.shape(1), wide ? 2 : 1);
    return wide ? GrayOfPixels<std::uint16_t>(array, w) : GrayOfPixels<std::uint8_t>(array, w);
  }
  // The colour copy, the gray raster and the new array: 5 samples a pixel.
  RequireMemory(array.shape(0), array.shape(1), wide ? 10 : 5);
  // Both rasters are temporaries that live until the return expression ends, so the colour copy (3
  // samples), the gray raster (1) and the new array (1) exist together. That is the 5 samples
  // counted above, 10 bytes for uint16.
  if (wide) return ArrayFromGray16(ConvertedToGray<GrayImage16>(Rgb16FromArray(array), w));
  return ArrayFromGray(ConvertedToGray<GrayImage>(RgbFromArray(array), w));
}

// A mask argument as rows of bytes, 1 inside (any nonzero value, True),
// held while the detection runs; none for None.
class MaskRows {
 public:
  MaskRows(const py::object& mask, const py::array& image) {
    if (mask.is_none()) return;
    const py::module_ numpy = py::module_::import("numpy");
    // Bytes already (bool or uint8, rows in order) are read where they are:
    // the detector takes any nonzero byte as inside.
    const bool bytes = py::isinstance<py::array>(mask) &&
                       (py::array(mask).dtype().is(py::dtype::of<bool>()) ||
                        py::array(mask).dtype().is(py::dtype::of<std::uint8_t>())) &&
                       (py::array(mask).flags() & py::array::c_style);
    bytes_ = bytes ? py::array(mask)
                   : py::array(numpy.attr("ascontiguousarray")(numpy.attr("not_equal")(mask, 0),
                                                               "uint8"));
    if (bytes_.ndim() != 2 || bytes_.shape(0) != image.shape(0) || bytes_.shape(1) != image.shape(1)) {
      throw py::value_error("mask must have the image's shape (" + std::to_string(image.shape(0)) +
                            ", " + std::to_string(image.shape(1)) + "), not " +
                            std::string(py::str(py::getattr(bytes_, "shape"))));
    }
    const auto* first = static_cast<const unsigned char*>(bytes_.data());
    for (py::ssize_t y = 0; y < bytes_.shape(0); ++y) rows_.push_back(first + y * bytes_.shape(1));
  }
  const unsigned char* const* rows() const { return rows_.empty() ? nullptr : rows_.data(); }

 private:
  py::array bytes_;
  std::vector<const unsigned char*> rows_;
};

ThresholdMode ModeNamed(const std::string& name) {
  if (name == "relative") return ThresholdMode::kRelative;
  if (name == "absolute") return ThresholdMode::kAbsolute;
  if (name == "quantile") return ThresholdMode::kQuantile;
  if (name == "otsu") return ThresholdMode::kOtsu;
  throw py::value_error("thresholds must be 'relative', 'absolute', 'quantile' or 'otsu', not '" +
                        name + "'");
}

// The detector's options from canny's arguments; ValueError for one that
// cannot be taken, a UserWarning for each that cannot work.
CannyOptions DetectorOptions(double sigma, double low, double high, bool searched,
                             const std::string& thresholds, const py::object& maxMagnitude,
                             int threads, double ratio = 0.5) {
  CannyOptions options;
  if (std::fabs(sigma) > kLargestSigma) {
    throw py::value_error("sigma must lie within -64 .. 64, not " + std::to_string(sigma));
  }
  options.sigma = CheckedFloat(sigma, "sigma");
  options.low = CheckedFloat(low, "low");
  options.high = CheckedFloat(high, "high");
  options.ratio = CheckedFloat(ratio, "ratio");
  options.searched = searched;
  options.thresholds = ModeNamed(thresholds);
  if (!maxMagnitude.is_none()) {
    const double value = maxMagnitude.cast<double>();
    options.maxMagnitude = CheckedFloat(value, "max_magnitude");
    if (!(options.maxMagnitude > 0)) {
      throw py::value_error("max_magnitude must be above 0 (or None), not " +
                            std::to_string(value));
    }
  }
  if (threads < 0) {
    throw py::value_error("threads must be 0 (every core) or more, not " +
                          std::to_string(threads));
  }
  options.threads = threads;
  // Said at the caller's line: one frame up is the package's argument
  // wrapper (grayedge/_arguments.py).
  // The keywords as canny takes them: "low (0.5)", "max_magnitude (5)".
  const auto keyword = [](CannySetting setting, const std::string& value) {
    const char* names[] = {"high", "low", "sigma", "max_magnitude", "ratio"};
    return std::string(names[static_cast<int>(setting)]) + " (" + value + ")";
  };
  for (const std::string& warning : CannyWarnings(options, keyword)) {
    if (PyErr_WarnEx(PyExc_UserWarning, warning.c_str(), 2) != 0) throw py::error_already_set();
  }
  return options;
}

// Runs `detect(options)` without the GIL. Detections long enough for a
// person to press Ctrl-C run so that it stops them (KeyboardInterrupt);
// shorter ones, most frames, spare the hand-off to the worker thread and
// back (two wake-ups, 20-40 us: a twentieth of a 4K frame on every core),
// and a Ctrl-C during one takes effect as it returns.
template <typename Detection>
Status Detect(const CannyOptions& options, int height, int width, Detection detect) {
  // Work in pixels x (1 + sigma^2). Up to sigma 2.5 (as far as this was
  // measured) the detector decides on bands, 8K at sigma 2 in 18 ms on one
  // core here, so the bound below is about 30 ms of one core's work (a
  // frame whose bound fails takes the planes' steps, up to ten times that).
  // Beyond, the bound is the planes' cost, which grows with the square of
  // sigma: about a millisecond a megapixel at sigma 1.
  constexpr double kShortOnBands = 1 << 28;
  constexpr double kShortOnPlanes = 1 << 20;
  constexpr double kWidestBandSigma = 2.5;
  const double sigma = options.sigma;
  const double work = static_cast<double>(height) * width * (1 + sigma * sigma);
  if (work < (std::fabs(sigma) <= kWidestBandSigma ? kShortOnBands : kShortOnPlanes)) {
    py::gil_scoped_release unlocked;
    return detect(options);
  }
  std::atomic<bool> cancel{false};
  CannyOptions stoppable = options;
  stoppable.cancel = &cancel;
  return RunInterruptibly([&] { return detect(stoppable); }, cancel);
}

// Whether the detector can read an array's rows where they are: each row's
// samples one sample apart, 16-bit ones aligned and in this machine's byte
// order.
bool RowsInPlace(const py::array& array) {
  const py::ssize_t size = array.itemsize();
  const bool aligned = reinterpret_cast<std::uintptr_t>(array.data()) % size == 0 &&
                       (array.shape(0) <= 1 || array.strides(0) % size == 0);
  return (size == 1 || (size == 2 && aligned && !IsByteSwapped(array))) &&
         array.shape(0) <= INT_MAX && array.shape(1) <= INT_MAX &&
         (array.shape(1) <= 1 || array.strides(1) == size);
}

// The edge map of such an array, read where it is and written straight into
// the new array, with no copy of either.
template <typename Sample>
py::array_t<std::uint8_t> EdgesOfRows(const py::array& array, const CannyOptions& options) {
  const int height = static_cast<int>(array.shape(0)), width = static_cast<int>(array.shape(1));
  py::array_t<std::uint8_t> edges = NewKeptArray(array.shape(0), array.shape(1));
  std::vector<const Sample*> rows(static_cast<std::size_t>(height));
  std::vector<unsigned char*> out(static_cast<std::size_t>(height));
  const auto* first = static_cast<const unsigned char*>(array.data());
  unsigned char* target = edges.mutable_data();  // C order: rows `width` bytes apart
  for (int y = 0; y < height; ++y) {
    rows[static_cast<std::size_t>(y)] =
        reinterpret_cast<const Sample*>(first + static_cast<py::ssize_t>(y) * array.strides(0));
    out[static_cast<std::size_t>(y)] = target + static_cast<std::size_t>(y) * width;
  }
  const Status status = Detect(options, height, width, [&](const CannyOptions& o) {
    return DetectEdgesOnRows(rows.data(), height, width, out.data(), o);
  });
  RaiseIfFailed(status, py::none());
  return edges;
}

// The detector on a gray array of either depth; the map in `image`.
Status DetectOnArray(const py::array& array, GrayImage& image, const CannyOptions& options) {
  const int height = static_cast<int>(array.shape(0)), width = static_cast<int>(array.shape(1));
  if (IsWide(array)) {
    GrayImage16 samples = Gray16FromArray(array);
    return Detect(options, height, width, [&](const CannyOptions& o) {
      return DetectEdges(std::move(samples), image, o);  // the copy makes way for the map
    });
  }
  image = GrayFromArray(array);
  return Detect(options, height, width, [&](const CannyOptions& o) { return DetectEdges(image, o); });
}

// canny(levels=): the dict that receives what the detection resolved.
void FillLevels(const py::object& into, const CannyLevels& levels) {
  py::dict dict = into.cast<py::dict>();
  dict["largest_magnitude"] = levels.largestMagnitude;
  dict["normaliser"] = levels.normaliser;
  dict["high"] = levels.high;
  dict["low"] = levels.low;
}

py::object Canny(const py::handle& argument, double sigma, double low, double high, bool searched,
                 int threads, const std::string& thresholds, const py::object& maxMagnitude,
                 bool planes, double ratio, const py::object& mask, const std::string& border,
                 const py::object& levelsInto) {
  const py::array array = CheckedArray(argument, "gray", 2);
  if (!levelsInto.is_none() && !py::isinstance<py::dict>(levelsInto)) {
    throw py::type_error("levels must be a dict or None");
  }
  CannyOptions options =
      DetectorOptions(sigma, low, high, searched, thresholds, maxMagnitude, threads, ratio);
  CannyLevels levels;
  options.levels = &levels;
  options.border = BorderNamed(border);
  MaskRows inside(mask, array);
  options.mask = inside.rows();
  // The copy, the detector's planes (6 bytes a pixel) and the result; the
  // planes asked for, 5 more.
  RequireMemory(array.shape(0), array.shape(1), (IsWide(array) ? 9 : 8) + (planes ? 5 : 0));
  GrayImage image;
  // The planes go straight into the arrays returned; the detector writes
  // every value of an image with pixels.
  const int height = static_cast<int>(array.shape(0)), width = static_cast<int>(array.shape(1));
  py::array_t<float> magnitude;
  py::array_t<std::uint8_t> direction;
  CannyPlanes kept;
  if (planes) {
    const std::vector<py::ssize_t> shape = {height, width};
    magnitude = py::array_t<float>(shape);
    direction = py::array_t<std::uint8_t>(shape);
    kept.magnitudeInto = magnitude.mutable_data();
    kept.directionInto = direction.mutable_data();
    options.planes = &kept;
  }
  if (!planes && RowsInPlace(array)) {
    py::array_t<std::uint8_t> edges = IsWide(array) ? EdgesOfRows<std::uint16_t>(array, options)
                                                    : EdgesOfRows<unsigned char>(array, options);
    if (!levelsInto.is_none()) FillLevels(levelsInto, levels);
    return std::move(edges);
  }
  const Status status = DetectOnArray(array, image, options);
  RaiseIfFailed(status, py::none());
  if (!levelsInto.is_none()) FillLevels(levelsInto, levels);
  if (!planes) return ArrayFromGray(image);
  return py::make_tuple(ArrayFromGray(image), magnitude, direction);
}

// The text `grayedge edges` gives the map of IN (the operand as given),
// turned on loading by `orientation`, with these settings and the levels
// canny(levels=) resolved: the Dask runner's files are then the command's
// bytes, the words built by the command's own code.
py::dict EdgesText(const std::string& in, int orientation, const py::dict& levels, double sigma,
                   double low, double high, bool searched, const std::string& thresholds,
                   const py::object& maxMagnitude, bool steady, const py::object& weights,
                   const std::string& border) {
  const CannyOptions canny =
      DetectorOptions(sigma, low, high, searched, thresholds, maxMagnitude, 0);
  cli::EdgesOptions options;
  options.sigma = canny.sigma;
  options.low = canny.low;
  options.high = canny.high;
  options.searched = canny.searched;
  options.thresholds = canny.thresholds;
  options.maxMagnitude = canny.maxMagnitude;
  options.steady = steady;
  options.weights = WeightsOf(weights);
  options.border = BorderNamed(border);
  CannyLevels resolved;
  resolved.largestMagnitude = levels["largest_magnitude"].cast<float>();
  resolved.normaliser = levels["normaliser"].cast<float>();
  resolved.high = levels["high"].cast<float>();
  resolved.low = levels["low"].cast<float>();
  LoadedImage image;
  image.orientation = orientation;
  image.info.text = cli::ProvenanceText(cli::EdgesSettings(options), in, image);
  cli::AddToDescription(image, cli::ResolvedText(resolved));
  py::dict text;
  for (const ImageText& entry : image.info.text) text[py::str(entry.key)] = py::str(entry.value);
  return text;
}

py::object Chains(const py::handle& argument, double sigma, double low, double high, bool searched,
                  int threads, const std::string& thresholds, const py::object& maxMagnitude,
                  bool attributes, double ratio, const py::object& mask, const std::string& border) {
  const py::array array = CheckedArray(argument, "gray", 2);
  CannyOptions options =
      DetectorOptions(sigma, low, high, searched, thresholds, maxMagnitude, threads, ratio);
  options.border = BorderNamed(border);
  MaskRows inside(mask, array);
  options.mask = inside.rows();
  // The copy, the detector's planes and the map, the chains' planes and
  // links (8 bytes a pixel), and points of 40 bytes for the few edge pixels.
  RequireMemory(array.shape(0), array.shape(1), (IsWide(array) ? 9 : 8) + 8);
  EdgeChains chains;
  ChainOptions chainOptions;
  chainOptions.angles = attributes;
  Status status;
  if (IsWide(array)) {
    const GrayImage16 samples = Gray16FromArray(array);
    py::gil_scoped_release unlocked;
    status = TraceChains(samples, options, chains, chainOptions);
  } else {
    const GrayImage samples = GrayFromArray(array);
    py::gil_scoped_release unlocked;
    status = TraceChains(samples, options, chains, chainOptions);
  }
  RaiseIfFailed(status, py::none());
  return ChainArrays(chains, attributes);
}

double LargestMagnitude(const py::handle& argument, double sigma, bool searched, int threads,
                        const py::object& mask, const std::string& border) {
  const py::array array = CheckedArray(argument, "gray", 2);
  CannyOptions options;
  options.border = BorderNamed(border);
  MaskRows inside(mask, array);
  options.mask = inside.rows();
  if (std::fabs(sigma) > kLargestSigma) {
    throw py::value_error("sigma must lie within -64 .. 64, not " + std::to_string(sigma));
  }
  options.sigma = CheckedFloat(sigma, "sigma");
  options.searched = searched;
  if (threads < 0) {
    throw py::value_error("threads must be 0 (every core) or more, not " +
                          std::to_string(threads));
  }
  options.threads = threads;
  RequireMemory(array.shape(0), array.shape(1), IsWide(array) ? 9 : 8);
  GrayImage image;
  CannyLevels levels;
  options.levels = &levels;
  const Status status = DetectOnArray(array, image, options);
  RaiseIfFailed(status, py::none());
  return levels.largestMagnitude;
}

// A sample value for an array of `largest` white (255 or 65535).
unsigned CheckedSample(long long value, const char* name, unsigned largest) {
  // Compared as long long, so a negative number is refused before the cast could wrap it: -1
  // raises and does not become a huge unsigned value.
  if (value < 0 || value > largest) {
    throw py::value_error(std::string(name) + " must lie within 0 .. " + std::to_string(largest) +
                          ", not " + std::to_string(value));
  }
  return static_cast<unsigned>(value);
}

// An int, or anything with __index__ (numpy integers); TypeError otherwise.
long long IntegerOf(const py::handle& value) {
  // PyNumber_Index returns a new reference, which the steal takes over, or null with the exception
  // set. A float such as 2.0 is refused here instead of being cut to an int.
  auto integer = py::reinterpret_steal<py::int_>(PyNumber_Index(value.ptr()));
  if (!integer) throw py::error_already_set();
  const long long result = PyLong_AsLongLong(integer.ptr());
  // PyLong_AsLongLong gives -1 both for the number -1 and for an overflow, so the error indicator
  // decides. A real -1 is returned, and CheckedSample then refuses it.
  if (result == -1 && PyErr_Occurred()) throw py::error_already_set();
  return result;
}

// For a (height, width, 1) argument the result is a two-dimensional view on the same memory, so
// what is drawn on it shows in the caller's array.
py::array WritableImage(const py::handle& argument) {
  py::array array = CheckedImageArray(argument, "image");
  // Tested before anything is drawn, so a read-only image raises even when the marker would have
  // been skipped.
  if (!array.writeable()) throw py::value_error("image is read-only");
  return array;
}

// The 5 x 5 box centred on (x, y) as a view of the array, or None when the
// box leaves the image (a marker is drawn whole or not at all; a
// UserWarning says so, as the programs warn of a skipped marker). Any side
// works: only the box is copied to a raster.
py::object MarkerBox(const py::array& array, long long x, long long y, const char* function) {
  const py::ssize_t height = array.shape(0), width = array.shape(1);
  // Has to come before the slices: a centre at column 1 would give a start of -1, which Python
  // counts from the far end. Coordinates are still long long here and are narrowed after they are
  // known to lie inside the image.
  if (!MarkerFits(x, y, width, height)) {
    const std::string warning = std::string(function) + "(x=" + std::to_string(x) +
                                ", y=" + std::to_string(y) + "): the marker's 5x5 box leaves the " +
                                std::to_string(width) + "x" + std::to_string(height) +
                                " image; nothing drawn";
    // Level 2: the caller of the package's wrapper (grayedge/_arguments.py).
    if (PyErr_WarnEx(PyExc_UserWarning, warning.c_str(), 2) != 0) throw py::error_already_set();
    // Tells the caller to return without drawing; with warnings turned into errors the throw above
    // leaves first.
    return py::none();
  }
  const auto column = static_cast<py::ssize_t>(x), row = static_cast<py::ssize_t>(y);
  // Slice ends are exclusive: x = 10 takes columns 8 to 12 from slice(8, 13). Basic slicing gives
  // a view, not a copy, so writing to it changes the image. A colour image keeps its third axis,
  // and the box is then 5 x 5 x 3.
  return array[py::make_tuple(py::slice(row - 2, row + 3, 1), py::slice(column - 2, column + 3, 1))];
}

// The largest sample of the array's dtype: white on it.
unsigned White(const py::array& array) { return IsWide(array) ? 65535 : 255; }

// The box is copied to a small raster, drawn on at its centre and copied back through the view, so
// the cost does not grow with the image and any strides work. The colour is checked before the
// position: a bad one raises even where the marker would be skipped.
void DrawSquare(const py::handle& argument, long long x, long long y, const py::object& colour) {
  const py::array array = WritableImage(argument);
  const unsigned white = White(array);
  unsigned samples[3] = {0, 0, white};  // blue, green, red: red by default
  if (array.ndim() == 2) {
    if (!colour.is_none()) {
      throw py::value_error("a square on a gray image is always white (255, or 65535 for uint16); "
                            "colour applies to (h, w, 3)");
    }
  } else if (!colour.is_none()) {
    // A str counts as a sequence in Python, so it is ruled out by name to give this message
    // instead of an error about its first letter.
    if (!py::isinstance<py::sequence>(colour) || py::isinstance<py::str>(colour)) {
      throw py::type_error("colour must be a sequence (red, green, blue)");
    }
    const auto rgb = py::reinterpret_borrow<py::sequence>(colour);
    if (rgb.size() != 3) throw py::value_error("colour must be three values (red, green, blue)");
    // Reverses the order, as the caller gives red first and the raster takes blue first: (255,
    // 128, 0) becomes samples {0, 128, 255}. Each value must lie within the dtype's range, so 256
    // is refused on a uint8 image.
    for (int k = 0; k < 3; ++k) samples[2 - k] = CheckedSample(IntegerOf(rgb[k]), "colour", white);
  }
  const py::object box = MarkerBox(array, x, y, "draw_square");
  if (box.is_none()) return;
  // The cast gives another handle to the same view; the samples are not copied.
  py::array view = box.cast<py::array>();
  if (IsWide(array)) {
    // The narrowing loses nothing: the values are the defaults or have passed CheckedSample with
    // this dtype's white as the limit.
    const std::uint16_t wide[3] = {static_cast<std::uint16_t>(samples[0]),
                                   static_cast<std::uint16_t>(samples[1]),
                                   static_cast<std::uint16_t>(samples[2])};
    if (array.ndim() == 2) {
      GrayImage16 raster = Gray16FromArray(view);
      raster.DrawSquare(2, 2);  // its maxVal, 65535
      CopyIntoArray(raster, view);
    } else {
      // Row 2, column 2 is the centre of the 5 x 5 box, which corresponds to (x, y) in the image.
      RgbImage16 raster = Rgb16FromArray(view);
      raster.DrawSquare(2, 2, wide);
      CopyIntoArray(raster, view);
    }
    return;
  }
  const unsigned char bytes[3] = {static_cast<unsigned char>(samples[0]),
                                  static_cast<unsigned char>(samples[1]),
                                  static_cast<unsigned char>(samples[2])};
  if (array.ndim() == 2) {
    GrayImage raster = GrayFromArray(view);
    raster.DrawSquare(2, 2);
    // Without this the drawing would stay in the temporary raster. The copy writes back the whole
    // box, including the pixels the outline left alone.
    CopyIntoArray(raster, view);
  } else {
    RgbImage raster = RgbFromArray(view);
    raster.DrawSquare(2, 2, bytes);
    CopyIntoArray(raster, view);
  }
}

// Works as DrawSquare does, through a 5 x 5 raster, but for gray images alone. The shape and the
// value are checked before the position, so mistakes in them raise even when the sign would not
// fit.
void DrawPlus(const py::handle& argument, long long x, long long y, const py::object& value) {
  const py::array array = WritableImage(argument);
  if (array.ndim() != 2) throw py::value_error("draw_plus takes a gray image (height, width)");
  const unsigned white = White(array);
  // None means white for the dtype; 0 is a valid value and draws in black.
  const unsigned sample = value.is_none() ? white : CheckedSample(IntegerOf(value), "value", white);
  const py::object box = MarkerBox(array, x, y, "draw_plus");
  if (box.is_none()) return;
  py::array view = box.cast<py::array>();
  if (IsWide(array)) {
    GrayImage16 raster = Gray16FromArray(view);
    // The cast keeps the value, which was checked against 65535 for this dtype; the 8-bit branch
    // below relies on 255 in the same way.
    raster.DrawPlus(2, 2, static_cast<std::uint16_t>(sample));
    CopyIntoArray(raster, view);
    return;
  }
  GrayImage raster = GrayFromArray(view);
  raster.DrawPlus(2, 2, static_cast<unsigned char>(sample));
  CopyIntoArray(raster, view);
}

// read()'s gray=: False for the file as it is; True, or weights as to_gray
// takes them, for gray.
std::optional<GrayWeights> GrayOf(const py::object& gray) {
  // Bools are settled first because WeightsOf would refuse them as neither a name nor a sequence.
  // True takes the weights that to_gray has by default, so both give the same gray; None is not a
  // way to say False and raises TypeError.
  if (py::isinstance<py::bool_>(gray)) {
    return gray.cast<bool>() ? std::optional<GrayWeights>(kLConeWeights) : std::nullopt;
  }
  return WeightsOf(gray);
}

py::array ReadFile(const py::object& path, const py::object& depth, bool alpha,
                   const py::object& gray, bool orient) {
  return Read(path, depth, alpha, GrayOf(gray), orient);
}

py::array DecodeData(const py::object& data, const py::object& depth, bool alpha,
                     const py::object& gray, bool orient) {
  return DecodeBuffer(data, depth, alpha, GrayOf(gray), orient);
}

}  // namespace
}  // namespace grayedge::python

PYBIND11_MODULE(_core, module) {
  namespace py = pybind11;
  using namespace pybind11::literals;
  using namespace grayedge::python;

  module.doc() = "The compiled part of grayedge; import grayedge instead.";
  // numpy now, while the import holds the lock and one thread runs: pybind11
  // looks numpy's API up on first use in a function-local static, and a
  // first use from two threads at once deadlocks (one waits in the static's
  // guard holding the lock, the other imports numpy and waits for the lock).
  py::module_::import("numpy");
  (void)py::dtype::of<std::uint8_t>();
  module.attr("__version__") = GRAYEDGE_VERSION;
  // Each docstring starts with its own signature, in numpy's terms.
  py::options options;
  options.disable_function_signatures();

  module.def("to_gray", &ToGray, "rgb"_a, "weights"_a = "lcone",
      R"doc(to_gray(rgb: numpy.ndarray, weights: str | tuple = "lcone") -> numpy.ndarray

The gray image of a colour image.

rgb: uint8 or uint16 array of shape (height, width, 3), red, green, blue per
pixel, or (height, width, 4) with alpha, which is dropped; any strides. A
gray image, (height, width) or (height, width, 1) (or 2, with alpha), is
returned as it is, in a new (height, width) array. Returns a new array
(height, width) of the same dtype, the samples kept at their depth, with
each sample Round(r R + g G + b B), summed in that order in double
precision, where Round takes an exact half down (53.5 gives 53).
weights: (r, g, b). "lcone" (default): 0.3811, 0.5783, 0.0402, the
    long-wavelength cone response, which differs from the usual luma by
    up to about 15 levels; "bt601": 0.299, 0.587, 0.114, as ppmtopgm,
    cv2.cvtColor(..., COLOR_RGB2GRAY) and PIL's convert("L") weigh; "bt709":
    0.2126, 0.7152, 0.0722; or three numbers of your own, each 0 or more,
    adding up to at most 1. ValueError for others.
)doc");

  module.def("canny", &Canny, "gray"_a, "sigma"_a = 1.0, "low"_a = 0.1, "high"_a = 0.2,
             "searched"_a = false, "threads"_a = 0, "thresholds"_a = "relative",
             "max_magnitude"_a = py::none(), "planes"_a = false, "ratio"_a = 0.5,
             "mask"_a = py::none(), "border"_a = "zero", "levels"_a = py::none(),
      R"doc(canny(gray: ndarray, sigma: float = 1.0, low: float = 0.1, high: float = 0.2, searched: bool = False, threads: int = 0, thresholds: str = "relative", max_magnitude: float = None, planes: bool = False, ratio: float = 0.5, mask: ndarray = None, border: str = "zero", levels: dict = None) -> ndarray

The Canny edge map of a gray image: a new uint8 array of the same shape,
255 on edge pixels and 0 elsewhere. The argument is not changed.

gray: uint8 or uint16 array (height, width) or (height, width, 1), any
    strides; the result is (height, width). uint16 samples are taken as
    they are (0..65535), and the map is uint8 all the same.
sigma: the standard deviation, in pixels, of the Gaussian whose derivatives
    give the gradient; larger values smooth more and find fewer, coarser
    edges. |sigma| <= 64; 0 gives no edges. The kernel is
    (2 halfWidth + 1) squared with halfWidth = Round(sqrt(-2 ln 0.005) |sigma|)
    (sigma 1: 7 x 7, sigma 2: 15 x 15).
low, high: pixels above `high` that survive non-maximum suppression start
    edges; edges extend through neighbouring pixels above `low`. Equal is
    not above. What they measure follows `thresholds`.
thresholds: "relative" (default): fractions of the image's largest
    gradient magnitude (or of max_magnitude), so 0..1 whatever the
    contrast. "absolute": values of the gradient magnitude itself, as
    OpenCV's thresholds are (the scale differs from OpenCV's Sobel sums;
    planes=True shows it). "quantile": fractions of the pixels, as
    skimage.feature.canny(use_quantiles=True): the threshold for q is the
    magnitude of rank ceil(q * N) (1 .. N) among all N magnitudes of the
    image sorted, before suppression; pixels equal to it are not above, so
    ties stay together. "otsu": chosen from the image, as MATLAB's
    edge(I, 'canny') chooses them: the magnitudes divided as "relative"
    divides them, in 256 equal bins of 0..1 (bin i holds floor(256 v) = i,
    1 in bin 255), split by Otsu's method at the first bin t of greatest
    between-class variance (in doubles, as edges/otsu_level.h fixes it);
    then high = (t + 1) / 256 and low = ratio * high, as relative
    thresholds; `low` and `high` are not used.
ratio: "otsu" thresholds' low as a fraction of their high (default 0.5).
mask: an array of the image's (height, width), nonzero (True) inside:
    pixels outside are never edges and no edge runs through them; the
    largest magnitude (what "relative" divides by, and what planes are
    divided by), the quantiles and Otsu's histogram are taken over the
    pixels inside alone. The gradients and suppression still use the
    whole image, so inside the mask only the levels can change.
    skimage.feature.canny's mask differs: it also smooths within the mask
    (normalised by the smoothed mask) and erodes the mask by a pixel, so
    its results near the mask's edge change as well.
border: what the kernels read beyond the image: "zero" (default; a flat
    image then has edges at its corners), "reflect" (the image mirrored
    about its edge samples, gfedcb|abcdefgh|gfedcba, as OpenCV's default
    BORDER_REFLECT_101 and scipy.ndimage's mode="mirror"; again at the far
    edge for a kernel wider than the image) or "replicate" (the edge
    sample repeated, BORDER_REPLICATE, scipy's "nearest").
levels: a dict that receives what the detection resolved:
    "largest_magnitude" (the image's own, before any division),
    "normaliser" (what every magnitude was divided by), "high" and "low"
    (the thresholds as compared: the quantile's magnitudes, else as given).
max_magnitude: relative thresholds divide by this instead of the image's
    largest magnitude: pass the first frame's (largest_magnitude) to keep
    a video's thresholds steady. Must be above 0.
searched: the second variant: the kernel's half width is found by a search
    (g - 1 for the first g with exp(-g^2 / (2 sigma^2)) < 0.01; sigma 1:
    7 x 7, sigma 2: 13 x 13), and pixels whose gradient points vertically
    are never kept, so horizontal edges are not marked.
threads: 0 uses every core, N at most N threads; the result is the same.
    The interpreter lock is released meanwhile; Ctrl-C stops a long
    detection (KeyboardInterrupt) within milliseconds.
planes: return (edges, magnitude, direction): the map, the gradient
    magnitude divided by max_magnitude or the image's largest (float32,
    0..1 unless max_magnitude is smaller, whatever `thresholds` is) and the
    direction class of each pixel (uint8: 1 vertical, 2 towards the upper
    right, 3 horizontal, 4 towards the lower right).

The frame of the image is always 0. Settings that cannot work (low above
high, relative or quantile thresholds outside 0..1, a sigma whose kernel
is a single element) give a UserWarning and change nothing. Raises
TypeError for an array that is not uint8 or uint16, ValueError for a wrong shape,
threads < 0, |sigma| > 64, an unknown `thresholds`, max_magnitude <= 0 or
a threshold that is not a finite number.
)doc");

  module.def("chains", &Chains, "gray"_a, "sigma"_a = 1.0, "low"_a = 0.1, "high"_a = 0.2,
             "searched"_a = false, "threads"_a = 0, "thresholds"_a = "relative",
             "max_magnitude"_a = py::none(), "attributes"_a = false, "ratio"_a = 0.5,
             "mask"_a = py::none(), "border"_a = "zero",
      R"doc(chains(gray: ndarray, sigma: float = 1.0, low: float = 0.1, high: float = 0.2, searched: bool = False, threads: int = 0, thresholds: str = "relative", max_magnitude: float = None, attributes: bool = False, ratio: float = 0.5, mask: ndarray = None, border: str = "zero") -> list

The edges of canny(gray, ...) with the same arguments, as chains: a list
of float64 arrays (n, 2), one a chain, of subpixel points (x, y), with the
centre of pixel (column, row) at (column, row). Every edge pixel is one
point of one chain, in order along it; a chain ends at an end, at a
junction (each branch has its own chain) or, closed, where it began (its
first point repeated at its end). Each point is its pixel moved along its
direction class's suppression neighbours to the peak of the parabola
through their magnitudes (at most half a step). The chains and their order
are the same for every thread count (docs/library.md, Edge chains).

attributes: return (chains, magnitudes, angles), three lists of as many
    arrays: the magnitude of each point as the thresholds compare it
    (normalised for relative thresholds) and the gradient's angle in
    radians, -pi .. pi, from dark to bright, 0 to the right, pi/2 down.
    The angles cost about one more map's time.

Raises as canny does.
)doc");

  module.def("largest_magnitude", &LargestMagnitude, "gray"_a, "sigma"_a = 1.0,
             "searched"_a = false, "threads"_a = 0, "mask"_a = py::none(), "border"_a = "zero",
      R"doc(largest_magnitude(gray: numpy.ndarray, sigma: float = 1.0, searched: bool = False, threads: int = 0, mask: ndarray = None, border: str = "zero") -> float

The largest gradient magnitude of a gray image at this sigma: what canny's
relative thresholds divide by, to pass as max_magnitude for the frames
that follow (steady thresholds on video). mask and border as canny takes
them: the largest inside the mask, with what the border mode reads.
)doc");

  module.def("read", &ReadFile, "path"_a, "depth"_a = py::none(), "alpha"_a = false, py::kw_only(),
             "gray"_a = false, "orient"_a = true,
      R"doc(read(path: str | bytes | os.PathLike | BinaryIO, depth: int | None = None, alpha: bool = False, *, gray: bool | str | tuple = False, orient: bool = True) -> numpy.ndarray

Reads an image file (PNG, JPEG, TIFF, WebP, Netpbm), recognised by its
content; `path` may also be a binary file object, read to its end.

Returns an array (height, width) for a gray image or (height, width, 3) for
a colour one: uint16 for a file deeper than 8 bits (a Netpbm maximum value
above 255, as its samples are, 0..maxval; a 16-bit PNG or TIFF), uint8 for the
rest. depth=8 scales deeper files to uint8 as the programs' --depth 8 does.
alpha=True adds the alpha channel as the last: (height, width, 2) or
(height, width, 4), at the samples' depth (PNG tRNS transparency
included); a file without alpha gets an opaque one (255 or 65535).
gray=True (or weights, as to_gray takes them) gives a colour file as gray,
the bits of to_gray(read(path)), each row converted as it decodes so that
the colour image is never held. The image is turned as the file's Exif
orientation (JPEG, PNG, WebP, TIFF) says it is shown, as cv2.imread and
PIL.ImageOps.exif_transpose turn it; orient=False keeps it as stored. An
Exif block that cannot be read is ignored with a UserWarning. Raises
OSError when the file cannot be
opened or read (FileNotFoundError, PermissionError, ...) and ValueError,
with the reason, when it is not an image this library reads or is broken.
)doc");

  module.def("write", &Write, "path"_a, "image"_a, py::kw_only(), "quality"_a = py::none(),
             "format"_a = py::none(), "maxval"_a = py::none(), "text"_a = py::none(),
      R"doc(write(path: str | bytes | os.PathLike | BinaryIO, image: numpy.ndarray, *, quality: int | None = None, format: str | None = None, maxval: int | None = None, text: dict[str, str] | None = None) -> None

Writes a uint8 or uint16 array (height, width) or (height, width, 3) as an
image file; uint16 gives 16-bit samples (Netpbm maximum value 65535, or
maxval, as read() of a 12-bit file gives its samples 0..4095 back:
write(path, image, maxval=4095); PNG and TIFF at 16 bits, scaled onto
0..65535 from maxval; JPEG and WebP at 8). Without maxval a uint16 array
is written at 65535, whatever its samples: a 12-bit image read and written
so shows 16 times darker, and a UserWarning says so when every sample is
at most 4095 (maxval=65535 says 16 bits are meant). A sample above maxval raises
ValueError, and so does maxval with a uint8 array, and an image that read()
would refuse for its size (over 2**30 pixels), before anything is copied.

The format follows the name's ending (any case): .pgm, .ppm, .pam, .png,
.jpg/.jpeg, .tif/.tiff, .webp; .pnm and a name without an ending take PGM
for a gray image and PPM for a colour one. Any other ending raises
ValueError. format= ("png", "jpeg", ...) overrides the name, and is needed
for a file object without a name. A colour image as PGM is converted as
to_gray converts; a gray one as PPM repeats its sample in each channel.
quality (1 to 100) sets JPEG's (default 95) and makes WebP lossy (default
lossless). An existing file is replaced whole or not at all: when writing
fails it is left as it was. A name that stands for an open descriptor
(/dev/stdout, /dev/fd/N) is written through it. A file object's write() is
called until it has taken every byte. Raises OSError when the file cannot
be written or a file object's write() takes none (returns 0, None or less),
ValueError for a name with a NUL byte.

text: entries the file carries, in order, such as {"Software": ...,
"Description": ...}: PNG tEXt (iTXt when not ASCII) chunks, any key;
TIFF, JPEG comments and WebP XMP hold Software and Description (JPEG any
key); Netpbm leaves them out. A key or value the format cannot hold
raises ValueError before anything is written.
)doc");

  module.def("decode", &DecodeData, "data"_a, "depth"_a = py::none(), "alpha"_a = false,
             py::kw_only(), "gray"_a = false, "orient"_a = true,
      R"doc(decode(data: bytes | bytearray | memoryview, depth: int | None = None, alpha: bool = False, *, gray: bool | str | tuple = False, orient: bool = True) -> numpy.ndarray

Reads an image from the bytes of its file, as read() reads a file (and as
cv2.imdecode does). Raises ValueError for bytes that are no image this
library reads, TypeError for an object that holds no bytes (an int, a str).
)doc");

  module.def("encode", &Encode, "image"_a, "format"_a, py::kw_only(), "quality"_a = py::none(),
             "maxval"_a = py::none(), "text"_a = py::none(),
      R"doc(encode(image: numpy.ndarray, format: str, *, quality: int | None = None, maxval: int | None = None, text: dict[str, str] | None = None) -> bytes

The bytes of the image's file in `format` ("pgm", "ppm", "pnm", "pam",
"png", "jpg"/"jpeg", "tif"/"tiff", "webp"), as write() would write them,
text too (and as cv2.imencode does).
)doc");

  DefineBands(module);

  // For grayedge.dask: the text grayedge edges writes, and what it needs.
  module.def("_edges_text", &EdgesText, "input"_a, "orientation"_a, "levels"_a, "sigma"_a,
             "low"_a, "high"_a, "searched"_a, "thresholds"_a, "max_magnitude"_a, "steady"_a,
             "weights"_a, "border"_a = "zero");
  module.def("_orientation", &Orientation, "path"_a);
  // For grayedge.dask: the temporary files of killed writers, by their lock.
  module.def("_remove_stale_temporaries", &RemoveStaleTemporaries, "directory"_a, "names"_a);

  module.def("draw_square", &DrawSquare, "image"_a, "x"_a, "y"_a, "colour"_a = py::none(),
      R"doc(draw_square(image: numpy.ndarray, x: int, y: int, colour: tuple | None = None) -> None

Draws in place the outline of a 5 x 5 square centred on column x, row y.

image: a writable uint8 or uint16 array (height, width), (height, width, 1)
or (height, width, 3), of any size; views are drawn on directly. On a gray
image the outline is white (255, or 65535 for uint16); on a colour image
it is `colour`, (red, green, blue), red (255, 0, 0; for uint16 65535, 0, 0)
by default. When the square would leave the image nothing is drawn, and a
UserWarning says so.
)doc");

  // Takes `value`, a single number, where draw_square takes `colour`, a triple; None selects white
  // for the image's dtype.
  module.def("draw_plus", &DrawPlus, "image"_a, "x"_a, "y"_a, "value"_a = py::none(),
      R"doc(draw_plus(image: numpy.ndarray, x: int, y: int, value: int | None = None) -> None

Draws in place a plus sign, 5 pixels across, centred on column x, row y.

image: a writable uint8 or uint16 array (height, width) or (height, width,
1), of any size; value: 0..255 (0..65535 for uint16), white (255 or 65535)
by default. When the sign's 5 x 5 box would leave the image nothing is
drawn, and a UserWarning says so.
)doc");
}
