#include <vector>

#include "cli/arguments.h"
#include "cli/commands.h"

namespace grayedge::cli {

namespace {

struct Marker {
  bool plus;
  int x, y;
};

bool InByteRange(const std::vector<int>& values) {
  for (int v : values) {
    if (v < 0 || v > 255) return false;
  }
  return true;
}

}  // namespace

int RunMark(const Arguments& arguments) {
  std::vector<Marker> markers;
  int value = 255;
  std::vector<int> colour = {255, 0, 0};
  std::vector<std::string> operands;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    const bool takesValue = argument == "--square" || argument == "--plus" ||
                            argument == "--value" || argument == "--colour";
    if (!takesValue) {
      if (argument.size() > 1 && argument[0] == '-') return UsageError("mark");
      operands.push_back(argument);
      continue;
    }
    if (++i == arguments.size()) return UsageError("mark");
    std::vector<int> numbers;
    if (argument == "--value") {
      if (!ParseIntList(arguments[i], numbers, 1) || !InByteRange(numbers))
        return UsageError("mark");
      value = numbers[0];
    } else if (argument == "--colour") {
      if (!ParseIntList(arguments[i], numbers, 3) || !InByteRange(numbers))
        return UsageError("mark");
      colour = numbers;
    } else {
      if (!ParseIntList(arguments[i], numbers, 2)) return UsageError("mark");
      markers.push_back({argument == "--plus", numbers[0], numbers[1]});
    }
  }
  if (operands.size() != 2) return UsageError("mark");
  RouteMessages(operands[1]);
  AnyImage image;
  if (!LoadImage(operands[0], image)) return kExitFailure;

  if (image.header.pixmap) {
    // Colour rasters have no plus marker.
    for (const Marker& m : markers) {
      if (m.plus) return UsageError("mark");
    }
    // A colour argument holds blue in byte 0, green in 1 and red in 2.
    const unsigned char bytes[3] = {static_cast<unsigned char>(colour[2]),
                                    static_cast<unsigned char>(colour[1]),
                                    static_cast<unsigned char>(colour[0])};
    for (const Marker& m : markers) image.rgb.DrawSquare(m.x, m.y, bytes);
    return SaveRgb(operands[1], image.rgb) ? kExitOk : kExitFailure;
  }
  for (const Marker& m : markers) {
    if (m.plus) {
      image.gray.DrawPlus(m.x, m.y, static_cast<unsigned char>(value));
    } else {
      image.gray.DrawSquare(m.x, m.y);
    }
  }
  return SaveGray(operands[1], image.gray) ? kExitOk : kExitFailure;
}

}  // namespace grayedge::cli
