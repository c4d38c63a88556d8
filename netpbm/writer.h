#pragma once

#include <cstddef>
#include <cstdio>

namespace grayedge {

// The header of a raw Netpbm file: the magic, the fixed comment line,
// "width height" and the maximum value, each ended by a line feed.
bool WriteNetpbmHeader(std::FILE* stream, const char* magic, int width, int height, int maxVal);

// The header, then the rows as held. False when any write fails.
bool WriteNetpbm(std::FILE* stream, const char* magic, int width, int height, int maxVal,
                 unsigned char* const* rows, std::size_t rowBytes);

// Creates or truncates `fileName` and writes into it through `write`;
// false when the file cannot be created, written or closed.
template <typename WriteFn>
bool WriteFile(const char* fileName, WriteFn write) {
  std::FILE* stream = std::fopen(fileName, "wb");
  if (!stream) return false;
  const bool written = write(stream);
  const bool closed = std::fclose(stream) == 0;
  return written && closed;
}

}  // namespace grayedge
