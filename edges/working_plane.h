#pragma once

#include <cstddef>
#include <cstdint>

#include "grayedge/canny_workspace.h"

namespace grayedge {

// A block of memory for one of the detector's planes, kept for reuse. Large
// blocks are asked for in huge pages where the system offers them, which
// saves most of the page faults of a fresh plane.
class PlaneBlock {
 public:
  PlaneBlock() = default;
  ~PlaneBlock();
  PlaneBlock(const PlaneBlock&) = delete;
  PlaneBlock& operator=(const PlaneBlock&) = delete;

  // At least `bytes` bytes, contents unset: the block held when it is large
  // enough, else a new one. Null when memory cannot be had (the old block
  // is then freed).
  void* Get(std::size_t bytes);
  // Writes every page of the block, in parallel, so that later passes find
  // its memory mapped; once for each block got.
  void Touch();

 private:
  void* block_ = nullptr;
  std::size_t bytes_ = 0;
  bool touched_ = false;
};

// A working plane over a PlaneBlock: `height` rows `stride` values apart,
// with `kGuard` zeros before and after, so that row loops may read one
// value beyond either end.
template <typename T>
class Plane {
 public:
  static constexpr std::size_t kGuard = 64;
  // The block size for `height` rows; 0 when it would not fit in memory.
  static std::size_t Bytes(int height, std::size_t stride) {
    const std::size_t limit = SIZE_MAX / sizeof(T) - 2 * kGuard;
    if (height < 0 || (stride && static_cast<std::size_t>(height) > limit / stride)) return 0;
    return (static_cast<std::size_t>(height) * stride + 2 * kGuard) * sizeof(T);
  }

  // False when memory cannot be had or the plane would not fit in memory.
  bool Allocate(PlaneBlock& block, int height, std::size_t stride) {
    const std::size_t bytes = Bytes(height, stride);
    void* memory = bytes ? block.Get(bytes) : nullptr;
    if (!memory) return false;
    stride_ = stride;
    values_ = static_cast<T*>(memory);
    const std::size_t count = bytes / sizeof(T);
    for (std::size_t i = 0; i < kGuard; ++i) values_[i] = values_[count - 1 - i] = T();
    rows_ = nullptr;
    return true;
  }
  // Rows of the caller's instead of a block (each of the image's width, no
  // guard): the codes in the frame's own rows (DetectOnBands). The caller
  // may change where a row points while no one reads that row.
  void Over(T* const* rows) { rows_ = rows; }
  T* Row(int y) {
    return rows_ ? rows_[y] : values_ + kGuard + static_cast<std::size_t>(y) * stride_;
  }

 private:
  T* const* rows_ = nullptr;
  T* values_ = nullptr;
  std::size_t stride_ = 0;
};

// Rows of every plane are padded to a whole number of `strip` pixels.
inline std::size_t PlaneStride(int width, std::size_t strip) {
  return (static_cast<std::size_t>(width) + strip - 1) / strip * strip;
}

// The blocks a workspace keeps: magnitudes, direction classes that become
// hysteresis codes, and the certified path's largest squares of each row's
// blocks.
struct CannyWorkspace::Planes {
  PlaneBlock magnitude;
  PlaneBlock codes;
  PlaneBlock squares;
};

}  // namespace grayedge
