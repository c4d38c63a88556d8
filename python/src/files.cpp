#include "python/src/files.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <new>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "common/stale_temporaries.h"
#include "grayedge/image_limits.h"
#include "grayedge/image_loader.h"
#include "grayedge/image_writer.h"
#include "python/src/arrays.h"
#include "python/src/errors.h"
#include "python/src/kept_blocks.h"

namespace grayedge::python {

namespace {

// A binary file object, as Pillow and cv2 callers hand them over.
bool IsFileObject(const py::object& target, const char* method) {
  return !py::isinstance<py::str>(target) && !py::isinstance<py::bytes>(target) &&
         py::hasattr(target, method) && !py::hasattr(target, "__fspath__");
}

// How a file object is named in messages: its name, else "<file>".
py::object NameOf(const py::object& file) {
  if (py::hasattr(file, "name")) return file.attr("name");
  return py::str("<file>");
}

int QualityOf(const py::object& quality) {
  if (quality.is_none()) return 0;
  if (!py::isinstance<py::int_>(quality) || py::isinstance<py::bool_>(quality)) {
    throw py::type_error("quality must be an int from 1 to 100 or None");
  }
  const long value = quality.cast<long>();
  if (value < 1 || value > 100) {
    throw py::value_error("quality must lie within 1 to 100, not " + std::to_string(value));
  }
  return static_cast<int>(value);
}

// text=: None, or a dict of str keys and values, each an entry in the
// dict's order. What a format cannot hold is refused when writing.
std::vector<ImageText> TextOf(const py::object& text) {
  std::vector<ImageText> entries;
  if (text.is_none()) return entries;
  if (!py::isinstance<py::dict>(text)) throw py::type_error("text must be a dict of str or None");
  for (const auto& item : text.cast<py::dict>()) {
    if (!py::isinstance<py::str>(item.first) || !py::isinstance<py::str>(item.second)) {
      throw py::type_error("text's keys and values must be str");
    }
    entries.push_back({item.first.cast<std::string>(), item.second.cast<std::string>()});
  }
  return entries;
}

// The format a format= word names, the raster's kind deciding "pnm".
FileFormat FormatOfWord(const std::string& word, FileFormat natural) {
  const std::optional<FileFormat> format = FormatForWord(word, natural);
  if (!format) {
    throw py::value_error("format '" + word + "' is not one of " + FormatWords());
  }
  return *format;
}

// A uint16 array's maximum value from write's and encode's `maxval`:
// None is 65535; ValueError outside 1..65535, or for a uint8 array.
int MaxValOf(const py::array& array, const py::object& maxval) {
  if (maxval.is_none()) return IsWide(array) ? 65535 : 255;
  const long long value = py::int_(maxval).cast<long long>();
  if (!IsWide(array)) {
    throw py::value_error("maxval applies to uint16 arrays; a uint8 one is written at 255");
  }
  if (value < 1 || value > 65535) {
    throw py::value_error("maxval must lie within 1 .. 65535, not " + std::to_string(value));
  }
  return static_cast<int>(value);
}

// ValueError, before any copy, for an image that read() would refuse for
// its size: a zero-stride view of a few bytes can stand for one of any size.
void RequireReadableSize(const py::array& array) {
  const long long height = array.shape(0), width = array.shape(1);
  const std::string size = std::to_string(width) + " x " + std::to_string(height);
  if (width > 0 && height > kMaxPixels / width) {
    throw py::value_error("an image of " + size + " pixels is over the limit of " +
                          std::to_string(kMaxPixels) + " pixels that read() takes");
  }
  if ((width == 0 || height == 0) && (width > kMaxEmptyRows || height > kMaxEmptyRows)) {
    throw py::value_error("an image of " + size +
                          " pixels has no pixels but more rows or columns than read() takes (" +
                          std::to_string(kMaxEmptyRows) + ")");
  }
}

// The largest sample of a 16-bit raster.
template <typename Image>
unsigned LargestSample(const Image& image, int channels) {
  const std::size_t count = static_cast<std::size_t>(image.width) * channels;
  unsigned largest = 0;
  for (int y = 0; y < image.height && count > 0; ++y) {
    largest = std::max<unsigned>(largest, *std::max_element(image.data[y], image.data[y] + count));
  }
  return largest;
}

// A uint16 image written without maxval= whose samples all fit in 12 bits
// most likely came from a 10- or 12-bit file (read() gives its samples as
// stored): at maxval 65535 it shows 16 or more times darker. A UserWarning
// says so before anything is written; maxval=65535 says it is meant.
template <typename Image>
void WarnOfShallowSamples(const Image& image, int channels) {
  unsigned largest;
  {
    py::gil_scoped_release unlocked;
    largest = LargestSample(image, channels);
  }
  if (largest == 0 || largest > 4095) return;
  const std::string warning =
      "every sample of the uint16 image is at most " + std::to_string(largest) +
      ": it is written with maxval 65535, so it shows darker than the file it came from; pass "
      "maxval=4095 for 12-bit samples (1023 for 10-bit), or maxval=65535 if 16 bits are meant";
  // Level 2: the caller of the package's wrapper (grayedge/_arguments.py).
  if (PyErr_WarnEx(PyExc_UserWarning, warning.c_str(), 2) != 0) throw py::error_already_set();
}

// Calls `use(image)` with the array's raster: its own rows where they can
// be read in place (the writers only read them), else a copy.
template <typename Image, typename Use>
Status WithRows(const py::array& array, Image (*copy)(const py::array&), Use use) {
  if (CanBorrowRows(array)) {
    BorrowedRaster<Image> rows(array);
    return use(rows.image);
  }
  Image image = copy(array);
  return use(image);
}

// The raster of an array (8 or 16 bits, gray or colour; 16-bit ones of
// maximum value `maxVal`, which `stated` says the caller gave), written
// through `write(image, natural)` without the interpreter lock.
template <typename Write>
Status WithRaster(const py::array& array, Write write, int maxVal, bool stated) {
  if (IsWide(array) && array.ndim() == 2) {
    return WithRows(array, Gray16FromArray, [&](GrayImage16& image) {
      image.maxVal = maxVal;
      if (!stated) WarnOfShallowSamples(image, 1);
      py::gil_scoped_release unlocked;
      return write(std::as_const(image), FileFormat::kPgm);
    });
  }
  if (IsWide(array)) {
    return WithRows(array, Rgb16FromArray, [&](RgbImage16& image) {
      image.maxVal = maxVal;
      if (!stated) WarnOfShallowSamples(image, 3);
      py::gil_scoped_release unlocked;
      return write(std::as_const(image), FileFormat::kPpm);
    });
  }
  if (array.ndim() == 2) {
    return WithRows(array, GrayFromArray, [&](const GrayImage& image) {
      py::gil_scoped_release unlocked;
      return write(image, FileFormat::kPgm);
    });
  }
  return WithRows(array, RgbFromArray, [&](const RgbImage& image) {
    py::gil_scoped_release unlocked;
    return write(image, FileFormat::kPpm);
  });
}

// The array a load decodes into: its memory is had when the loader knows
// the image's shape, without the interpreter lock, and becomes an array
// only once the file has loaded whole, so a rejected file leaves none.
class ArrayRows {
 public:
  RowsFor Target() {
    RowsFor into;
    into.user = this;
    into.rows = [](void* user, const RowShape& shape) {
      return static_cast<ArrayRows*>(user)->Rows(shape);
    };
    return into;
  }

