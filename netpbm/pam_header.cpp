/*
 * Parses and builds the text header of a PAM file. ReadPamHeader takes the stream line by line
 * through ReadLine, splits each line into a keyword and a trimmed value, and gathers the fields in
 * a local PamHeader that reaches the caller only once ENDHDR has come and all four numbers were
 * seen. ReadLine stops right after a line feed, which is what leaves the stream at the first
 * raster byte. FormatPamHeader puts the same layout into one string and does not check its
 * numbers.
 */
#include "netpbm/pam_header.h"

#include <climits>

#include "grayedge/image_limits.h"
#include "netpbm/header_reader.h"

namespace grayedge {

namespace {

bool IsSpace(int c) { return IsNetpbmSpace(c); }

enum class LineResult { kLine, kEnded, kTooLong };

// One line without its line feed. Comment lines are consumed whatever their
// length and come back empty.
LineResult ReadLine(std::FILE* stream, std::string& line) {
  line.clear();
  int c = std::getc(stream);
  while (c == ' ' || c == '\t') c = std::getc(stream);
  // Leading blanks are already skipped, so an indented '#' starts a comment too; a '#' further on
  // is ordinary text.
  const bool comment = c == '#';
  for (; c != '\n'; c = std::getc(stream)) {
    // Text without a closing line feed counts as ended, so an ENDHDR that is the stream's last
    // bytes is refused.
    if (c == EOF) return LineResult::kEnded;
    if (comment) continue;
    // Tested before the push: a line of exactly kMaxPamLineLength characters passes, and a stream
    // without line feeds cannot grow the string further.
    if (line.size() == kMaxPamLineLength) return LineResult::kTooLong;
    line.push_back(static_cast<char>(c));
  }
  return LineResult::kLine;
}

std::string Trimmed(const std::string& text, std::size_t from) {
  std::size_t begin = from, end = text.size();
  while (begin < end && IsSpace(static_cast<unsigned char>(text[begin]))) ++begin;
  while (end > begin && IsSpace(static_cast<unsigned char>(text[end - 1]))) --end;
  return text.substr(begin, end - begin);
}

// A decimal number filling the whole of `text`, within int.
bool ParseNumber(const std::string& text, int& value) {
  if (text.empty()) return false;
  long long v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + (c - '0');
    // Tested after each digit, so v * 10 + 9 stays far inside long long however long the text is;
    // 2147483648 stops here at its tenth digit.
    if (v > INT_MAX) return false;
  }
  value = static_cast<int>(v);
  return true;
}

}  // namespace

std::string ReadPamHeader(std::FILE* stream, PamHeader& header) {
  const int afterMagic = std::getc(stream);
  if (afterMagic == EOF) return "PAM header ends early";
  if (!IsSpace(afterMagic)) return "PAM header is malformed";
  // After a carriage return, the line feed that follows is read by the loop below as a blank line
  // and skipped.
  if (afterMagic != '\n' && afterMagic != '\r') {
    // The magic's line may hold white space only.
    std::string rest;
    if (ReadLine(stream, rest) != LineResult::kLine) return "PAM header ends early";
    if (!Trimmed(rest, 0).empty()) return "PAM header is malformed";
  }

  PamHeader parsed;
  bool seen[4] = {false, false, false, false};
  // Shares its index with `names` and `seen`; the three must stay in the same order.
  int* const fields[4] = {&parsed.width, &parsed.height, &parsed.depth, &parsed.maxVal};
  const char* const names[4] = {"WIDTH", "HEIGHT", "DEPTH", "MAXVAL"};
  std::string line;
  for (;;) {
    switch (ReadLine(stream, line)) {
      case LineResult::kLine:
        break;
      case LineResult::kEnded:
        return "PAM header ends early";
      case LineResult::kTooLong:
        return "PAM header line is too long";
    }
    std::size_t end = 0;
    while (end < line.size() && !IsSpace(static_cast<unsigned char>(line[end]))) ++end;
    const std::string keyword = line.substr(0, end);
    if (keyword.empty()) continue;  // a blank or comment line
    if (keyword == "ENDHDR") {
      if (!Trimmed(line, end).empty()) return "PAM header is malformed";
      break;
    }
    if (keyword == "TUPLTYPE") {
      const std::string value = Trimmed(line, end);
      if (!parsed.tupleType.empty() && !value.empty()) parsed.tupleType += ' ';
      parsed.tupleType += value;
      continue;
    }
    int k = 0;
    while (k < 4 && keyword != names[k]) ++k;
    if (k == 4) return "PAM header has an unknown line " + keyword.substr(0, 40);
    if (seen[k]) return std::string("PAM header has ") + names[k] + " twice";
    if (!ParseNumber(Trimmed(line, end), *fields[k])) {
      return std::string("PAM ") + names[k] + " is not a number within int";
    }
    seen[k] = true;
  }
  for (int k = 0; k < 4; ++k) {
    if (!seen[k]) return std::string("PAM header has no ") + names[k];
  }
  header = parsed;
  return "";
}

std::string FormatPamHeader(int width, int height, int depth, int maxVal, const char* tupleType) {
  return "P7\nWIDTH " + std::to_string(width) + "\nHEIGHT " + std::to_string(height) +
         "\nDEPTH " + std::to_string(depth) + "\nMAXVAL " + std::to_string(maxVal) +
         "\nTUPLTYPE " + tupleType + "\nENDHDR\n";
}

}  // namespace grayedge
