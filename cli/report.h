#pragma once

// What grayedge says on standard error, and its exit statuses.

#include <functional>
#include <string>

#include "grayedge/status.h"

namespace grayedge::cli {

constexpr int kExitOk = 0;
constexpr int kExitFailure = 1;  // unreadable or rejected input, unwritable output, no memory
constexpr int kExitUsage = 2;    // the command line is wrong, or does not suit the input

// How an operand is named in messages: "-" is "standard input" or "standard
// output", any other name is quoted where it needs it (cli/quote.h).
std::string InputName(const std::string& operand);
std::string OutputName(const std::string& operand);

// Where report lines go (each ends in a newline): standard error, or while
// a progress line is shown, through it so that it stays intact. Empty
// restores standard error.
void SetReportWriter(std::function<void(const std::string& line)> writer);

// "grayedge: FILE: reason", FILE as InputName or OutputName gives it.
void ReportFile(const std::string& file, const std::string& reason);
// The same with a Status's reason; returns kExitFailure.
int Fail(const std::string& file, const Status& status);
// "grayedge: FILE: warning: text"; the exit status is not changed.
void Warn(const std::string& file, const std::string& text);
// "grayedge: warning: text", for a setting that works other than meant.
void WarnOfSetting(const std::string& text);
// "grayedge: problem" and the command's usage line; returns kExitUsage.
int UsageError(const std::string& command, const std::string& problem);

}  // namespace grayedge::cli
