#pragma once

// read() and write(): image files to and from numpy arrays; decode() and
// encode(): the same in memory.

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <optional>
#include <string>

#include "grayedge/gray_conversion.h"
#include "grayedge/image_loader.h"

namespace grayedge::python {

namespace py = pybind11;

// `path`: a name (str, bytes, os.PathLike) or a binary file object; depth:
// None keeps a deeper file's 16 bits (a uint16 array), 8 scales; alpha: the
// alpha channel as the last (opaque where the file has none); gray: when
// given, a colour file comes as gray by these weights, converted as it
// decodes (the colour image is never held whole); orient: turned as the
// file's Exif orientation says it is shown (false: as stored).
py::array Read(const py::object& path, const py::object& depth, bool alpha,
               const std::optional<GrayWeights>& gray, bool orient);
// maxval: a uint16 array's maximum value (1..65535, default 65535), as a
// file read at its depth gives it back. text: None or a dict of str, the
// entries of grayedge/image_text.h.
void Write(const py::object& path, const py::handle& image, const py::object& quality,
           const py::object& format, const py::object& maxval, const py::object& text);
// Any bytes-like object holding one file, read as Read reads a file.
py::array DecodeBuffer(const py::object& data, const py::object& depth, bool alpha,
                       const std::optional<GrayWeights>& gray, bool orient);
py::bytes Encode(const py::handle& image, const std::string& format, const py::object& quality,
                 const py::object& maxval, const py::object& text);
// str, bytes or os.PathLike, as the file system takes it; a name with a
// NUL byte in it is refused as open() refuses it (the system would cut it).
std::string FileSystemName(const py::object& path);
// The header of the file named `path`, read without the GIL; a failure
// raises as read() raises.
ImageInfo HeaderOf(const py::object& path);
// The orientation a file's image is turned by on reading (1: as stored).
int Orientation(const py::object& path);
// Removes from `directory` the temporary files that killed writers left of
// the outputs named in `names` (common/stale_temporaries.h); returns how many.
int RemoveStaleTemporaries(const py::object& directory, const py::iterable& names);

}  // namespace grayedge::python
