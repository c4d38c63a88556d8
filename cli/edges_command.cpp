#include <cmath>

#include "cli/arguments.h"
#include "cli/commands.h"
#include "common/messages.h"

namespace grayedge::cli {

int RunEdges(const Arguments& arguments) {
  float sigma = 1.0f, low = 0.1f, high = 0.2f;
  bool searched = false;
  std::vector<std::string> operands;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    float* value = argument == "--sigma"  ? &sigma
                   : argument == "--low"  ? &low
                   : argument == "--high" ? &high
                                          : nullptr;
    if (value) {
      // Only finite numbers: NaN and infinity are not thresholds or widths.
      if (++i == arguments.size() || !ParseFloat(arguments[i], *value) || !std::isfinite(*value)) {
        return UsageError("edges");
      }
    } else if (argument == "--searched") {
      searched = true;
    } else if (argument.size() > 1 && argument[0] == '-') {
      return UsageError("edges");
    } else {
      operands.push_back(argument);
    }
  }
  if (operands.size() != 2) return UsageError("edges");
  RouteMessages(operands[1]);
  GrayImage gray;
  if (!LoadGray(operands[0], gray)) return kExitFailure;
  const bool done =
      searched ? gray.CannyEdgesSearched(high, low, sigma) : gray.CannyEdges(high, low, sigma);
  if (!done) {
    Message("Out of memory for the edge detector!\n");
    return kExitFailure;
  }
  return SaveGray(operands[1], gray) ? kExitOk : kExitFailure;
}

}  // namespace grayedge::cli
