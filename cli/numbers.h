#pragma once

// Numbers on the command line: decimal only, the whole text the number.
// No hexadecimal or octal forms, no "inf" or "nan", no leading space.

#include <cstddef>
#include <string>
#include <vector>

namespace grayedge::cli {

// [+-]digits within int.
bool ParseDecimalInt(const std::string& text, int& value);
// [+-]digits, of any size.
bool IsDecimalWhole(const std::string& text);
// [+-]digits[.digits][e[+-]digits] (or .digits), rounded to the nearest
// float. Values too small for a float round to a subnormal or zero, as a
// literal in code would; values beyond the float range are refused.
bool ParseDecimalFloat(const std::string& text, float& value);
// The same form, rounded to the nearest double.
bool ParseDecimalDouble(const std::string& text, double& value);
// A size in bytes: decimal digits, optionally followed by K, M, G or T
// (powers of 1024, either case, an optional "B" or "iB" after), as "256M",
// "4G", "1048576"; within long long and above 0.
bool ParseByteSize(const std::string& text, long long& bytes);
// `count` decimal ints separated by commas, as "12,-3".
bool ParseIntList(const std::string& text, std::size_t count, std::vector<int>& values);

// The shortest decimal that the parsers above read back as the same value:
// 0.2, not 0.200000003; 40, not 4e+01 (whole numbers below 1e16 in full);
// 1e-05 in exponent form.
std::string FloatText(float value);
std::string DoubleText(double value);

}  // namespace grayedge::cli
