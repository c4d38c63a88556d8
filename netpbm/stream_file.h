#pragma once

#include <cstdio>
#include <cstdlib>

#include "grayedge/messages.h"

namespace grayedge {

// Opens a file that a reader needs. A file that cannot be opened ends the
// process with status 1 after "File does not exist!".
inline std::FILE* OpenInputOrExit(const char* fileName) {
  std::FILE* stream = std::fopen(fileName, "rb");
  if (!stream) {
    Message("File does not exist!\n");
    std::exit(1);
  }
  return stream;
}

// Read(fileName) of either raster: open, ReadFrom, close.
template <typename Image>
bool ReadFile(Image& image, const char* fileName) {
  std::FILE* stream = OpenInputOrExit(fileName);
  const bool ok = image.ReadFrom(stream);
  std::fclose(stream);
  return ok;
}

}  // namespace grayedge
