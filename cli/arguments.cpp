/*
 * Turns option text into numbers with strtof and strtol, and comma lists by passing each piece to
 * ParseInt. The scalar parsers store a result only on success.
 */
#include "cli/arguments.h"

#include <cerrno>
#include <climits>
#include <cstdlib>

namespace grayedge::cli {

bool ParseFloat(const std::string& text, float& value) {
  if (text.empty()) return false;
  char* end = nullptr;
  errno = 0;
  const float parsed = std::strtof(text.c_str(), &end);
  // Text left after the number fails, as does a value out of float's range such as 1e40.
  if (*end != '\0' || errno == ERANGE) return false;
  value = parsed;
  return true;
}

bool ParseInt(const std::string& text, int& value) {
  if (text.empty()) return false;
  char* end = nullptr;
  errno = 0;
  const long parsed = std::strtol(text.c_str(), &end, 10);
  if (*end != '\0' || errno == ERANGE || parsed < INT_MIN || parsed > INT_MAX) return false;
  value = static_cast<int>(parsed);
  return true;
}

bool ParseIntList(const std::string& text, std::vector<int>& values, std::size_t count) {
  values.clear();
  std::size_t start = 0;
  for (;;) {
    const std::size_t comma = text.find(',', start);
    int value = 0;
    // Without a further comma the length is huge and substr stops at the text's end. "4,5" gives
    // "4", then "5"; "4," fails on its empty last piece.
    if (!ParseInt(text.substr(start, comma - start), value)) return false;
    values.push_back(value);
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  return values.size() == count;
}

}  // namespace grayedge::cli
