// The parallel layer without oneTBB, for platforms that lack it (WebAssembly):
// one process-wide pool of std::thread workers, one fewer than the cores, and
// the calling thread as the last worker of its own loops. A build without
// threads (WebAssembly without -pthread) has no workers: every loop runs on
// the calling thread. Loops started inside a worker's task run on that
// worker, so no task ever waits for the pool it runs on.

#if defined(__linux__) && !defined(__EMSCRIPTEN__)
#include <sched.h>
#endif

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "grayedge/parallel.h"

namespace grayedge {

namespace {

#if defined(__EMSCRIPTEN__) && !defined(__EMSCRIPTEN_PTHREADS__)
constexpr bool kThreads = false;
#else
constexpr bool kThreads = true;
#endif

// The limit of the enclosing WithThreads on this thread (0: none), and
// whether this thread is one of the pool's workers.
thread_local int currentLimit = 0;
thread_local bool insideWorker = false;

// The processors this process may run on: its affinity mask where the
// system has one (taskset, a container's CPU set), as oneTBB counts them,
// else every core.
int Cores() {
  if (!kThreads) return 1;
  static const int cores = [] {
#if defined(__linux__) && !defined(__EMSCRIPTEN__)
    cpu_set_t mask;
    if (sched_getaffinity(0, sizeof(mask), &mask) == 0) {
      const int n = CPU_COUNT(&mask);
      if (n > 0) return std::min(n, 1024);
    }
#endif
    const unsigned n = std::thread::hardware_concurrency();
    return n == 0 ? 1 : static_cast<int>(std::min(n, 1024u));
  }();
  return cores;
}

class Pool {
 public:
  static Pool& Instance() {
    static Pool* const pool = new Pool();  // never destroyed: workers outlive main
    return *pool;
  }

  // Queues a task for a worker; false when the pool has no worker.
  bool Post(std::function<void()> task) {
    if (!Start()) return false;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      tasks_.push_back(std::move(task));
    }
    ready_.notify_one();
    return true;
  }

 private:
  // Starts the workers once; a thread that cannot be made leaves the pool
  // with those that could.
  bool Start() {
    std::call_once(started_, [this] {
      for (int i = 1; i < Cores(); ++i) {
        try {
          std::thread(&Pool::Work, this).detach();
          ++workers_;
        } catch (const std::system_error&) {
          break;
        }
      }
    });
    return workers_ > 0;
  }

  void Work() {
    insideWorker = true;
    for (;;) {
      std::function<void()> task;
      {
        std::unique_lock<std::mutex> lock(mutex_);
        ready_.wait(lock, [this] { return !tasks_.empty(); });
        task = std::move(tasks_.front());
        tasks_.pop_front();
      }
      task();
    }
  }

  std::once_flag started_;
  int workers_ = 0;
  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<std::function<void()>> tasks_;
};

// The threads a loop started here may use.
int AvailableThreads() {
  if (insideWorker) return 1;
  return currentLimit > 0 ? std::min(currentLimit, Cores()) : Cores();
}

// One loop's chunks, taken in turn by the calling thread and the helpers;
// the first exception thrown by a chunk is passed on to the caller.
struct Loop {
  int begin, end, chunk;
  std::function<void(int, int)> range;
  std::atomic<int> next{0};
  int chunks = 0;
  std::mutex mutex;
  std::condition_variable finished;
  int done = 0;
  std::exception_ptr error;

  void RunChunks() {
    for (;;) {
      const int c = next.fetch_add(1);
      if (c >= chunks) return;
      const int first = begin + c * chunk;
      std::exception_ptr caught;
      try {
        range(first, std::min(end, first + chunk));
      } catch (...) {
        caught = std::current_exception();
      }
      std::lock_guard<std::mutex> lock(mutex);
      if (caught && !error) error = caught;
      if (++done == chunks) finished.notify_all();
    }
  }
};

}  // namespace

int ResolveThreads(int requested) {
  if (requested > 0) return requested;
  return AvailableThreads();
}

namespace detail {

void RunWithThreads(int threads, const std::function<void()>& work) {
  const int outer = currentLimit;
  if (threads > 0 && (outer == 0 || threads < outer)) currentLimit = threads;
  try {
    work();
  } catch (...) {
    currentLimit = outer;
    throw;
  }
  currentLimit = outer;
}

void RunParallelRanges(int begin, int end, const std::function<void(int, int)>& range) {
  const int threads = AvailableThreads();
  const long long count = static_cast<long long>(end) - begin;
  if (threads <= 1 || count <= 1) {
    range(begin, end);
    return;
  }
  // A few chunks a thread, so that uneven chunks even out.
  auto loop = std::make_shared<Loop>();
  const long long pieces = std::min<long long>(count, 4LL * threads);
  loop->begin = begin;
  loop->end = end;
  loop->chunk = static_cast<int>((count + pieces - 1) / pieces);
  loop->chunks = static_cast<int>((count + loop->chunk - 1) / loop->chunk);
  loop->range = range;
  const int helpers = std::min(threads, loop->chunks) - 1;
  for (int i = 0; i < helpers; ++i) {
    if (!Pool::Instance().Post([loop] { loop->RunChunks(); })) break;
  }
  loop->RunChunks();
  std::unique_lock<std::mutex> lock(loop->mutex);
  loop->finished.wait(lock, [&] { return loop->done == loop->chunks; });
  if (loop->error) std::rethrow_exception(loop->error);
}

}  // namespace detail

void RunAlongside(const std::function<void()>& work, const std::function<void()>& alongside) {
  struct Side {
    std::mutex mutex;
    std::condition_variable finished;
    bool done = false;
    std::exception_ptr error;
  };
  auto side = std::make_shared<Side>();
  const bool posted = AvailableThreads() > 1 && Pool::Instance().Post([side, &alongside] {
    try {
      alongside();
    } catch (...) {
      side->error = std::current_exception();
    }
    std::lock_guard<std::mutex> lock(side->mutex);
    side->done = true;
    side->finished.notify_all();
  });
  if (!posted) {
    work();
    alongside();
    return;
  }
  auto wait = [&] {
    std::unique_lock<std::mutex> lock(side->mutex);
    side->finished.wait(lock, [&] { return side->done; });
  };
  try {
    work();
  } catch (...) {
    wait();  // `alongside` may use what `work` held
    throw;
  }
  wait();
  if (side->error) std::rethrow_exception(side->error);
}

}  // namespace grayedge
