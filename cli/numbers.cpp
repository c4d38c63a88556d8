/*
 * Turns command-line text into numbers and numbers back into short text. The parsers first check
 * the spelling with a small scanner, because the C library's conversions also take leading spaces,
 * hexadecimal and "inf"; only then do they convert and check the range. The single-number parsers
 * write their result on success alone, whereas ParseIntList fills its vector as it goes. FloatText
 * and DoubleText try growing precision until the text reads back as the same value.
 */
#include "cli/numbers.h"

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace grayedge::cli {

namespace {

// A plain comparison does not depend on the locale and accepts negative char values, which
// std::isdigit does not.
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Digits from `at`; returns how many.
std::size_t SkipDigits(const std::string& text, std::size_t& at) {
  const std::size_t start = at;
  while (at < text.size() && IsDigit(text[at])) ++at;
  return at - start;
}

// Takes one sign at most, so "--5" fails at the digit count that follows.
void SkipSign(const std::string& text, std::size_t& at) {
  if (at < text.size() && (text[at] == '+' || text[at] == '-')) ++at;
}

bool IsDecimalFloat(const std::string& text) {
  std::size_t at = 0;
  SkipSign(text, at);
  std::size_t digits = SkipDigits(text, at);
  if (at < text.size() && text[at] == '.') {
    ++at;
    digits += SkipDigits(text, at);
  }
  // Digits on both sides of the point are counted together: "5." and ".5" pass, "." does not.
  if (digits == 0) return false;
  if (at < text.size() && (text[at] == 'e' || text[at] == 'E')) {
    ++at;
    SkipSign(text, at);
    if (SkipDigits(text, at) == 0) return false;
  }
  // Anything left over refuses the text: "0x10" stops at the x.
  return at == text.size();
}

}  // namespace

bool IsDecimalWhole(const std::string& text) {
  std::size_t at = 0;
  SkipSign(text, at);
  return SkipDigits(text, at) > 0 && at == text.size();
}

bool ParseDecimalInt(const std::string& text, int& value) {
  if (!IsDecimalWhole(text)) return false;
  // strtoll sets errno on overflow but does not clear it on success, so an old value must be wiped
  // first.
  errno = 0;
  const long long parsed = std::strtoll(text.c_str(), nullptr, 10);
  if (errno == ERANGE || parsed < INT_MIN || parsed > INT_MAX) return false;
  value = static_cast<int>(parsed);
  return true;
}

// No sign is accepted, since the text must start with a digit.
bool ParseByteSize(const std::string& text, long long& bytes) {
  std::size_t at = 0;
  if (SkipDigits(text, at) == 0) return false;
  errno = 0;
  const unsigned long long number = std::strtoull(text.substr(0, at).c_str(), nullptr, 10);
  if (errno == ERANGE) return false;
  int shift = 0;
  if (at < text.size()) {
    static const char kUnits[] = "KMGT";
    // Clearing this bit maps "m" to "M" and leaves "M" as it is.
    const char unit = static_cast<char>(text[at] & ~0x20);  // upper case
    for (int i = 0; i < 4; ++i) {
      if (unit == kUnits[i]) shift = 10 * (i + 1);
    }
    // "512B" ends here: a "B" is allowed only after a unit letter.
    if (shift == 0) return false;
    ++at;
    const std::string rest = text.substr(at);
    if (!(rest.empty() || rest == "B" || rest == "iB")) return false;
  }
  // The limit is shifted down instead of the number up, so the test itself cannot overflow. With T
  // the shift is 40 and the largest number is 8388607.
  if (number == 0 || number > (static_cast<unsigned long long>(LLONG_MAX) >> shift)) return false;
  bytes = static_cast<long long>(number << shift);
  return true;
}

bool ParseDecimalFloat(const std::string& text, float& value) {
  if (!IsDecimalFloat(text)) return false;
  const float parsed = std::strtof(text.c_str(), nullptr);  // ERANGE on underflow is accepted
  // Overflow yields infinity, so "1e39" is refused here.
  if (!std::isfinite(parsed)) return false;
  value = parsed;
  return true;
}

bool ParseDecimalDouble(const std::string& text, double& value) {
  if (!IsDecimalFloat(text)) return false;
  const double parsed = std::strtod(text.c_str(), nullptr);
  if (!std::isfinite(parsed)) return false;
  value = parsed;
  return true;
}

namespace {

// Read back as the parser reads it (strtof for a float: through a double
// the rounding could differ).
template <typename Number, typename Parse>
std::string ShortestText(Number value, int mostDigits, Parse parse) {
  char text[48];
  // For 0.2f one digit already reads back equal, so the loop stops at "0.2".
  for (int digits = 1; digits <= mostDigits; ++digits) {
    std::snprintf(text, sizeof text, "%.*g", digits, static_cast<double>(value));
    if (parse(text, nullptr) == value) break;
  }
  // Whole numbers in full: 40, not 4e+01.
  const char* e = std::strchr(text, 'e');
  // 40 first prints as "4e+01"; its positive exponent selects the full form. 1e-05 has a negative
  // one and stays.
  if (e && std::atoi(e + 1) > 0 && std::fabs(static_cast<double>(value)) < 1e16) {
    std::snprintf(text, sizeof text, "%.0f", static_cast<double>(value));
  }
  return text;
}

}  // namespace

// Nine significant digits are enough to tell any two floats apart; a double needs 17.
std::string FloatText(float value) {
  return ShortestText(value, 9, [](const char* s, char** end) { return std::strtof(s, end); });
}

std::string DoubleText(double value) {
  return ShortestText(value, 17, [](const char* s, char** end) { return std::strtod(s, end); });
}

bool ParseIntList(const std::string& text, std::size_t count, std::vector<int>& values) {
  values.clear();
  std::size_t start = 0;
  for (;;) {
    const std::size_t comma = text.find(',', start);
    int value = 0;
    // An empty item fails, so "3," is refused. For the last item the length is huge, and substr
    // cuts it at the end of the text.
    if (!ParseDecimalInt(text.substr(start, comma - start), value)) return false;
    values.push_back(value);
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  // The count is compared at the end, so after a false result the vector may hold numbers.
  return values.size() == count;
}

}  // namespace grayedge::cli
