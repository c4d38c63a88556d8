#include "cli/heap_pages.h"

#ifdef __linux__
#include <sys/mman.h>
#endif

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace grayedge::cli {

void AdviseHugePagesForThisThread(std::size_t bytes) {
#if defined(__GLIBC__) && defined(MADV_HUGEPAGE)
  // Blocks below the threshold from which malloc maps a block on its own
  // (32 MiB here) come from the heap's top one after another; freed, they
  // go back to the top, which stays, and the rows then come from there.
  constexpr std::size_t kBlock = std::size_t{24} << 20, kHuge = std::size_t{2} << 20;
  std::vector<void*> blocks;
  try {
    blocks.reserve(bytes / kBlock + 1);
  } catch (...) {
    return;
  }
  std::uintptr_t low = UINTPTR_MAX, high = 0;
  for (std::size_t taken = 0; taken < bytes; taken += kBlock) {
    void* block = std::malloc(kBlock);
    if (!block) break;
    blocks.push_back(block);
    const auto start = reinterpret_cast<std::uintptr_t>(block);
    low = std::min(low, start);
    high = std::max(high, start + kBlock);
  }
  // Between the blocks lies only other memory of the heap, which may as
  // well have huge pages.
  const std::uintptr_t first = (low + kHuge - 1) / kHuge * kHuge;
  const std::uintptr_t end = high / kHuge * kHuge;
  if (!blocks.empty() && end > first) {
    madvise(reinterpret_cast<void*>(first), end - first, MADV_HUGEPAGE);
  }
  for (void* block : blocks) std::free(block);
#else
  (void)bytes;
#endif
}

}  // namespace grayedge::cli
