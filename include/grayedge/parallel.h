#pragma once

// How many threads a call may use, and running work within that limit.
//
// The loops run on oneTBB's one process-wide pool of workers. A limit is a
// task arena of that many slots on the same pool, so detectors started
// from many threads, or from inside another ParallelFor, share the workers
// and never make more threads than cores.
//
// Where oneTBB is missing (WebAssembly; -DGRAYEDGE_PARALLEL=threads), the
// same calls run on a pool of std::thread workers, and loops started inside
// a task run on its thread; without threads, on the calling thread.

#include <algorithm>
#include <atomic>
#include <functional>
#include <utility>

namespace grayedge {

// The number of threads `requested` stands for: N is N; 0 is every core the
// calling context allows (all of them, or the limit of an enclosing
// WithThreads).
int ResolveThreads(int requested);

namespace detail {
void RunWithThreads(int threads, const std::function<void()>& work);
void RunParallelRanges(int begin, int end, const std::function<void(int, int)>& range);
}  // namespace detail

// Runs `alongside` on the pool while the calling thread runs `work` (one
// after the other when the thread limit leaves no thread free); returns
// when both have returned.
void RunAlongside(const std::function<void()>& work, const std::function<void()>& alongside);

// Runs `work` on the calling thread so that the parallel loops inside it use
// at most `threads` threads (0: no limit beyond the current one).
template <typename Work>
void WithThreads(int threads, Work&& work) {
  detail::RunWithThreads(threads, std::function<void()>(std::forward<Work>(work)));
}

// Calls body(i) for every i in begin .. end - 1, in parallel within the
// current thread limit, each i once, in no particular order. Returns when
// all calls have returned.
template <typename Body>
void ParallelFor(int begin, int end, Body&& body) {
  if (end <= begin) return;
  if (end - begin == 1) {
    body(begin);
    return;
  }
  detail::RunParallelRanges(begin, end, [&body](int first, int last) {
    for (int i = first; i < last; ++i) body(i);
  });
}

// Calls body(i) for every i in 0 .. count - 1 as ParallelFor does, but the
// threads take the items one at a time in increasing order of i, as each
// finishes the last: for items of uneven cost listed largest first, so that
// the last to finish are short and the threads end together.
template <typename Body>
void ParallelForInTurn(int count, Body&& body) {
  const int threads = std::min(count, ResolveThreads(0));
  if (threads <= 1) {
    for (int i = 0; i < count; ++i) body(i);
    return;
  }
  std::atomic<int> next{0};
  ParallelFor(0, threads, [&](int) {
    for (int i = next.fetch_add(1, std::memory_order_relaxed); i < count;
         i = next.fetch_add(1, std::memory_order_relaxed)) {
      body(i);
    }
  });
}

}  // namespace grayedge
