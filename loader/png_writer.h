#pragma once

#include <cstdio>

#include "grayedge/status.h"

namespace grayedge {

// Writes 8-bit gray (channels 1) or RGB (channels 3) rows as a PNG; the
// stream is flushed, not closed. `rowAt(y)` gives row y's bytes.
template <typename RowAt>
Status WritePng(std::FILE* stream, int width, int height, int channels, RowAt rowAt);

// The non-template part: rows come through a callback.
using PngRowSource = const unsigned char* (*)(void* user, int y);
Status WritePngRows(std::FILE* stream, int width, int height, int channels, PngRowSource rows,
                    void* user);

template <typename RowAt>
Status WritePng(std::FILE* stream, int width, int height, int channels, RowAt rowAt) {
  return WritePngRows(
      stream, width, height, channels,
      [](void* user, int y) -> const unsigned char* { return (*static_cast<RowAt*>(user))(y); },
      &rowAt);
}

}  // namespace grayedge
