#include "cli/report.h"

#include <cstdio>

#include "cli/command_table.h"

namespace grayedge::cli {

std::string InputName(const std::string& operand) {
  return operand == "-" ? "standard input" : operand;
}

std::string OutputName(const std::string& operand) {
  return operand == "-" ? "standard output" : operand;
}

void ReportFile(const std::string& file, const std::string& reason) {
  std::fprintf(stderr, "grayedge: %s: %s\n", file.c_str(), reason.c_str());
}

int Fail(const std::string& file, const Status& status) {
  ReportFile(file, status.reason);
  return kExitFailure;
}

void Warn(const std::string& file, const std::string& text) {
  std::fprintf(stderr, "grayedge: %s: warning: %s\n", file.c_str(), text.c_str());
}

int UsageError(const std::string& command, const std::string& problem) {
  std::fprintf(stderr, "grayedge: %s\n", problem.c_str());
  const Command* found = FindCommand(command);
  if (found) {
    std::fprintf(stderr, "usage: grayedge %s [OPTIONS] %s (see grayedge %s --help)\n", found->name,
                 found->operands, found->name);
  } else {
    std::fprintf(stderr, "usage: grayedge COMMAND ... (see grayedge --help)\n");
  }
  return kExitUsage;
}

}  // namespace grayedge::cli
