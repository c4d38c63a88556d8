#include "python/src/interruptible.h"

#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

namespace grayedge::python {

namespace {

// How often the waiting thread looks for a signal: short next to the
// reaction a person at the keyboard notices, long next to a check.
constexpr std::chrono::milliseconds kSignalCheck{5};

// A thread that runs the long calls of the Python thread that owns it, one
// at a time, kept for its next call: a new thread for each would cost as
// much as a detection of a megapixel on every core (the thread pool makes
// its state anew for each new thread that calls it).
class Worker {
 public:
  Worker() : thread_([this] { Loop(); }) {}
  ~Worker() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stop_ = true;
    }
    wake_.notify_one();
    thread_.join();
  }
  Worker(const Worker&) = delete;
  Worker& operator=(const Worker&) = delete;

  std::future<Status> Run(const std::function<Status()>& work) {
    std::packaged_task<Status()> task(work);
    std::future<Status> result = task.get_future();
    {
      std::lock_guard<std::mutex> lock(mutex_);
      task_ = std::move(task);
    }
    wake_.notify_one();
    return result;
  }

 private:
  void Loop() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      wake_.wait(lock, [this] { return stop_ || task_.valid(); });
      if (stop_) return;
      std::packaged_task<Status()> task = std::move(task_);
      lock.unlock();
      task();
      lock.lock();
    }
  }

  std::mutex mutex_;
  std::condition_variable wake_;
  std::packaged_task<Status()> task_;
  bool stop_ = false;
  std::thread thread_;  // last: starts once the rest is made
};

// The calling thread's worker. A child of fork() holds a copy without its
// thread: that one is left as it is (it cannot be joined) for a new one.
Worker& WorkerOfThisThread() {
  thread_local std::unique_ptr<Worker> worker;
  thread_local pid_t owner = 0;
  if (worker && owner != getpid()) (void)worker.release();
  if (!worker) {
    worker = std::make_unique<Worker>();
    owner = getpid();
  }
  return *worker;
}

}  // namespace

Status RunInterruptibly(const std::function<Status()>& work, std::atomic<bool>& cancel) {
  Worker& worker = WorkerOfThisThread();
  std::optional<py::error_already_set> raised;
  std::future<Status> result;
  {
    py::gil_scoped_release unlocked;
    result = worker.Run(work);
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
