#include "image/row_block.h"

#include <cstdint>
#include <mutex>
#include <new>
#include <unordered_map>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace grayedge {

namespace {

constexpr std::size_t kHugePage = std::size_t{2} << 20;
constexpr std::size_t kRowAlignment = 64;
#if defined(__linux__) && defined(MADV_HUGEPAGE)
constexpr bool kHugePages = true;
#else
constexpr bool kHugePages = false;  // nothing to align a block for
#endif

std::size_t RoundUp(std::size_t n, std::size_t to) { return (n + to - 1) / to * to; }

struct Block {
  void* memory = nullptr;
  std::size_t bytes = 0;
  std::size_t alignment = 0;
};

// The live blocks by their table, and the one kept for reuse. Never
// destroyed: rasters in static storage may be freed after it would be.
struct Blocks {
  std::mutex mutex;
  std::unordered_map<const void*, Block> live;
  Block kept;
};

Blocks& TheBlocks() {
  static Blocks* blocks = new Blocks;
  return *blocks;
}

void Release(const Block& block) {
  if (block.memory) ::operator delete(block.memory, std::align_val_t(block.alignment));
}

// A block of at least `bytes`: the kept one when it holds them without
// wasting more than as much again, else a new one (the kept one freed
// first, so that it never adds to a peak).
Block Obtain(Blocks& blocks, std::size_t bytes) {
  Block block;
  {
    std::lock_guard<std::mutex> lock(blocks.mutex);
    block = blocks.kept;
    blocks.kept = Block();
  }
  if (block.memory && block.bytes >= bytes && block.bytes / 2 <= bytes) return block;
  Release(block);
  // Huge pages need an aligned start; a small block is not worth one. A
  // block a little short of a whole number of them (a 4K map is 8.3 MB)
  // is made up to it, or its tail would take a fault a 4 KiB page.
  block.alignment = kHugePages && bytes >= kHugePage ? kHugePage : kRowAlignment;
  if (block.alignment == kHugePage && RoundUp(bytes, kHugePage) - bytes <= bytes / 8) {
    bytes = RoundUp(bytes, kHugePage);
  }
  block.bytes = bytes;
  block.memory = ::operator new(bytes, std::align_val_t(block.alignment), std::nothrow);
  if (!block.memory) return Block();
#if defined(__linux__) && defined(MADV_HUGEPAGE)
  // Advice only: without huge pages the block is mapped page by page.
  if (block.alignment == kHugePage) {
    madvise(block.memory, bytes / kHugePage * kHugePage, MADV_HUGEPAGE);
  }
#endif
  return block;
}

}  // namespace

unsigned char** AllocateRowsInBlock(int height, std::size_t rowBytes) {
  if (height < 0) return nullptr;
  const std::size_t rows = static_cast<std::size_t>(height);
  const std::size_t stride = RoundUp(rowBytes ? rowBytes : 1, kRowAlignment);
  const std::size_t tableBytes = RoundUp((rows ? rows : 1) * sizeof(unsigned char*), kRowAlignment);
  if (rows && stride > (SIZE_MAX - tableBytes) / rows) return nullptr;
  Blocks& blocks = TheBlocks();
  const Block block = Obtain(blocks, tableBytes + rows * stride);
  if (!block.memory) return nullptr;
  auto** table = static_cast<unsigned char**>(block.memory);
  unsigned char* first = static_cast<unsigned char*>(block.memory) + tableBytes;
  for (std::size_t y = 0; y < rows; ++y) table[y] = first + y * stride;
  try {
    std::lock_guard<std::mutex> lock(blocks.mutex);
    blocks.live.emplace(table, block);
  } catch (const std::bad_alloc&) {
    Release(block);
    return nullptr;
  }
  return table;
}

bool FreeRowsInBlock(const void* table) {
  Blocks& blocks = TheBlocks();
  Block older;
  {
    std::lock_guard<std::mutex> lock(blocks.mutex);
    const auto it = blocks.live.find(table);
    if (it == blocks.live.end()) return false;
    older = blocks.kept;
    blocks.kept = it->second;
    blocks.live.erase(it);
  }
  Release(older);
  return true;
}

void ReleaseKeptRowBlock() {
  Blocks& blocks = TheBlocks();
  Block kept;
  {
    std::lock_guard<std::mutex> lock(blocks.mutex);
    kept = blocks.kept;
    blocks.kept = Block();
  }
  Release(kept);
}

}  // namespace grayedge
