#pragma once

#include <cstddef>

namespace grayedge {

// A raster's storage: a table of `height` row pointers, each row a block of
// its own from the global allocator.

// Allocates the table and `height` rows of `rowBytes` bytes, contents unset.
// Returns null, with nothing left allocated, when memory runs out.
unsigned char** AllocateRows(int height, std::size_t rowBytes);

// Frees rows 0 .. height-1, then the table. A null table is ignored.
void FreeRows(unsigned char** rows, int height);

}  // namespace grayedge

namespace grayedge {

// A new table and rows holding a copy of `rows`; null when memory runs out.
unsigned char** CopyRows(unsigned char* const* rows, int height, std::size_t rowBytes);

}  // namespace grayedge
