#include "python/src/interruptible.h"

#include <chrono>
#include <future>
#include <optional>

namespace grayedge::python {

namespace {

// How often the waiting thread looks for a signal: short next to the
// reaction a person at the keyboard notices, long next to a check.
constexpr std::chrono::milliseconds kSignalCheck{5};

}  // namespace

Status RunInterruptibly(const std::function<Status()>& work, std::atomic<bool>& cancel) {
  std::optional<py::error_already_set> raised;
  std::future<Status> result;
  {
    py::gil_scoped_release unlocked;
    result = std::async(std::launch::async, work);
    while (result.wait_for(kSignalCheck) != std::future_status::ready) {
      if (raised) continue;
      py::gil_scoped_acquire locked;
      if (PyErr_CheckSignals() != 0) {
        raised.emplace();  // takes the handler's exception out of the thread's state
        cancel = true;
      }
    }
  }
  const Status status = result.get();
  if (raised) throw *raised;
  return status;
}

}  // namespace grayedge::python
