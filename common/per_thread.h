#pragma once

// PerThread<T>: one T for each thread that asks, made on its first local()
// call and kept until the PerThread is destroyed; for scratch space and
// partial results of the tasks of a parallel loop, which iterating visits.

#ifdef GRAYEDGE_PARALLEL_TBB

#include <tbb/enumerable_thread_specific.h>

namespace grayedge {
template <typename T>
using PerThread = tbb::enumerable_thread_specific<T>;
}  // namespace grayedge

#else

#include <atomic>
#include <cstdint>
#include <list>
#include <map>
#include <mutex>
#include <thread>

namespace grayedge {

template <typename T>
class PerThread {
 public:
  PerThread() : serial_(NextSerial()) {}
  PerThread(const PerThread&) = delete;
  PerThread& operator=(const PerThread&) = delete;

  // This thread's copy. Loops call it per item, so the thread remembers the
  // copy it had last; the serial tells a PerThread apart from an earlier
  // one at the same address.
  T& local() {
    thread_local std::uint64_t cachedSerial = 0;
    thread_local T* cached = nullptr;
    if (cachedSerial == serial_) return *cached;
    std::lock_guard<std::mutex> lock(mutex_);
    T*& slot = byThread_[std::this_thread::get_id()];
    if (!slot) slot = &copies_.emplace_back();
    cachedSerial = serial_;
    cached = slot;
    return *slot;
  }

  // Every thread's copy, once the loops that filled them have returned.
  typename std::list<T>::iterator begin() { return copies_.begin(); }
  typename std::list<T>::iterator end() { return copies_.end(); }

 private:
  static std::uint64_t NextSerial() {
    static std::atomic<std::uint64_t> next{1};
    return next.fetch_add(1);
  }

  const std::uint64_t serial_;
  std::mutex mutex_;
  std::list<T> copies_;
  std::map<std::thread::id, T*> byThread_;
};

}  // namespace grayedge

#endif
