/*
 * Keeps the commands in one table that is built on first use and never changed, so the pointers a
 * lookup by name returns stay valid.
 */
#include "cli/command_table.h"

namespace grayedge::cli {

const std::vector<Command>& Commands() {
  static const std::vector<Command> commands = {
      {"gray", "[IN [OUT]]", "convert to gray exactly as togray does (a graymap is taken as it is)",
       DefineGray},
      {"info", "[FILE...]", "print each file's format, size, maximum, depth and channels",
       DefineInfo},
      {"edges", "[IN [OUT]]", "Canny edge map (255 edge, 0 elsewhere) of the image in gray",
       DefineEdges},
      {"mark", "[IN [OUT]]", "draw 5x5 square and plus markers; OUT is of IN's kind", DefineMark},
  };
  return commands;
}

const Command* FindCommand(const std::string& name) {
  for (const Command& command : Commands()) {
    // The std::string operand makes this compare characters, not addresses; case counts, and
    // "Gray" finds nothing.
    if (name == command.name) return &command;
  }
  return nullptr;
}

}  // namespace grayedge::cli
