#pragma once

// The Orientation tag of an Exif block, read by bounds-checked steps of
// its own (the block comes from the file as it is and may be anything).

#include <cstddef>
#include <string>

namespace grayedge {

struct ExifOrientation {
  int value = 0;        // 1 .. 8; 0 when the block has no Orientation tag
  std::string problem;  // why the block was ignored; empty when it was read
};

// From an Exif block: a TIFF header ("II*\0" or "MM\0*"), the offset of
// the first directory and its entries, with or without the "Exif\0\0" that
// JPEG's APP1 segment puts before it. Only the first directory is read.
ExifOrientation ReadExifOrientation(const unsigned char* data, std::size_t size);

// A tag value as read from a TIFF directory: 1 .. 8 kept, else a problem.
ExifOrientation CheckOrientation(long long value);

}  // namespace grayedge
