#include "common/parallel.h"

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>
#include <tbb/task_arena.h>

namespace grayedge {

int ResolveThreads(int requested) {
  if (requested > 0) return requested;
  const int available = tbb::this_task_arena::max_concurrency();
  return available > 0 ? available : 1;
}

namespace detail {

void RunWithThreads(int threads, const std::function<void()>& work) {
  // No limit, or one the current arena already meets: no arena of its own.
  if (threads <= 0 || threads >= tbb::this_task_arena::max_concurrency()) {
    work();
    return;
  }
  tbb::task_arena arena(threads);
  arena.execute(work);
}

void RunParallelRanges(int begin, int end, const std::function<void(int, int)>& range) {
  tbb::parallel_for(tbb::blocked_range<int>(begin, end, 1),
                    [&range](const tbb::blocked_range<int>& r) { range(r.begin(), r.end()); });
}

}  // namespace detail

}  // namespace grayedge
