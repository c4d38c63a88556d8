#pragma once

// "did you mean --sigma?": the known name nearest to a mistyped one.

#include <string>
#include <vector>

namespace grayedge::cli {

// The name of `known` nearest to `given` when it is near enough to be what
// was meant (one or two letters wrong, missing, extra or swapped, and fewer
// than half of them), else empty. Ties go to the earlier name.
std::string NearestName(const std::string& given, const std::vector<std::string>& known);

}  // namespace grayedge::cli
