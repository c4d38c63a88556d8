#pragma once

#include <cstdio>
#include <string>

namespace grayedge {

// The header of a PAM file (magic P7): lines of "KEYWORD value" up to a line
// "ENDHDR", with '#' comment lines and blank lines anywhere. WIDTH, HEIGHT,
// DEPTH and MAXVAL are each required once; TUPLTYPE lines are optional and
// joined with single spaces. The raster starts right after the line end of
// ENDHDR (a carriage return before it is part of the line end).
struct PamHeader {
  int width = 0;
  int height = 0;
  int depth = 0;
  int maxVal = 0;
  std::string tupleType;
};

// The header a writer puts before a PAM raster of `tupleType` tuples
// ("GRAYSCALE", "RGB", "GRAYSCALE_ALPHA", ...), up to and including the
// line end of ENDHDR.
std::string FormatPamHeader(int width, int height, int depth, int maxVal, const char* tupleType);

// Reads from the byte after "P7". Returns "" on success, else why the header
// is rejected; prints nothing. Numbers must fit in int; their ranges are the
// caller's to judge.
std::string ReadPamHeader(std::FILE* stream, PamHeader& header);

}  // namespace grayedge
