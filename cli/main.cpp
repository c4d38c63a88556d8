// grayedge: the command-line face of the library. Each command reads PGM or
// PPM files and writes raw ones; "-" names standard input or output.
// Exit status: 0 done, 1 input unreadable or rejected or output unwritable,
// 2 usage error.
#include <cstdio>
#include <cstring>
#include <string>

#include "cli/commands.h"

namespace {

void PrintHelp() {
  std::printf("usage: grayedge COMMAND ARGS...\n\nCommands:\n");
  for (const auto& command : grayedge::cli::Commands()) {
    std::printf("  %s %s\n      %s\n", command.name, command.usage, command.summary);
  }
  std::printf(
      "\nIN may be a PGM (plain or raw) or a raw PPM; '-' reads standard input and,\n"
      "as OUT, writes standard output.\n"
      "Exit status: 0 done, 1 unreadable or rejected input or unwritable output,\n"
      "2 usage error.\n");
}

}  // namespace

int main(int argc, char** argv) {
  using namespace grayedge::cli;
  if (argc < 2) {
    std::fprintf(stderr, "usage: grayedge COMMAND ARGS... (see grayedge --help)\n");
    return kExitUsage;
  }
  const std::string name = argv[1];
  if (name == "--help" || name == "-h") {
    PrintHelp();
    return kExitOk;
  }
  if (name == "--version") {
    std::printf("grayedge %s\n", GRAYEDGE_VERSION);
    return kExitOk;
  }
  for (const Command& command : Commands()) {
    if (name == command.name) {
      const Arguments arguments(argv + 2, argv + argc);
      for (const std::string& argument : arguments) {
        if (argument == "--help") {
          std::printf("usage: grayedge %s %s\n  %s\n", command.name, command.usage,
                      command.summary);
          return kExitOk;
        }
      }
      return command.run(arguments);
    }
  }
  std::fprintf(
      stderr,
      "grayedge: unknown command '%s'\nusage: grayedge COMMAND ARGS... (see grayedge --help)\n",
      name.c_str());
  return kExitUsage;
}
