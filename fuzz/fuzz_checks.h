#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "fuzz/fuzz_input.h"

namespace grayedge::fuzz {

// Whether the first `height` rows of a and b hold the same `rowBytes` bytes.
inline bool SameRows(const unsigned char* const* a, const unsigned char* const* b, int height,
                     std::size_t rowBytes) {
  for (int y = 0; y < height; ++y) {
    if (rowBytes && std::memcmp(a[y], b[y], rowBytes) != 0) return false;
  }
  return true;
}

// Reads the fuzzer's bytes into `fromFile` from a measured file and into
// `fromPipe` from a pipe; aborts when one read succeeds and the other does
// not. Returns whether both succeeded.
template <typename Raster>
bool ReadFromFileAndPipe(const std::uint8_t* data, std::size_t size, Raster& fromFile,
                         Raster& fromPipe) {
  std::FILE* file = OpenBytes(data, size, true);
  std::FILE* pipe = OpenBytes(data, size, false);
  if (!file || !pipe) std::abort();
  const bool fileOk = fromFile.ReadFrom(file);
  const bool pipeOk = fromPipe.ReadFrom(pipe);
  std::fclose(file);
  std::fclose(pipe);
  if (fileOk != pipeOk) std::abort();
  return fileOk;
}

}  // namespace grayedge::fuzz
