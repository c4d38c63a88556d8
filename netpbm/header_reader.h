#pragma once

#include <cstdio>

namespace grayedge {

// Reads the header of a PGM or PPM file from an open stream.
//
// Two layouts are understood:
//  - the line layout: a magic line, whole comment lines beginning with '#',
//    a size line "width height", and a maximum-value line. Text after the
//    numbers of a line is ignored, a carriage return before the line feed
//    included, and the raster starts right after the line feed that ends the
//    maximum-value line;
//  - the general Netpbm layout: fields separated by any white space, with
//    '#' comments running to the end of a line, and a single white-space byte
//    between the maximum value and the raster.
// A header that leaves the line layout is read as the general layout; one
// that fits neither is rejected. Comment lines may be of any length.
//
// Rejected, with one printed line: a wrong magic, a header that ends early,
// no number where one is due, a number beyond int, a negative size, and a
// maximum value below 1 (or, for the raw encodings, above 255: samples of
// two bytes are not supported).
// kGraymap takes 'P2' as plain and any other 'P' magic as raw; kPixmap takes
// 'P6' only; kAny takes 'P2', 'P5' and 'P6'.
enum class NetpbmKind { kGraymap, kPixmap, kAny };

struct NetpbmHeader {
  char magic = 0;       // the byte after 'P'
  bool plain = false;   // P2: samples as decimal text
  bool pixmap = false;  // three samples per pixel (P6 read as kPixmap or kAny)
  int width = 0;
  int height = 0;
  int maxVal = 0;
};

// On success the stream stands at the first byte of the raster.
bool ReadNetpbmHeader(std::FILE* stream, NetpbmKind kind, NetpbmHeader& header);

// "PGM" or "PPM", for messages.
const char* KindName(const NetpbmHeader& header);

}  // namespace grayedge
