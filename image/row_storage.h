#pragma once

#include <cstddef>
#include <cstring>
#include <new>

#include "image/row_block.h"

namespace grayedge {

// A raster's storage: a table of `height` row pointers, each row a block of
// its own from the global allocator, or table and rows in one block
// (image/row_block.h).

// Allocates the table and `height` rows of `rowLength` samples, contents
// unset. Returns null, with nothing left allocated, when memory runs out.
template <typename T>
T** AllocateRowsOf(int height, std::size_t rowLength);

// Frees rows 0 .. height-1, then the table, or the block holding both. A
// null table is ignored.
template <typename T>
void FreeRowsOf(T** rows, int height) {
  if (!rows || FreeRowsInBlock(rows)) return;
  for (int i = 0; i < height; ++i) delete[] rows[i];
  delete[] rows;
}

template <typename T>
T** AllocateRowsOf(int height, std::size_t rowLength) {
  if (height < 0) return nullptr;
  T** rows = new (std::nothrow) T*[static_cast<std::size_t>(height)];
  if (!rows) return nullptr;
  for (int i = 0; i < height; ++i) {
    rows[i] = new (std::nothrow) T[rowLength];
    if (!rows[i]) {
      FreeRowsOf(rows, i);
      return nullptr;
    }
  }
  return rows;
}

// A new table and rows holding a copy of `rows`; null when memory runs out.
template <typename T>
T** CopyRowsOf(T* const* rows, int height, std::size_t rowLength) {
  T** copy = AllocateRowsOf<T>(height, rowLength);
  if (!copy) return nullptr;
  for (int i = 0; i < height; ++i) {
    if (rowLength) std::memcpy(copy[i], rows[i], rowLength * sizeof(T));
  }
  return copy;
}

// The same for rows of bytes, `rowBytes` a row.
inline unsigned char** AllocateRows(int height, std::size_t rowBytes) {
  return AllocateRowsOf<unsigned char>(height, rowBytes);
}
inline void FreeRows(unsigned char** rows, int height) { FreeRowsOf(rows, height); }

}  // namespace grayedge