  // With the lock, after the load: the array, (height, width) for gray,
  // (height, width, channels) otherwise.
  py::array Array() {
    std::vector<py::ssize_t> dimensions{shape_.height, shape_.width};
    if (shape_.channels > 1) dimensions.push_back(shape_.channels);
    const py::dtype dtype =
        shape_.bitDepth > 8 ? py::dtype::of<std::uint16_t>() : py::dtype::of<std::uint8_t>();
    if (!memory_) throw std::bad_alloc();
    return memory_->Array(dimensions, dtype);
  }

 private:
  void* const* Rows(const RowShape& shape) {
    const std::size_t rowBytes = static_cast<std::size_t>(shape.width) *
                                 static_cast<std::size_t>(shape.channels) * (shape.bitDepth / 8);
    try {
      memory_.reset();  // rows asked before are no longer used
      memory_ = std::make_unique<ArrayMemory>(rowBytes * static_cast<std::size_t>(shape.height));
      table_.assign(static_cast<std::size_t>(shape.height) + 1, nullptr);
    } catch (const std::bad_alloc&) {
      return nullptr;
    }
    auto* base = static_cast<unsigned char*>(memory_->data());
    if (!base) return nullptr;
    for (int y = 0; y < shape.height; ++y) table_[y] = base + rowBytes * static_cast<std::size_t>(y);
    shape_ = shape;
    return table_.data();
  }

