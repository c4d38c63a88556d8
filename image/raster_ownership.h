#pragma once

#include <cstddef>
#include <type_traits>

#include "image/row_storage.h"

namespace grayedge {

// Ownership steps shared by the raster classes (8- and 16-bit), which have the same four
// fields but no common base.

// Gives the empty raster `height` rows of `rowLength` samples, contents
// unset, and its sizes; leaves it empty for a negative size and when memory
// runs out. Returns whether it got them.
template <typename Raster>
bool AllocateRaster(Raster& raster, int height, int width, std::size_t rowLength) {
  if (height < 0 || width < 0) return false;
  raster.data = AllocateRowsOf<std::remove_pointer_t<std::remove_pointer_t<decltype(raster.data)>>>(
      height, rowLength);
  if (!raster.data) return false;
  raster.height = height;
  raster.width = width;
  return true;
}

// Gives the empty raster `to` a copy of the rows (`rowLength` samples each)
// and sizes of `from`, not its maxVal; leaves it empty when `from` is and
// when memory runs out. Returns whether it got them.
template <typename Raster>
bool CopyRaster(Raster& to, const Raster& from, std::size_t rowLength) {
  if (!from.data) return false;
  to.data = CopyRowsOf(from.data, from.height, rowLength);
  if (!to.data) return false;
  to.height = from.height;
  to.width = from.width;
  return true;
}

// Frees the raster's rows and leaves it the empty raster.
template <typename Raster>
void ReleaseRaster(Raster& raster) {
  FreeRowsOf(raster.data, raster.height);
  raster.data = nullptr;
  raster.height = raster.width = -1;
}

// Hands `from`'s rows to `to` (which owns none) and leaves `from` empty.
template <typename Raster>
void TakeRaster(Raster& to, Raster& from) noexcept {
  to.maxVal = from.maxVal;
  to.height = from.height;
  to.width = from.width;
  to.data = from.data;
  from.height = from.width = -1;
  from.data = nullptr;
}

// The move assignment: `to`'s rows freed, `from`'s taken.
template <typename Raster>
Raster& MoveAssignRaster(Raster& to, Raster& from) noexcept {
  if (&to != &from) {
    ReleaseRaster(to);
    TakeRaster(to, from);
  }
  return to;
}

// The copy assignment: a copy by the class's copy constructor, moved in.
template <typename Raster>
Raster& CopyAssignRaster(Raster& to, const Raster& from) {
  if (&to != &from) {
    Raster copy(from);
    MoveAssignRaster(to, copy);
  }
  return to;
}

// Gives the raster new rows and sizes; its old rows are freed.
template <typename Raster, typename Sample>
void ReplaceRows(Raster& raster, Sample** rows, int height, int width) {
  FreeRowsOf(raster.data, raster.height);
  raster.data = rows;
  raster.height = height;
  raster.width = width;
}

}  // namespace grayedge
