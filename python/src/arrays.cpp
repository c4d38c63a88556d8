/*
 * Checks numpy arguments and copies samples between numpy arrays and the image types. The checking
 * functions come first: they settle dtype and shape and may return a view on the caller's memory,
 * and the copying code relies on the two or three axes they leave. Copies into an image go row by
 * row through the array's strides, so slices, reversed axes and foreign byte order all work.
 * Copies out fill either a new C-ordered array or one the caller supplies. Errors leave as Python
 * exceptions.
 */
#include "python/src/arrays.h"

#include "python/src/kept_blocks.h"

#include <unistd.h>

#include <climits>
#include <cstdint>
#include <cstring>
#include <new>
#include <string>
#include <type_traits>
#include <vector>

namespace grayedge::python {

namespace {

// Written as Python prints a tuple, so a single axis keeps its comma: "(5,)".
std::string ShapeText(const py::array& array) {
  std::string text = "(";
  for (py::ssize_t i = 0; i < array.ndim(); ++i) {
    if (i > 0) text += ", ";
    text += std::to_string(array.shape(i));
  }
  return text + (array.ndim() == 1 ? ",)" : ")");
}

// Channels first .. first + count - 1 of an (h, w, C) array, as a view:
// (h, w) for one channel, (h, w, count) for more.
py::array Channels(const py::array& array, py::ssize_t first, py::ssize_t count) {
  // An integer index drops the channel axis, while a slice keeps it. This is what makes one
  // channel a plain (h, w) array.
  const py::object channels =
      count == 1 ? py::object(py::int_(first)) : py::object(py::slice(first, first + count, 1));
  return py::reinterpret_borrow<py::array>(array[py::make_tuple(py::ellipsis(), channels)]);
}

int CheckedSide(py::ssize_t side) {
  if (side > INT_MAX) throw py::value_error("the image is too large: a side exceeds 2147483647");
  return static_cast<int>(side);
}

// Turns samples of the other byte order into this machine's, or back.
void SwapBytes(std::uint8_t*, std::size_t) {}
// 0x1234 becomes 0x3412. The empty uint8_t overload above lets the templates call SwapBytes for
// either sample type.
void SwapBytes(std::uint16_t* samples, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) {
    samples[i] = static_cast<std::uint16_t>(samples[i] << 8 | samples[i] >> 8);
  }
}

// A numpy array's samples reached through its strides, copied out a row at
// a time in a raster's order (red, green, blue per pixel for a pixmap).
struct Strided {
  // Address of element [0, 0], borrowed from the array, which must outlive this struct. With a
  // negative stride it is not the lowest address.
  const char* base;
  py::ssize_t rowStep, columnStep, channelStep;  // in bytes
  int channels;
  py::ssize_t sampleBytes;  // 1 (uint8) or 2 (uint16)
  bool swapped;             // samples stored in the other byte order ('>u2' here)

  const char* Row(py::ssize_t row) const { return base + row * rowStep; }
  // True when one row can be copied as a single run: for RGB uint8 that is a column step of 3 and
  // a channel step of 1. The row step is left out, so gaps between rows do not matter.
  bool RowIsContiguous() const {
    return columnStep == channels * sampleBytes && (channels == 1 || channelStep == sampleBytes);
  }
  // `Sample` must be sampleBytes wide, and `out` must have room for width * channels samples.
  template <typename Sample>
  void CopyRow(py::ssize_t row, Sample* out, int width) const {
    const char* in = Row(row);
    const std::size_t count = static_cast<std::size_t>(width) * channels;
    if (RowIsContiguous()) {
      std::memcpy(out, in, count * sizeof(Sample));
    } else {
      Sample* next = out;
      for (int x = 0; x < width; ++x) {
        for (int k = 0; k < channels; ++k) {
          // memcpy rather than a typed read, because a numpy element may lie at an unaligned
          // address.
          std::memcpy(next++, in + x * columnStep + k * channelStep, sizeof(Sample));
        }
      }
    }
    // The swap is done in the copy; the caller's array keeps its own byte order.
    if (swapped) SwapBytes(out, count);
  }
};

// Needs two axes, or three with a third of length 3; the shape is not checked again here.
Strided View(const py::array& array) {
  const int channels = array.ndim() == 3 ? 3 : 1;
  return {static_cast<const char*>(array.data()), array.strides(0), array.strides(1),
          channels == 3 ? array.strides(2) : 0, channels, array.dtype().itemsize(),
          IsByteSwapped(array)};
}

// The machine's memory in bytes. A raster beyond it is refused before any
// allocation: the system would grant the pages lazily and end the whole
// interpreter when the copy touches them.
std::size_t PhysicalMemory() {
  const long pages = sysconf(_SC_PHYS_PAGES), pageSize = sysconf(_SC_PAGE_SIZE);
  // With no figure from the system the limit becomes SIZE_MAX, and RequireMemory then refuses only
  // sizes that would overflow size_t.
  if (pages <= 0 || pageSize <= 0) return SIZE_MAX;
  return static_cast<std::size_t>(pages) * static_cast<std::size_t>(pageSize);
}

// The image's sample type must match the array's dtype, which the caller ensures by its choice of
// function. Sides and memory are checked before the image is allocated.
template <typename Image>
Image FromArray(const py::array& array) {
  const int height = CheckedSide(array.shape(0));
  const int width = CheckedSide(array.shape(1));
  RequireMemory(height, width,
                (array.ndim() == 3 ? 3 : 1) * static_cast<std::size_t>(array.dtype().itemsize()));
  Image image(height, width);
  // Sizes other than those asked for are taken as a failed allocation; copying rows would then go
  // out of bounds.
  if (image.height != height || image.width != width) throw std::bad_alloc();
  const Strided view = View(array);
  for (int y = 0; y < height; ++y) view.CopyRow(y, image.data[y], width);
  return image;
}

// Writes through the strides, so the samples land in the caller's own array even when it is a
// slice. mutable_data throws if the array is read-only.
template <typename Image>
void IntoArray(const Image& image, py::array& array, int channels) {
  const bool swapped = IsByteSwapped(array);
  char* base = static_cast<char*>(array.mutable_data());
  const py::ssize_t rowStep = array.strides(0), columnStep = array.strides(1);
  const py::ssize_t channelStep = channels == 3 ? array.strides(2) : 0;
  // Only the area common to both is written; where the array is larger, its other elements keep
  // their values.
  for (py::ssize_t y = 0; y < image.height && y < array.shape(0); ++y) {
    char* row = base + y * rowStep;
    const auto* in = image.data[y];
    for (py::ssize_t x = 0; x < image.width && x < array.shape(1); ++x) {
      for (int k = 0; k < channels; ++k) {
        // A copy in the image's sample type, so that swapping leaves the image untouched. The
        // array's items must have the same size.
        auto sample = in[x * channels + k];
        if (swapped) SwapBytes(&sample, 1);
        std::memcpy(row + x * columnStep + k * channelStep, &sample, sizeof(sample));
      }
    }
  }
}

}  // namespace

