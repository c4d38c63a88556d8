#include "grayedge/parallel.h"

#include <sys/resource.h>

#include <algorithm>
#include <memory>
#include <mutex>

#include <tbb/blocked_range.h>
#include <tbb/global_control.h>
#include <tbb/parallel_for.h>
#include <tbb/task_group.h>
#include <tbb/task_arena.h>

namespace grayedge {

namespace {

// Address space a worker thread takes beyond the work itself: its stack and
// the C library's reservation for its own heap arena.
constexpr rlim_t kAddressSpacePerThread = rlim_t{128} << 20;

// Under an address-space limit (ulimit -v), a pool worker that cannot get
// its stack ends the whole process from inside oneTBB, where no caller can
// catch it. So the pool is capped to the threads the limit has room for,
// once, before the first parallel loop; without a limit nothing changes.
// When there is room for no worker at all, oneTBB is left out: it may still
// start a thread of its own, so every loop runs on the calling thread.
// Returns whether that is so.
bool FitPoolToAddressSpace() {
  static std::once_flag once;
  static std::unique_ptr<tbb::global_control> cap;
  static bool callingThreadOnly = false;
  std::call_once(once, [] {
    struct rlimit limit;
    if (getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return;
    const rlim_t room = limit.rlim_cur / kAddressSpacePerThread;
    if (room < 2) {
      callingThreadOnly = true;
      return;
    }
    const int threads = static_cast<int>(std::min<rlim_t>(room, 1024));
    if (threads < tbb::this_task_arena::max_concurrency()) {
      cap = std::make_unique<tbb::global_control>(tbb::global_control::max_allowed_parallelism,
                                                  threads);
    }
  });
  return callingThreadOnly;
}

}  // namespace

int ResolveThreads(int requested) {
  if (FitPoolToAddressSpace()) return 1;
  if (requested > 0) return requested;
  const int available = tbb::this_task_arena::max_concurrency();
  return available > 0 ? available : 1;
}

namespace detail {

void RunWithThreads(int threads, const std::function<void()>& work) {
  // No limit, or one the current arena already meets: no arena of its own.
  if (FitPoolToAddressSpace() || threads <= 0 ||
      threads >= tbb::this_task_arena::max_concurrency()) {
    work();
    return;
  }
  tbb::task_arena arena(threads);
  arena.execute(work);
}

void RunParallelRanges(int begin, int end, const std::function<void(int, int)>& range) {
  if (FitPoolToAddressSpace()) {
    range(begin, end);
    return;
  }
  tbb::parallel_for(tbb::blocked_range<int>(begin, end, 1),
                    [&range](const tbb::blocked_range<int>& r) { range(r.begin(), r.end()); });
}

}  // namespace detail

void RunAlongside(const std::function<void()>& work, const std::function<void()>& alongside) {
  if (FitPoolToAddressSpace()) {
    work();
    alongside();
    return;
  }
  tbb::task_group group;
  group.run(alongside);
  try {
    work();
  } catch (...) {
    group.wait();  // `alongside` may use what `work` held
    throw;
  }
  group.wait();
}

}  // namespace grayedge
