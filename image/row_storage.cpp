/*
 * Allocates, copies and frees a table of separately allocated byte rows; failure is reported as
 * null, never by an exception.
 */
#include "image/row_storage.h"

#include <new>

namespace grayedge {

unsigned char** AllocateRows(int height, std::size_t rowBytes) {
  if (height < 0) return nullptr;
  auto** rows = new (std::nothrow) unsigned char*[static_cast<std::size_t>(height)];
  if (!rows) return nullptr;
  for (int i = 0; i < height; ++i) {
    // A row of 0 bytes still gets a non-null pointer, so null here means only that memory ran out.
    rows[i] = new (std::nothrow) unsigned char[rowBytes];
    if (!rows[i]) {
      // Only rows 0 to i-1 exist: a failure at i = 3 frees three rows and the table, leaving the
      // unset pointers alone.
      FreeRows(rows, i);
      return nullptr;
    }
  }
  return rows;
}

void FreeRows(unsigned char** rows, int height) {
  if (!rows) return;
  for (int i = 0; i < height; ++i) delete[] rows[i];
  delete[] rows;
}

}  // namespace grayedge

#include <cstring>

namespace grayedge {

unsigned char** CopyRows(unsigned char* const* rows, int height, std::size_t rowBytes) {
  unsigned char** copy = AllocateRows(height, rowBytes);
  if (!copy) return nullptr;
  for (int i = 0; i < height; ++i) {
    if (rowBytes) std::memcpy(copy[i], rows[i], rowBytes);
  }
  return copy;
}

}  // namespace grayedge
