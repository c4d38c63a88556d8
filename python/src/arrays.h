#pragma once

// Moving samples between numpy arrays and the library's rasters. Arrays of
// any strides are taken (views, transposes, negative steps): samples are
// copied row by row, with one memcpy per row when a row is contiguous.

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <cstdint>
#include <type_traits>
#include <vector>

#include "grayedge/gray_image.h"
#include "grayedge/gray_image16.h"
#include "grayedge/rgb_image.h"
#include "grayedge/rgb_image16.h"

namespace grayedge::python {

namespace py = pybind11;

// The argument as a uint8 or uint16 array of `ndim` dimensions, the last of
// 3 when `ndim` is 3; with `ndim` 2, a (height, width, 1) array is taken as
// the (height, width) view of its one channel. TypeError for anything but a
// numpy array of those dtypes (naming them), ValueError for the wrong
// shape. `name` is the
// parameter's name in messages.
py::array CheckedArray(const py::handle& argument, const char* name, int ndim);
// Like CheckedArray, with ndim 2 (a graymap) or 3 (a pixmap).
py::array CheckedImageArray(const py::handle& argument, const char* name);
// Whether a checked array holds 16-bit samples.
inline bool IsWide(const py::array& array) { return array.dtype().itemsize() == 2; }
// Whether its samples are stored in the other byte order ('>u2' on this
// machine): the copies below turn them round; nothing reads them in place.
bool IsByteSwapped(const py::array& array);
// Any image to be turned gray: (height, width) or (height, width, C) with C
// of 1 (gray), 2 (gray and alpha), 3 (red, green, blue) or 4 (and alpha),
// as a view without the alpha: 2 dimensions for gray, 3 of 3 for colour.
py::array ColourOrGrayArray(const py::handle& argument, const char* name);

// MemoryError when height x width pixels of `bytesPerPixel` exceed the
// machine's memory: the system would grant such pages lazily and end the
// interpreter when they are touched. A call counts every copy it holds at
// once (the array's copy, the result's raster, the new array).
void RequireMemory(py::ssize_t height, py::ssize_t width, std::size_t bytesPerPixel);

// Copies of the array's samples; MemoryError when the raster cannot be had,
// ValueError when a side exceeds what a raster holds.
GrayImage GrayFromArray(const py::array& array);
RgbImage RgbFromArray(const py::array& array);
// The same for uint16 arrays; maxVal 65535.
GrayImage16 Gray16FromArray(const py::array& array);
RgbImage16 Rgb16FromArray(const py::array& array);

// A raster whose rows are the array's own, for code that only reads them
// (the writers): no copy, so no fresh pages to fault in every call. Only
// for an array whose rows each lie contiguous, aligned and in this
// machine's byte order (CanBorrowRows); the raster owns just the table of
// row pointers and must not outlive the array. `image` is left the empty
// raster before it is destroyed, so its rows are never freed.
bool CanBorrowRows(const py::array& array);
template <typename Image>
class BorrowedRaster {
 public:
  using Sample = std::remove_pointer_t<std::remove_pointer_t<decltype(Image::data)>>;
  explicit BorrowedRaster(const py::array& array)
      : rows_(static_cast<std::size_t>(array.shape(0)) + 1) {
    const char* base = static_cast<const char*>(array.data());
    for (py::ssize_t y = 0; y < array.shape(0); ++y) {
      rows_[y] = reinterpret_cast<Sample*>(const_cast<char*>(base + y * array.strides(0)));
    }
    image.height = static_cast<int>(array.shape(0));
    image.width = static_cast<int>(array.shape(1));
    image.data = rows_.data();
  }
  BorrowedRaster(const BorrowedRaster&) = delete;
  BorrowedRaster& operator=(const BorrowedRaster&) = delete;
  ~BorrowedRaster() {
    image.data = nullptr;
    image.height = image.width = -1;
  }
  Image image;

 private:
  std::vector<Sample*> rows_;  // one more than the rows: never an empty table
};

// New C-contiguous arrays holding the raster's samples.
py::array_t<std::uint8_t> ArrayFromGray(const GrayImage& image);
py::array_t<std::uint8_t> ArrayFromRgb(const RgbImage& image);
py::array_t<std::uint16_t> ArrayFromGray16(const GrayImage16& image);
py::array_t<std::uint16_t> ArrayFromRgb16(const RgbImage16& image);

// Copies a raster's samples into a writable array of the same kind (2 or 3
// dimensions) and size.
void CopyIntoArray(const GrayImage& image, py::array& array);
void CopyIntoArray(const RgbImage& image, py::array& array);
void CopyIntoArray(const GrayImage16& image, py::array& array);
void CopyIntoArray(const RgbImage16& image, py::array& array);

}  // namespace grayedge::python
