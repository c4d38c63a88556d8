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
// `count` decimal ints separated by commas, as "12,-3".
bool ParseIntList(const std::string& text, std::size_t count, std::vector<int>& values);

}  // namespace grayedge::cli
