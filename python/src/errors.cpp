/*
 * Turns a failed Status into a thrown Python exception chosen by its code, and returns quietly
 * only for kOk. It creates Python objects, so the caller must hold the interpreter lock.
 */
#include "python/src/errors.h"

#include <string>

namespace grayedge::python {

void RaiseIfFailed(const Status& status, const py::handle& path) {
  switch (status.code) {
    case Status::Code::kOk:
      return;
    case Status::Code::kSystem: {
      // OSError(errno, strerror, filename) constructs the matching subclass.
      py::object error = py::reinterpret_borrow<py::object>(PyExc_OSError)(
          status.systemError, status.reason, path);
      // error_already_set picks up the pending Python error, so that is set first, with the built
      // object's own type: FileNotFoundError for ENOENT.
      PyErr_SetObject(reinterpret_cast<PyObject*>(Py_TYPE(error.ptr())), error.ptr());
      throw py::error_already_set();
    }
    case Status::Code::kRejected:
      throw py::value_error(std::string(py::str(path)) + ": " + status.reason);
    case Status::Code::kNoMemory:
      PyErr_SetString(PyExc_MemoryError, status.reason.c_str());
      throw py::error_already_set();
    case Status::Code::kInvalidArgument:
      throw py::value_error(status.reason);
    case Status::Code::kCancelled:  // a signal's handler stopped it, and raises its own
      PyErr_SetNone(PyExc_KeyboardInterrupt);
      throw py::error_already_set();
  }
  // Reached only by a code that matches no case, which still raises.
  throw py::value_error(status.reason);
}

}  // namespace grayedge::python