// numpy counts single-byte types as native, so this is never true for uint8.
bool IsByteSwapped(const py::array& array) {
  return !array.dtype().attr("isnative").cast<bool>();
}

void RequireMemory(py::ssize_t height, py::ssize_t width, std::size_t bytesPerPixel) {
  const std::size_t memory = PhysicalMemory();
  // Dividing instead of multiplying avoids overflow. With 8,000,000,000 bytes and 3 bytes a pixel
  // the limit is 2,666,666,666 pixels, so 50,000 rows allow at most 53,333 columns. bytesPerPixel
  // must not be 0.
  const std::size_t limit = memory / bytesPerPixel;
  const auto rows = static_cast<std::size_t>(height), columns = static_cast<std::size_t>(width);
  if (rows > 0 && columns > limit / rows) {
    const std::string message = "an image of " + std::to_string(height) + " x " +
                                std::to_string(width) + " pixels needs " +
                                std::to_string(bytesPerPixel) +
                                " bytes a pixel, more than the machine's memory of " +
                                std::to_string(memory) + " bytes";
    // Set by hand so that Python gets a MemoryError with this text; error_already_set carries the
    // pending error through the C++ frames.
    PyErr_SetString(PyExc_MemoryError, message.c_str());
    throw py::error_already_set();
  }
}

// A wrong type or dtype raises TypeError and a wrong shape ValueError. The two functions below
// depend on that split, as they reword only the ValueError. `ndim` is 2 or 3.
py::array CheckedArray(const py::handle& argument, const char* name, int ndim) {
  if (!py::isinstance<py::array>(argument)) {
    throw py::type_error(std::string(name) + " must be a numpy array of uint8 or uint16, not " +
                         std::string(py::str(py::type::of(argument).attr("__name__"))));
  }
  auto array = py::reinterpret_borrow<py::array>(argument);
  const py::dtype dtype = array.dtype();
  // Kind 'u' leaves out bool and signed integers. Either byte order passes, since the copies swap
  // where needed.
  if (dtype.kind() != 'u' || (dtype.itemsize() != 1 && dtype.itemsize() != 2)) {
    throw py::type_error(std::string(name) + " must have dtype uint8 or uint16, not " +
                         std::string(py::str(static_cast<const py::handle&>(dtype))));
  }
  // The result is a view, so writing to it changes the array that was passed in.
  if (ndim == 2 && array.ndim() == 3 && array.shape(2) == 1) return Channels(array, 0, 1);
  const bool shapeFits = array.ndim() == ndim && (ndim != 3 || array.shape(2) == 3);
  if (!shapeFits) {
    const std::string wanted = ndim == 2 ? "(height, width)" : "(height, width, 3)";
    throw py::value_error(std::string(name) + " must have shape " + wanted + ", not " +
                          ShapeText(array));
  }
  return array;
}