  RowShape shape_;
  std::unique_ptr<ArrayMemory> memory_;
  std::vector<void*> table_;  // one more than the rows: never an empty table
};

// depth: None keeps a deeper file's 16 bits (a uint16 array), 8 scales;
// alpha: the alpha plane too; gray: colour to gray by these weights.
LoadOptions DepthOptions(const py::object& depth, bool alpha,
                         const std::optional<GrayWeights>& gray, bool orient) {
  if (!depth.is_none() && !(py::isinstance<py::int_>(depth) && depth.cast<long long>() == 8)) {
    throw py::value_error("depth must be None (the file's own) or 8, not " +
                          std::string(py::repr(depth)));
  }
  LoadOptions options;
  options.keepDepth = depth.is_none();
  options.keepAlpha = alpha;
  options.gray = gray.has_value();
  if (gray) options.grayWeights = *gray;
  options.orient = orient;
  return options;
}

// One file's bytes, held by `data` (a bytes object) while they decode.
// A UserWarning when the file's Exif block could not be read (the image is
// then as stored), as the programs warn.
void WarnOfExif(const ImageInfo& info, const py::object& name) {
  if (info.exifProblem.empty()) return;
  const std::string text = py::str(name).cast<std::string>() + ": its Exif block is ignored (" +
                           info.exifProblem + "): the image is read as stored";
  if (PyErr_WarnEx(PyExc_UserWarning, text.c_str(), 2) != 0) throw py::error_already_set();
}

py::array DecodeBytes(const py::object& data, const LoadOptions& options, const py::object& name) {
  char* buffer = nullptr;
  Py_ssize_t size = 0;
  if (PyBytes_AsStringAndSize(data.ptr(), &buffer, &size) != 0) throw py::error_already_set();
  ArrayRows rows;
  ImageInfo info;
  Status status;
  {
    py::gil_scoped_release unlocked;
    status = DecodeImageInto(buffer, static_cast<std::size_t>(size), rows.Target(), info, options);
  }
  RaiseIfFailed(status, name);
  WarnOfExif(info, name);
  return rows.Array();
}

py::bytes BytesOf(const std::vector<unsigned char>& bytes) {
  return py::bytes(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

// Hands every byte to the file object's write(), which may take fewer than
// it is given (a raw file, a pipe, a socket): the rest goes again until all
// are taken. OSError when a call takes none (0; None, as a full
// non-blocking pipe answers; a negative number) or claims more than it got.
void WriteAll(const py::object& file, const py::bytes& data) {
  const Py_ssize_t size = PyBytes_GET_SIZE(data.ptr());
  const py::object write = file.attr("write");
  const py::memoryview view(data);
  Py_ssize_t done = 0;
  while (done < size) {
    const py::object taken =
        write(done == 0 ? py::object(data) : view[py::slice(done, size, 1)]);
    const bool counted = py::isinstance<py::int_>(taken) && !py::isinstance<py::bool_>(taken);
    const long long count = counted ? taken.cast<long long>() : 0;
    if (counted && count > 0 && count <= size - done) {
      done += static_cast<Py_ssize_t>(count);
      continue;
    }
    const std::string message = "write() of the file object returned " +
                                std::string(py::repr(taken)) + " with " +
                                std::to_string(size - done) + " of " + std::to_string(size) +
                                " bytes left: " +
                                (count > 0 ? "more than it was given" : "it took none");
    PyErr_SetString(PyExc_OSError, message.c_str());
    throw py::error_already_set();
  }
}

}  // namespace

py::array DecodeBuffer(const py::object& data, const py::object& depth, bool alpha,
                       const std::optional<GrayWeights>& gray, bool orient) {
  const LoadOptions options = DepthOptions(depth, alpha, gray, orient);
  // bytes(12) would be twelve zero bytes: only objects that hold bytes.
  if (!PyObject_CheckBuffer(data.ptr())) {
    throw py::type_error("data must be bytes, bytearray, memoryview or another bytes-like "
                         "object, not " +
                         std::string(py::str(py::type::of(data).attr("__name__"))));
  }
  // bytearray, memoryview, a numpy array of bytes: copied once into bytes.
  const py::object bytes = py::isinstance<py::bytes>(data)
                               ? data
                               : py::module_::import("builtins").attr("bytes")(data);
  return DecodeBytes(bytes, options, py::str("<bytes>"));
}

py::bytes Encode(const py::handle& argument, const std::string& format,
                 const py::object& quality, const py::object& maxval, const py::object& text) {
  const py::array array = CheckedImageArray(argument, "image");
  RequireReadableSize(array);
  const int maxVal = MaxValOf(array, maxval);
  WriteOptions options;
  options.quality = QualityOf(quality);
  options.text = TextOf(text);
  std::vector<unsigned char> bytes;
  const Status status = WithRaster(array, [&](const auto& image, FileFormat natural) {
    return EncodeImage(image, FormatOfWord(format, natural), bytes, options);
  }, maxVal, !maxval.is_none());
  RaiseIfFailed(status, py::str("<bytes>"));
  return BytesOf(bytes);
}

py::array Read(const py::object& path, const py::object& depth, bool alpha,
               const std::optional<GrayWeights>& gray, bool orient) {
  const LoadOptions options = DepthOptions(depth, alpha, gray, orient);
  if (IsFileObject(path, "read")) {
    const py::object data = path.attr("read")();
    if (!py::isinstance<py::bytes>(data)) {
      throw py::type_error("read() of the file object gave no bytes: open it in binary mode");
    }
    return DecodeBytes(data, options, NameOf(path));
  }
  const std::string name = FileSystemName(path);
  ArrayRows rows;
  ImageInfo info;
  Status status;
  {
    py::gil_scoped_release unlocked;
    status = LoadImageInto(name.c_str(), rows.Target(), info, options);
  }
  RaiseIfFailed(status, path);
  WarnOfExif(info, path);
  return rows.Array();
}

void Write(const py::object& path, const py::handle& argument, const py::object& quality,
           const py::object& format, const py::object& maxval, const py::object& text) {
  const py::array array = CheckedImageArray(argument, "image");
  RequireReadableSize(array);
  const int maxVal = MaxValOf(array, maxval);
  WriteOptions options;
  options.quality = QualityOf(quality);
  options.text = TextOf(text);
  const std::optional<std::string> word =
      format.is_none() ? std::nullopt : std::optional<std::string>(format.cast<std::string>());
  if (IsFileObject(path, "write")) {
    // A file object: the format from format=, else from its name.
    std::string name;
    if (!word) {
      const py::object fileName = py::getattr(path, "name", py::none());
      if (!py::isinstance<py::str>(fileName) && !py::isinstance<py::bytes>(fileName)) {
        throw py::value_error("format= is needed for a file object without a name");
      }
      name = FileSystemName(fileName);
    }
    std::vector<unsigned char> bytes;
    const Status status = WithRaster(array, [&](const auto& image, FileFormat natural) {
      std::optional<FileFormat> chosen =
          word ? FormatForWord(*word, natural) : FormatForName(name, natural);
      if (!chosen) {
        return InvalidArgument(word ? "format '" + *word + "' is not one of " + FormatWords()
                                    : name + ": " + UnknownEndingReason(name, "format="));
      }
      return EncodeImage(image, *chosen, bytes, options);
    }, maxVal, !maxval.is_none());
    RaiseIfFailed(status, NameOf(path));
    WriteAll(path, BytesOf(bytes));
    return;
  }
  const std::string name = FileSystemName(path);
  const Status status = WithRaster(array, [&](const auto& image, FileFormat natural) {
    WriteOptions chosen = options;
    if (word) {
      chosen.format = FormatForWord(*word, natural);
      if (!chosen.format) {
        return InvalidArgument("format '" + *word + "' is not one of " + FormatWords());
      }
    } else if (!FormatForName(name, natural)) {
      return InvalidArgument(name + ": " + UnknownEndingReason(name, "format="));
    }
    return WriteImage(name.c_str(), image, chosen);
  }, maxVal, !maxval.is_none());
  RaiseIfFailed(status, path);
}

std::string FileSystemName(const py::object& path) {
  std::string name = py::module_::import("os").attr("fsencode")(path).cast<std::string>();
  if (name.find('\0') != std::string::npos) throw py::value_error("embedded null byte");
  return name;
}

ImageInfo HeaderOf(const py::object& path) {
  const std::string name = FileSystemName(path);
  ImageInfo info;
  Status status;
  {
    py::gil_scoped_release unlocked;
    status = ReadImageInfo(name.c_str(), info);
  }
  RaiseIfFailed(status, path);
  return info;
}

int Orientation(const py::object& path) { return HeaderOf(path).orientation; }

int RemoveStaleTemporaries(const py::object& directory, const py::iterable& names) {
  const std::string folder = FileSystemName(directory);
  std::set<std::string> outputs;
  for (const py::handle name : names) {
    outputs.insert(FileSystemName(py::reinterpret_borrow<py::object>(name)));
  }
  py::gil_scoped_release unlocked;
  return grayedge::RemoveStaleTemporaries(
      folder, [&outputs](const std::string& name) { return outputs.count(name) != 0; });
}

}  // namespace grayedge::python
