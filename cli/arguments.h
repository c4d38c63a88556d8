#pragma once

#include <string>
#include <vector>

namespace grayedge::cli {

// Strict conversions: the whole text must be the value.
bool ParseFloat(const std::string& text, float& value);
bool ParseInt(const std::string& text, int& value);
// "A,B" as two ints, or "A,B,C" as three.
bool ParseIntList(const std::string& text, std::vector<int>& values, std::size_t count);

}  // namespace grayedge::cli
