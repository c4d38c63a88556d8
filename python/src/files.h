#pragma once

// read() and write(): image files to and from numpy arrays.

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

namespace grayedge::python {

namespace py = pybind11;

// depth: None keeps a deeper file's 16 bits (a uint16 array), 8 scales.
// alpha: the alpha channel as the last (opaque where the file has none).
py::array Read(const py::object& path, const py::object& depth, bool alpha);
void Write(const py::object& path, const py::handle& image);
// Removes from `directory` the temporary files that killed writers left of
// the outputs named in `names` (common/stale_temporaries.h); returns how many.
int RemoveStaleTemporaries(const py::object& directory, const py::iterable& names);

}  // namespace grayedge::python
