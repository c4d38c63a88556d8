#pragma once

#include <cstddef>

namespace grayedge {

// A raster's rows in one block, for a new map the detector makes: a
// new block of a few megabytes is mapped in huge pages where the system
// gives them (a handful of page faults, not one for each 4 KiB page), and
// the last such block freed is kept for the next of its size, so a caller
// that frees its map each frame maps no pages at all. The table and the
// rows share the block; row y starts `stride` bytes after row y - 1, at
// least `rowBytes` and a multiple of 64.

// The table of `height` rows of `rowBytes` bytes, contents unset, in one
// block; null, with nothing allocated, when memory runs out.
unsigned char** AllocateRowsInBlock(int height, std::size_t rowBytes);

// Frees `table` when AllocateRowsInBlock made it (keeping the block for the
// next call of a size it holds, in place of any block kept before) and
// returns true; false, touching nothing, for any other table.
bool FreeRowsInBlock(const void* table);

// Frees the kept block, if any (a caller short of memory, and tests).
void ReleaseKeptRowBlock();

}  // namespace grayedge
