#include "edges/working_plane.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "grayedge/parallel.h"

#ifdef __linux__
#include <sys/mman.h>
#endif

namespace grayedge {

namespace {
constexpr std::size_t kHugePage = std::size_t{2} << 20;
}

PlaneBlock::~PlaneBlock() { std::free(block_); }

void* PlaneBlock::Get(std::size_t bytes) {
  if (block_ && bytes <= bytes_) return block_;
  std::free(block_);
  block_ = nullptr;
  bytes_ = 0;
  touched_ = false;
  if (bytes >= 2 * kHugePage) {
    // Huge pages for the whole 2 MiB pieces; a tail past the last maps in
    // small pages, so no block takes more than it asks for.
    if (posix_memalign(&block_, kHugePage, bytes) != 0) block_ = nullptr;
#ifdef MADV_HUGEPAGE
    if (block_) madvise(block_, bytes / kHugePage * kHugePage, MADV_HUGEPAGE);
#endif
  } else {
    block_ = std::malloc(bytes ? bytes : 1);
  }
  if (block_) bytes_ = bytes;
  return block_;
}

void PlaneBlock::Touch() {
  if (!block_ || touched_) return;  // mapped once; later frames find it so
  touched_ = true;
  auto* bytes = static_cast<unsigned char*>(block_);
  const std::size_t size = bytes_;
  const int chunks = static_cast<int>((size + kHugePage - 1) / kHugePage);
  ParallelFor(0, chunks, [&](int c) {
    const std::size_t first = static_cast<std::size_t>(c) * kHugePage;
    std::memset(bytes + first, 0, std::min(kHugePage, size - first));
  });
}

}  // namespace grayedge
