#pragma once

// What the encoders take: rows of samples handed over one at a time, so that
// no format needs the raster in one block or in its own layout.

#include <cstddef>
#include <cstdint>

namespace grayedge {

struct SampleRows {
  int width = 0;
  int height = 0;
  int channels = 1;  // 1 gray, 2 gray and alpha (PNG, TIFF, WebP), 3 RGB, in that order
  int bitDepth = 8;  // 8: one byte a sample; 16: std::uint16_t in host order
  // Row y (0 <= y < height): width * channels samples. The pointer stays
  // good until the next call. A source that has given up (its run failed)
  // may return nullptr, and the PNG writer then stops rather than encode
  // the rest of the frame.
  const void* (*row)(const void* user, int y) = nullptr;
  const void* user = nullptr;

  const void* Row(int y) const { return row(user, y); }
  std::size_t RowBytes() const {
    return static_cast<std::size_t>(width) * static_cast<std::size_t>(channels) *
           (bitDepth > 8 ? 2 : 1);
  }
};

// A row-source over any callable `const void*(int y)`; `rowAt` must outlive
// the result.
template <typename RowAt>
SampleRows MakeSampleRows(int width, int height, int channels, int bitDepth, const RowAt& rowAt) {
  SampleRows rows;
  rows.width = width;
  rows.height = height;
  rows.channels = channels;
  rows.bitDepth = bitDepth;
  rows.user = &rowAt;
  rows.row = [](const void* user, int y) -> const void* {
    return (*static_cast<const RowAt*>(user))(y);
  };
  return rows;
}

// 16-bit samples to 8 bits by the loader's depth rule for maximum 65535:
// floor((v * 255 + 32767) / 65535).
inline std::uint8_t EightBits(std::uint16_t v) {
  return static_cast<std::uint8_t>((static_cast<std::uint32_t>(v) * 255u + 32767u) / 65535u);
}

}  // namespace grayedge
