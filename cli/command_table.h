#pragma once

// The commands of grayedge. Each declares its options on a CLI11 app of its
// own and hands back what runs it once the command line has been parsed.

#include <functional>
#include <string>
#include <vector>

namespace CLI {
class App;
}

namespace grayedge::cli {

// Runs a parsed command; returns the exit status.
using Runner = std::function<int()>;

struct Command {
  const char* name;
  const char* operands;  // the usage line's end, after "[OPTIONS]"
  const char* summary;   // one line for grayedge --help
  Runner (*define)(CLI::App& app);
};

const std::vector<Command>& Commands();
// Null for an unknown name.
const Command* FindCommand(const std::string& name);

Runner DefineGray(CLI::App& app);
Runner DefineInfo(CLI::App& app);
Runner DefineEdges(CLI::App& app);
Runner DefineMark(CLI::App& app);

}  // namespace grayedge::cli
