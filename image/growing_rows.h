#pragma once

#include <cstddef>
#include <cstdint>
#include <new>
#include <vector>

#include "image/raster_ownership.h"

namespace grayedge {

// Appends `row` (null: memory ran out) to `rows` and returns it; when the
// table cannot grow, frees the row and returns null.
template <typename Sample>
Sample* AppendRow(std::vector<Sample*>& rows, Sample* row) {
  if (!row) return nullptr;
  try {
    rows.push_back(row);
  } catch (const std::bad_alloc&) {
    delete[] row;
    return nullptr;
  }
  return row;
}

// Rows of a raster allocated one at a time, as their data arrives, so that a
// stream that ends early costs only the rows it filled. Unfinished rows are
// freed with the object. Rows of `Sample`s: bytes, or 16-bit samples for
// the 16-bit rasters.
template <typename Sample>
class GrowingRowsOf {
 public:
  explicit GrowingRowsOf(std::size_t rowLength) : rowLength_(rowLength) {}
  ~GrowingRowsOf() {
    for (Sample* row : rows_) delete[] row;
  }
  GrowingRowsOf(const GrowingRowsOf&) = delete;
  GrowingRowsOf& operator=(const GrowingRowsOf&) = delete;

  // A new row at the end, contents unset; null when memory runs out.
  Sample* Add() { return AppendRow(rows_, new (std::nothrow) Sample[rowLength_]); }
  // Takes `row` (rowLength samples from new[]) as the next row; false, with
  // the row freed, when the table cannot grow.
  bool Adopt(Sample* row) { return AppendRow(rows_, row) != nullptr; }

  int count() const { return static_cast<int>(rows_.size()); }
  // Row i (i < count()), for formats whose planes or tiles fill rows in turns.
  Sample* row(int i) const { return rows_[static_cast<std::size_t>(i)]; }

  // The rows as a table of count() rows that the caller owns; null, with
  // the rows still held, when the table cannot be allocated.
  Sample** ReleaseTable() {
    auto** table = new (std::nothrow) Sample*[rows_.size() ? rows_.size() : 1];
    if (!table) return nullptr;
    for (std::size_t i = 0; i < rows_.size(); ++i) table[i] = rows_[i];
    rows_.clear();
    return table;
  }

  // Hands the rows to `raster` (its old rows are freed) with `maxVal`.
  // False, with nothing changed, when the row table cannot be allocated.
  template <typename Raster>
  bool MoveInto(Raster& raster, int width, int maxVal = 255) {
    const int height = count();
    Sample** table = ReleaseTable();
    if (!table) return false;
    ReplaceRows(raster, table, height, width);
    raster.maxVal = maxVal;
    return true;
  }

 private:
  std::size_t rowLength_;
  std::vector<Sample*> rows_;
};

// `rowBytes` bytes a row.
class GrowingRows : public GrowingRowsOf<unsigned char> {
 public:
  using GrowingRowsOf<unsigned char>::GrowingRowsOf;
};

using GrowingRows16 = GrowingRowsOf<std::uint16_t>;

}  // namespace grayedge
