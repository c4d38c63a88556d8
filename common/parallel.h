#pragma once

// How many threads a call may use, and running work within that limit.
// (Placeholder: serial; filled in with the threaded engine.)

namespace grayedge {

// The number of threads `requested` stands for: 0 is every core, N is N.
int ResolveThreads(int requested);

// Runs `work` so that the parallel loops inside it use at most `threads`
// threads (0: every core). Nested calls share one pool, so work started
// from many threads never makes more threads than cores.
template <typename Work>
void WithThreads(int threads, Work&& work) {
  (void)threads;
  work();
}

// Calls body(i) for every i in begin .. end - 1, in parallel within the
// current thread limit, each i once, in no particular order.
template <typename Body>
void ParallelFor(int begin, int end, Body&& body) {
  for (int i = begin; i < end; ++i) body(i);
}

}  // namespace grayedge
