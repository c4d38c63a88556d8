#pragma once

// Library failures as the Python exceptions a caller expects.

#include <pybind11/pybind11.h>

#include "grayedge/status.h"

namespace grayedge::python {

namespace py = pybind11;

// Raises (throws py::error_already_set) for a failed status; returns for
// success. kSystem becomes OSError with the errno value, so that Python
// picks FileNotFoundError, PermissionError and so on, with `path` as its
// filename; kRejected becomes ValueError "PATH: reason"; kNoMemory
// MemoryError; kInvalidArgument ValueError; kCancelled KeyboardInterrupt.
void RaiseIfFailed(const Status& status, const py::handle& path);

}  // namespace grayedge::python
