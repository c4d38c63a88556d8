#include "python/src/files.h"

#include <cctype>
#include <cstdio>
#include <string>

#include "python/src/arrays.h"
#include "common/output_file.h"
#include "python/src/errors.h"
#include "grayedge/image_loader.h"
#include "grayedge/image_writer.h"

namespace grayedge::python {

namespace {

// str, bytes or os.PathLike, as the file system takes it.
std::string FileSystemName(const py::object& path) {
  return py::module_::import("os").attr("fsencode")(path).cast<std::string>();
}

bool EndsWith(const std::string& name, const char* ending) {
  const std::string tail(ending);
  if (name.size() < tail.size()) return false;
  for (std::size_t i = 0; i < tail.size(); ++i) {
    const char c = name[name.size() - tail.size() + i];
    if (std::tolower(static_cast<unsigned char>(c)) != tail[i]) return false;
  }
  return true;
}

// By the name's ending (.png, .pgm, .ppm, any case); otherwise the array's own kind.
FileFormat FormatOf(const std::string& name, FileFormat natural) {
  if (EndsWith(name, ".pgm")) return FileFormat::kPgm;
  if (EndsWith(name, ".ppm")) return FileFormat::kPpm;
  return FormatForName(name, natural);
}

// Whole or not at all: an existing file stays as it was when writing fails.
template <typename Image>
Status WriteFile(const std::string& name, const Image& image, FileFormat format) {
  return WriteWholeFile(name.c_str(),
                        [&](std::FILE* stream) { return WriteImage(stream, image, format); });
}

}  // namespace

py::array Read(const py::object& path, const py::object& depth) {
  LoadOptions options;
  options.keepDepth = depth.is_none();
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
    status = WriteFile(name, image, FormatOf(name, FileFormat::kPgm));
  } else if (IsWide(array)) {
    const RgbImage16 image = Rgb16FromArray(array);
    py::gil_scoped_release unlocked;
    status = WriteFile(name, image, FormatOf(name, FileFormat::kPpm));
  } else if (array.ndim() == 2) {
    const GrayImage image = GrayFromArray(array);
    py::gil_scoped_release unlocked;
    status = WriteFile(name, image, FormatOf(name, FileFormat::kPgm));
  } else {
    const RgbImage image = RgbFromArray(array);
    py::gil_scoped_release unlocked;
    status = WriteFile(name, image, FormatOf(name, FileFormat::kPpm));
  }
  RaiseIfFailed(status, path);
}

}  // namespace grayedge::python
