#include "python/src/files.h"

#include <algorithm>
#include <cstdio>
#include <set>
#include <string>

#include "common/stale_temporaries.h"
#include "grayedge/image_loader.h"
#include "grayedge/image_writer.h"
#include "python/src/arrays.h"
#include "python/src/errors.h"

namespace grayedge::python {

namespace {

// str, bytes or os.PathLike, as the file system takes it; a name with a
// NUL byte in it is refused as open() refuses it (the system would cut it).
std::string FileSystemName(const py::object& path) {
  std::string name = py::module_::import("os").attr("fsencode")(path).cast<std::string>();
  if (name.find('\0') != std::string::npos) throw py::value_error("embedded null byte");
  return name;
}

// A new (height, width, channels + 1) array: the raster's samples, then
// the alpha plane's, or `opaque` where there is none.
template <typename Sample, typename Image, typename Alpha>
py::array WithAlpha(const Image& image, const Alpha& alpha, int channels, Sample opaque) {
  const py::ssize_t height = std::max(image.height, 0), width = std::max(image.width, 0);
  py::array_t<Sample> array({height, width, static_cast<py::ssize_t>(channels + 1)});
  Sample* out = array.mutable_data();
  for (py::ssize_t y = 0; y < height; ++y) {
    for (py::ssize_t x = 0; x < width; ++x) {
      for (int c = 0; c < channels; ++c) *out++ = image.data[y][x * channels + c];
      *out++ = alpha.data ? alpha.data[y][x] : opaque;
    }
  }
  return array;
}

}  // namespace

py::array Read(const py::object& path, const py::object& depth, bool alpha) {
  LoadOptions options;
  options.keepDepth = depth.is_none();
  options.keepAlpha = alpha;
  if (!depth.is_none() && !(py::isinstance<py::int_>(depth) && depth.cast<long long>() == 8)) {
    throw py::value_error("depth must be None (the file's own) or 8, not " +
                          std::string(py::repr(depth)));
  }
  const std::string name = FileSystemName(path);
  LoadedImage image;
  Status status;
  {
    py::gil_scoped_release unlocked;
    status = LoadImage(name.c_str(), image, options);
  }
  RaiseIfFailed(status, path);
  if (alpha && image.deep) {
    return image.colour ? WithAlpha<std::uint16_t>(image.rgb16, image.alpha16, 3, 65535)
                        : WithAlpha<std::uint16_t>(image.gray16, image.alpha16, 1, 65535);
  }
  if (alpha) {
    return image.colour ? WithAlpha<std::uint8_t>(image.rgb, image.alpha, 3, 255)
                        : WithAlpha<std::uint8_t>(image.gray, image.alpha, 1, 255);
  }
  if (image.deep) return image.colour ? ArrayFromRgb16(image.rgb16) : ArrayFromGray16(image.gray16);
  if (image.colour) return ArrayFromRgb(image.rgb);
  return ArrayFromGray(image.gray);
}

void Write(const py::object& path, const py::handle& argument) {
  const py::array array = CheckedImageArray(argument, "image");
  const std::string name = FileSystemName(path);
  Status status;
  if (IsWide(array) && array.ndim() == 2) {
    const GrayImage16 image = Gray16FromArray(array);
    py::gil_scoped_release unlocked;
    status = WriteImage(name.c_str(), image);
  } else if (IsWide(array)) {
    const RgbImage16 image = Rgb16FromArray(array);
    py::gil_scoped_release unlocked;
    status = WriteImage(name.c_str(), image);
  } else if (array.ndim() == 2) {
    const GrayImage image = GrayFromArray(array);
    py::gil_scoped_release unlocked;
    status = WriteImage(name.c_str(), image);
  } else {
    const RgbImage image = RgbFromArray(array);
    py::gil_scoped_release unlocked;
    status = WriteImage(name.c_str(), image);
  }
  RaiseIfFailed(status, path);
}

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
