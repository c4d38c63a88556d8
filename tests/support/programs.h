#pragma once

// The command line of the grayedge program built with the tests (its path
// comes from each test target's GRAYEDGE_PATH).

#include <string>

namespace grayedge::test {

inline std::string Tool(const std::string& arguments) {
  return std::string(GRAYEDGE_PATH) + " " + arguments;
}

}  // namespace grayedge::test
