#pragma once

// Long calls that Ctrl-C stops: the interpreter runs signal handlers only
// in its main thread and only between bytecodes, so a call that computes
// for seconds without the lock would take KeyboardInterrupt only at its end.

#include <pybind11/pybind11.h>

#include <atomic>
#include <functional>

#include "grayedge/status.h"

namespace grayedge::python {

namespace py = pybind11;

// Runs `work` (which touches no Python object) on a thread kept for the
// calling thread, while the calling thread, holding the lock only for the
// check, looks for a pending signal every few milliseconds. When a handler raises
// (KeyboardInterrupt for Ctrl-C), `cancel` is set, which `work` reads and
// stops at; once it has returned the handler's exception is raised here.
// Called with the lock held; `work`'s Status is returned otherwise.
Status RunInterruptibly(const std::function<Status()>& work, std::atomic<bool>& cancel);

}  // namespace grayedge::python
