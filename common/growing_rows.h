#pragma once

#include <cstddef>
#include <new>
#include <vector>

#include "image/raster_ownership.h"

namespace grayedge {

// Rows of a raster allocated one at a time, as their data arrives, so that a
// stream that ends early costs only the rows it filled. Unfinished rows are
// freed with the object.
class GrowingRows {
 public:
  explicit GrowingRows(std::size_t rowBytes) : rowBytes_(rowBytes) {}
  ~GrowingRows() {
    for (unsigned char* row : rows_) delete[] row;
  }
  GrowingRows(const GrowingRows&) = delete;
  GrowingRows& operator=(const GrowingRows&) = delete;

  // A new row at the end, contents unset; null when memory runs out.
  unsigned char* Add() {
    unsigned char* row = new (std::nothrow) unsigned char[rowBytes_];
    if (!row) return nullptr;
    try {
      rows_.push_back(row);
    } catch (const std::bad_alloc&) {
      delete[] row;
      return nullptr;
    }
    return row;
  }

  int count() const { return static_cast<int>(rows_.size()); }

  // The rows as a table of count() rows that the caller owns; null, with
  // the rows still held, when the table cannot be allocated.
  unsigned char** ReleaseTable() {
    auto** table = new (std::nothrow) unsigned char*[rows_.size() ? rows_.size() : 1];
    if (!table) return nullptr;
    for (std::size_t i = 0; i < rows_.size(); ++i) table[i] = rows_[i];
    rows_.clear();
    return table;
  }

  // Hands the rows to `raster` (its old rows are freed) with maxVal 255.
  // False, with nothing changed, when the row table cannot be allocated.
  template <typename Raster>
  bool MoveInto(Raster& raster, int width) {
    const int height = count();
    unsigned char** table = ReleaseTable();
    if (!table) return false;
    ReplaceRows(raster, table, height, width);
    raster.maxVal = 255;
    return true;
  }

 private:
  std::size_t rowBytes_;
  std::vector<unsigned char*> rows_;
};

}  // namespace grayedge
