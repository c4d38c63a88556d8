#pragma once

#include <cstddef>
#include <cstdio>

namespace grayedge {

// Raster readers for the byte that follows a header. Each returns a new
// table of `height` rows of `rowBytes` bytes, or null after printing one
// line naming `kind` ("PGM", "PPM") when the raster is short or broken.
//
// Nothing is allocated beyond what the stream can supply: a regular file is
// measured first, and a pipe is read into storage that grows with the data.

// Raw samples: `rowBytes` bytes per row, one block read per row.
unsigned char** ReadRawRaster(std::FILE* stream, int height, std::size_t rowBytes,
                              const char* kind);

// Plain samples: decimal numbers separated by white space; each keeps the
// low 8 bits of its value (256 gives 0, -1 gives 255).
unsigned char** ReadPlainRaster(std::FILE* stream, int height, int width, const char* kind);

}  // namespace grayedge
