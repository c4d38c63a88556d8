/*
 * Builds the program's messages and sends each as one finished line through WriteLine, to the
 * installed writer or else to standard error. Fail and UsageError also return the exit status, so
 * a caller can report and return in one statement. The writer is shared by the whole process
 * without a lock, so it should be set while no other thread reports.
 */
#include "cli/report.h"

#include <cstdio>

#include "cli/command_table.h"
#include "cli/quote.h"

namespace grayedge::cli {

namespace {

std::function<void(const std::string&)>& ReportWriter() {
  static std::function<void(const std::string&)> writer;
  return writer;
}

void WriteLine(const std::string& line) {
  if (ReportWriter()) {
    ReportWriter()(line);
  } else {
    std::fputs(line.c_str(), stderr);
  }
}

}  // namespace

void SetReportWriter(std::function<void(const std::string& line)> writer) {
  // Whatever the writer captures must live until it is replaced; pass an empty one before
  // destroying it.
  ReportWriter() = std::move(writer);
}

std::string InputName(const std::string& operand) {
  return operand == "-" ? "standard input" : QuoteName(operand);
}

std::string OutputName(const std::string& operand) {
  return operand == "-" ? "standard output" : QuoteName(operand);
}

void ReportFile(const std::string& file, const std::string& reason) {
  WriteLine("grayedge: " + file + ": " + reason + "\n");
}

int Fail(const std::string& file, const Status& status) {
  ReportFile(file, status.reason);
  return kExitFailure;
}

void Warn(const std::string& file, const std::string& text) {
  WriteLine("grayedge: " + file + ": warning: " + text + "\n");
}

void WarnOfSetting(const std::string& text) { WriteLine("grayedge: warning: " + text + "\n"); }

int UsageError(const std::string& command, const std::string& problem) {
  // Goes straight to standard error, not through the writer. `problem` is an argument and not the
  // format, since quoted user text may contain '%'.
  std::fprintf(stderr, "grayedge: %s\n", problem.c_str());
  const Command* found = FindCommand(command);
  // An unknown command name finds nothing and gets the general usage line.
  if (found) {
    std::fprintf(stderr, "usage: grayedge %s [OPTIONS] %s (see grayedge %s --help)\n", found->name,
                 found->operands, found->name);
  } else {
    std::fprintf(stderr, "usage: grayedge COMMAND ... (see grayedge --help)\n");
  }
  return kExitUsage;
}

}  // namespace grayedge::cli
