#include "python/src/kept_blocks.h"

#include <sys/mman.h>

#include <cstddef>
#include <cstdlib>
#include <mutex>
#include <new>
#include <vector>

namespace grayedge::python {

struct KeptBlock {
  void* data;
  std::size_t bytes;  // a multiple of kHugePage; 0 for a block from the heap
};

namespace {

// Below this numpy's own allocation does as well: glibc keeps such blocks
// in its heap from call to call.
constexpr std::size_t kSmallest = std::size_t{1} << 20;
// Blocks kept while no array holds them: a loop's last result dies just
// after its next is made, so two serve a loop over frames of one size (or
// two loops), and an 8K map keeps 66 MB at most.
constexpr std::size_t kKept = 2;
// Huge pages: a 4K map is then 4 faults rather than 2000 on its first use.
constexpr std::size_t kHugePage = std::size_t{2} << 20;

std::mutex keptMutex;
std::vector<KeptBlock> kept;  // oldest first

void Unmap(const KeptBlock& block) { munmap(block.data, block.bytes); }

// A block of at least `bytes`, kept or new; data null when memory cannot be had.
KeptBlock Take(std::size_t bytes) {
  const std::size_t rounded = (bytes + kHugePage - 1) / kHugePage * kHugePage;
  {
    std::lock_guard<std::mutex> lock(keptMutex);
    for (auto it = kept.begin(); it != kept.end(); ++it) {
      if (it->bytes == rounded) {
        const KeptBlock block = *it;
        kept.erase(it);
        return block;
      }
    }
  }
  // Mapped one huge page wider and trimmed, so that it starts on one.
  const std::size_t mapped = rounded + kHugePage;
  void* raw = mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (raw == MAP_FAILED) return {nullptr, 0};
  const auto start = reinterpret_cast<std::uintptr_t>(raw);
  const std::uintptr_t aligned = (start + kHugePage - 1) / kHugePage * kHugePage;
  if (aligned > start) munmap(raw, aligned - start);
  const std::uintptr_t tail = aligned + rounded;
  if (start + mapped > tail) munmap(reinterpret_cast<void*>(tail), start + mapped - tail);
  void* data = reinterpret_cast<void*>(aligned);
  madvise(data, rounded, MADV_HUGEPAGE);  // a hint: without it the pages are small
  return {data, rounded};
}

// Called when the array's last reference goes, with the GIL held, or
// when memory taken for an array that was not made is given back.
void Give(void* pointer) {
  KeptBlock* block = static_cast<KeptBlock*>(pointer);
  if (block->bytes == 0) {
    std::free(block->data);
    delete block;
    return;
  }
  {
    std::lock_guard<std::mutex> lock(keptMutex);
    try {
      kept.push_back(*block);
    } catch (const std::bad_alloc&) {  // not kept, then: a destructor must not throw
      Unmap(*block);
      delete block;
      return;
    }
    if (kept.size() > kKept) {
      Unmap(kept.front());
      kept.erase(kept.begin());
    }
  }
  delete block;
}

}  // namespace

py::array_t<std::uint8_t> NewKeptArray(py::ssize_t height, py::ssize_t width) {
  const std::size_t bytes = static_cast<std::size_t>(height) * static_cast<std::size_t>(width);
  if (bytes < kSmallest) return py::array_t<std::uint8_t>({height, width});
  auto* block = new KeptBlock(Take(bytes));
  if (block->data == nullptr) {
    delete block;
    throw std::bad_alloc();
  }
  py::capsule owner(block, &Give);
  return py::array_t<std::uint8_t>({height, width}, static_cast<std::uint8_t*>(block->data),
                                   owner);
}

ArrayMemory::ArrayMemory(std::size_t bytes) : block_(new KeptBlock{nullptr, 0}) {
  if (bytes >= kSmallest) {
    *block_ = Take(bytes);
  } else {
    block_->data = std::malloc(bytes ? bytes : 1);
  }
}

ArrayMemory::~ArrayMemory() {
  if (!block_) return;
  if (block_->data) {
    Give(block_);
  } else {
    delete block_;
  }
}

void* ArrayMemory::data() const { return block_ ? block_->data : nullptr; }

py::array ArrayMemory::Array(const std::vector<py::ssize_t>& shape, const py::dtype& dtype) {
  if (!data()) throw std::bad_alloc();
  py::capsule owner(block_, &Give);
  void* samples = block_->data;
  block_ = nullptr;
  return py::array(dtype, shape, samples, owner);
}

}  // namespace grayedge::python
