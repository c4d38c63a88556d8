/*
 * Turns a pattern and a frame number into a file name, parsing the pattern by hand so that it
 * never reaches printf as a format. FrameNameProblem and FrameName share one parser, so a pattern
 * that passes the check is one that can be filled in.
 */
#include "cli/frame_names.h"

#include <cctype>
#include <cstdio>

namespace grayedge::cli {

namespace {

// Finds the one conversion: its start and end in `pattern`, its width and
// whether it pads with zeros. False when there is not exactly one.
bool FindConversion(const std::string& pattern, std::size_t& start, std::size_t& end, int& width,
                    bool& zeros) {
  int found = 0;
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    if (pattern[i] != '%') continue;
    if (i + 1 < pattern.size() && pattern[i + 1] == '%') {
      ++i;
      continue;
    }
    std::size_t j = i + 1;
    const bool pad = j < pattern.size() && pattern[j] == '0';
    if (pad) ++j;
    int w = 0;
    // Stopping at 100 keeps a long run of digits from overflowing; such a width is refused just
    // below.
    while (j < pattern.size() && std::isdigit(static_cast<unsigned char>(pattern[j])) && w < 100) {
      w = w * 10 + (pattern[j] - '0');
      ++j;
    }
    if (j >= pattern.size() || pattern[j] != 'd' || w >= 20) return false;
    ++found;
    start = i;
    // One past the 'd': "frame%06d" gives start 5 and end 9.
    end = j + 1;
    width = w;
    zeros = pad;
    i = j;
  }
  return found == 1;
}

std::string Unescaped(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    out += text[i];
    // Skips the second sign of a pair, so "%%%%" becomes "%%".
    if (text[i] == '%' && i + 1 < text.size() && text[i + 1] == '%') ++i;
  }
  return out;
}

}  // namespace

std::string FrameNameProblem(const std::string& pattern) {
  if (pattern.find('/') != std::string::npos) return "holds a '/' (frames go into --out-dir)";
  std::size_t start, end;
  int width;
  bool zeros;
  if (!FindConversion(pattern, start, end, width, zeros)) {
    return "is not a pattern of one %d for the frame number (such as frame%06d)";
  }
  return "";
}

std::string FrameName(const std::string& pattern, long frame) {
  std::size_t start = 0, end = 0;
  int width = 0;
  bool zeros = false;
  if (!FindConversion(pattern, start, end, width, zeros)) return pattern;
  char number[48];
  // The width is below 20 and a 64-bit long needs at most 20 characters, so the buffer suffices.
  // "a%%b%03d.png" with frame 7 gives "a%b007.png".
  std::snprintf(number, sizeof number, zeros ? "%0*ld" : "%*ld", width, frame);
  return Unescaped(pattern.substr(0, start)) + number + Unescaped(pattern.substr(end));
}

}  // namespace grayedge::cli