py::array CheckedImageArray(const py::handle& argument, const char* name) {
  if (py::isinstance<py::array>(argument)) {
    const auto array = py::reinterpret_borrow<py::array>(argument);
    // Any third axis but 1 is judged as colour, so a (h, w, 4) array fails here with the message
    // for (height, width, 3).
    if (array.ndim() == 3 && array.shape(2) != 1) return CheckedArray(argument, name, 3);
  }
  try {
    return CheckedArray(argument, name, 2);
  } catch (const py::value_error&) {
    throw py::value_error(std::string(name) + " must have shape (height, width) or " +
                          "(height, width, 3), not " +
                          ShapeText(py::reinterpret_borrow<py::array>(argument)));
  }
}

py::array ColourOrGrayArray(const py::handle& argument, const char* name) {
  if (py::isinstance<py::array>(argument)) {
    const auto array = py::reinterpret_borrow<py::array>(argument);
    if (array.ndim() == 3 && array.shape(2) >= 1 && array.shape(2) <= 4) {
      // The one-channel view has a fitting shape, so only the dtype can make this throw.
      CheckedArray(Channels(array, 0, 1), name, 2);  // the dtype
      // One or two channels give the first as (h, w); three or four give the first three, and a
      // fourth is dropped.
      return array.shape(2) <= 2 ? Channels(array, 0, 1) : Channels(array, 0, 3);
    }
  }
  try {
    return CheckedArray(argument, name, 2);
  } catch (const py::value_error&) {
    throw py::value_error(std::string(name) + " must have shape (height, width) or " +
                          "(height, width, C) with C from 1 to 4, not " +
                          ShapeText(py::reinterpret_borrow<py::array>(argument)));
  }
}

// Tells whether the rows can be used in place as native samples, without a copy. The array must
// have passed a check above, as View reads its strides.
bool CanBorrowRows(const py::array& array) {
  if (IsByteSwapped(array) || array.shape(0) > INT_MAX || array.shape(1) > INT_MAX) return false;
  const Strided view = View(array);
  // An aligned start and a row step that is a multiple of the sample size keep every row aligned.
  // For uint8 both tests hold trivially.
  const auto address = reinterpret_cast<std::uintptr_t>(array.data());
  return view.RowIsContiguous() && address % view.sampleBytes == 0 &&
         view.rowStep % view.sampleBytes == 0;
}

GrayImage GrayFromArray(const py::array& array) { return FromArray<GrayImage>(array); }
RgbImage RgbFromArray(const py::array& array) { return FromArray<RgbImage>(array); }
GrayImage16 Gray16FromArray(const py::array& array) { return FromArray<GrayImage16>(array); }
RgbImage16 Rgb16FromArray(const py::array& array) { return FromArray<RgbImage16>(array); }

namespace {

// A new C-ordered array holding the raster's rows; `channels` 1 gives shape
// (height, width), 3 gives (height, width, 3).
// An 8-bit graymap's goes into a kept block: read() in a loop then writes
// into pages already mapped rather than fresh ones every call.
template <typename Sample, typename Image>
py::array_t<Sample> ArrayFrom(const Image& image, int channels) {
  // A negative side counts as 0 and gives an empty array.
  const py::ssize_t height = image.height < 0 ? 0 : image.height;
  const py::ssize_t width = image.width < 0 ? 0 : image.width;
  std::vector<py::ssize_t> shape{height, width};
  if (channels == 3) shape.push_back(3);
  py::array_t<Sample> array;
  if constexpr (std::is_same_v<Sample, std::uint8_t>) {
    array = channels == 1 ? NewKeptArray(height, width) : py::array_t<Sample>(shape);
  } else {
    array = py::array_t<Sample>(shape);
  }
  Sample* out = array.mutable_data();
  // Counted in samples, not bytes, as `out` is a typed pointer: with 4 RGB pixels a row, row 2
  // starts at sample 24.
  const std::size_t rowLength = static_cast<std::size_t>(width) * static_cast<std::size_t>(channels);
  for (py::ssize_t y = 0; y < height; ++y) {
    // Each image row has its own pointer, so rows are copied one by one. An empty row is skipped,
    // as its pointer need not be valid.
    if (rowLength > 0) std::memcpy(out + y * rowLength, image.data[y], rowLength * sizeof(Sample));
  }
  return array;
}

}  // namespace

py::array_t<std::uint8_t> ArrayFromGray(const GrayImage& image) {
  return ArrayFrom<std::uint8_t>(image, 1);
}
py::array_t<std::uint8_t> ArrayFromRgb(const RgbImage& image) {
  return ArrayFrom<std::uint8_t>(image, 3);
}
py::array_t<std::uint16_t> ArrayFromGray16(const GrayImage16& image) {
  return ArrayFrom<std::uint16_t>(image, 1);
}
py::array_t<std::uint16_t> ArrayFromRgb16(const RgbImage16& image) {
  return ArrayFrom<std::uint16_t>(image, 3);
}

void CopyIntoArray(const GrayImage& image, py::array& array) { IntoArray(image, array, 1); }
void CopyIntoArray(const RgbImage& image, py::array& array) { IntoArray(image, array, 3); }
void CopyIntoArray(const GrayImage16& image, py::array& array) { IntoArray(image, array, 1); }
void CopyIntoArray(const RgbImage16& image, py::array& array) { IntoArray(image, array, 3); }

}  // namespace grayedge::python
