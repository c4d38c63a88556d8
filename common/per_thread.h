#pragma once

// PerThread<T>: one T for each thread that asks, made on its first local()
// call and kept until the PerThread is destroyed; for scratch space that
// the tasks of a parallel loop reuse.

#ifdef GRAYEDGE_PARALLEL_TBB

#include <tbb/enumerable_thread_specific.h>

namespace grayedge {
template <typename T>
using PerThread = tbb::enumerable_thread_specific<T>;
}  // namespace grayedge

#else

#include <map>
#include <memory>
#include <mutex>
#include <thread>

namespace grayedge {

template <typename T>
class PerThread {
 public:
  T& local() {
    std::lock_guard<std::mutex> lock(mutex_);
    std::unique_ptr<T>& slot = slots_[std::this_thread::get_id()];
    if (!slot) slot = std::make_unique<T>();
    return *slot;
  }

 private:
  std::mutex mutex_;
  std::map<std::thread::id, std::unique_ptr<T>> slots_;
};

}  // namespace grayedge

#endif
