#pragma once

#include <cstdio>
#include <string>

namespace grayedge {

// Netpbm's white space: blank, tab, line feed, carriage return, vertical tab
// and form feed.
inline bool IsNetpbmSpace(int c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// Reads the header of a Netpbm file (PGM or PPM for the members' readers,
// P1 to P6 for the loader) from an open stream.
//
// Two layouts are understood:
//  - the line layout: a magic line, whole comment lines beginning with '#',
//    a size line "width height", and a maximum-value line. Text after the
//    numbers of the magic and size lines is ignored, a carriage return
//    before the line feed included;
//  - the general Netpbm layout: fields separated by any white space, with
//    '#' comments running to the end of a line.
// In both, exactly one white-space byte follows the maximum value (for
// bitmaps, the height) and the raster starts right after it; a carriage
// return and line feed together count as that one byte, so the line layout
// written on systems with CR LF line ends reads as before, and a comment
// right after the last number ends with that byte.
// The members' readers (kGraymap, kPixmap, kAny) read a header that leaves
// the line layout as the general layout, and reject one that fits neither.
// The loader (kEveryForm) reads the general layout only, as netpbm does: the
// magic is its two bytes, so a digit right after it begins the width, and
// text the line layout would ignore is refused. Comment lines may be of any
// length.
//
// Rejected, with one printed line: a wrong magic, a header that ends early,
// no number where one is due, a number beyond int, a negative size, and a
// maximum value below 1 (or, for the raw encodings, above 255: samples of
// two bytes are not supported).
// kGraymap takes 'P2' as plain and any other 'P' magic as raw; kPixmap takes
// 'P6' only; kAny takes 'P2', 'P5' and 'P6'; kEveryForm takes 'P1' to 'P6'
// (bitmaps have no maximum-value field; their maxVal is 1).
enum class NetpbmKind { kGraymap, kPixmap, kAny, kEveryForm };

struct NetpbmHeader {
  char magic = 0;      // the byte after 'P'
  bool plain = false;  // samples as decimal text (P2; P1 to P3 as kEveryForm)
  // Three samples per pixel: P6 read as kPixmap or kAny; P3 and P6 as kEveryForm.
  bool pixmap = false;
  bool bitmap = false;  // P1 or P4, read as kEveryForm
  int width = 0;
  int height = 0;
  int maxVal = 0;
};

// On success the stream stands at the first byte of the raster.
bool ReadNetpbmHeader(std::FILE* stream, NetpbmKind kind, NetpbmHeader& header);

// The same parse without printing and without range checks on the numbers
// (sizes may be negative, the maximum value anything in int): the caller
// judges them. On failure `header` is unchanged and the reason is returned.
enum class HeaderError { kNone, kNotOfKind, kEnded, kNoNumber, kTooLarge, kMalformed };
// `afterP`: the caller has consumed the magic's 'P' already (to look at the
// byte after it), and the stream stands at that byte.
HeaderError ParseNetpbmHeader(std::FILE* stream, NetpbmKind kind, NetpbmHeader& header,
                              bool afterP = false);

// "PGM" or "PPM", for messages.
const char* KindName(const NetpbmHeader& header);

// Why a header was rejected, for both readers' messages: "PGM header ends
// early" and the like, with `kind` ("PBM", "PGM", "PPM") first; "" for kNone.
// A wrong magic (kNotOfKind) is worded by each reader in its own way.
std::string HeaderErrorReason(HeaderError error, const char* kind);

}  // namespace grayedge
