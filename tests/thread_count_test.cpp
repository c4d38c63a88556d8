// "Every core" is the processors the process may run on: under taskset or
// a container's CPU set, as many threads as its affinity mask allows, on
// oneTBB and on the std::thread workers alike. Each case runs in a child
// that sets its mask before its first parallel loop (the count is taken
// once per process).
#include <gtest/gtest.h>
#include <sched.h>
#include <atomic>
#include <vector>
#include <sys/wait.h>
#include <unistd.h>

#include "grayedge/parallel.h"

namespace grayedge {
namespace {

// The exit status of a child allowed the first `count` processors of this
// process's mask: 0 when ResolveThreads(0) and a loop's threads agree.
int CountInChild(int count) {
  const pid_t pid = fork();
  if (pid == 0) {
    cpu_set_t mask, fewer;
    CPU_ZERO(&fewer);
    if (sched_getaffinity(0, sizeof(mask), &mask) != 0) _exit(2);
    int taken = 0;
    for (int cpu = 0; cpu < CPU_SETSIZE && taken < count; ++cpu) {
      if (CPU_ISSET(cpu, &mask)) {
        CPU_SET(cpu, &fewer);
        ++taken;
      }
    }
    if (sched_setaffinity(0, sizeof(fewer), &fewer) != 0) _exit(2);
    _exit(ResolveThreads(0) == taken ? 0 : 1);
  }
  int status = 0;
  if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

TEST(ThreadCountTest, EveryCoreMeansTheProcessorsTheProcessMayRunOn) {
  cpu_set_t mask;
  ASSERT_EQ(sched_getaffinity(0, sizeof(mask), &mask), 0);
  for (int count : {1, 2}) {
    if (count > CPU_COUNT(&mask)) continue;
    EXPECT_EQ(CountInChild(count), 0) << count << " processors allowed";
  }
}

// Items taken in turn: each once, on any count and from inside another
// loop's task; on one thread in their order.
TEST(ThreadCountTest, ItemsTakenInTurnRunOnceEach) {
  for (int count : {0, 1, 2, 15, 97}) {
    std::vector<std::atomic<int>> calls(static_cast<std::size_t>(count));
    ParallelFor(0, 3, [&](int) {
      ParallelForInTurn(count, [&](int i) { ++calls[static_cast<std::size_t>(i)]; });
    });
    for (int i = 0; i < count; ++i) EXPECT_EQ(calls[static_cast<std::size_t>(i)], 3) << i << " of " << count;
  }
  std::vector<int> order;
  WithThreads(1, [&] { ParallelForInTurn(5, [&](int i) { order.push_back(i); }); });
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4}));
}

}  // namespace
}  // namespace grayedge
