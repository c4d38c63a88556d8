// grayedge: the command-line face of the library. See PrintHelp for what
// it reads and writes, and cli/report.h for its exit statuses.
#include <CLI/CLI.hpp>
#ifdef __GLIBC__
#include <malloc.h>
#endif
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "cli/command_table.h"
#include "cli/quote.h"
#include "cli/report.h"
#include "cli/suggest.h"
#include "common/output_file.h"
#include "grayedge/messages.h"

namespace grayedge::cli {

namespace {

void PrintHelp() {
  std::printf("usage: grayedge COMMAND [OPTIONS] OPERANDS...\n\nCommands:\n");
  for (const Command& command : Commands()) {
    std::printf("  %-6s %s\n", command.name, command.summary);
  }
  std::printf(
      "\n'grayedge COMMAND --help' lists a command's options; --version prints the\n"
      "version.\n"
      "\n"
      "IN may be any Netpbm file (PBM, PGM, PPM, PAM; plain or raw), PNG, JPEG,\n"
      "TIFF or WebP, recognised by its content; samples arrive as 8 bits and an\n"
      "alpha channel is dropped. '-' as IN reads standard input and as OUT writes\n"
      "standard output; each is '-' when not given (grayedge edges < in.ppm >\n"
      "out.pgm), but neither may be a terminal.\n"
      "OUT is written whole or not at all: it is replaced only once complete.\n"
      "Many frames: '--out-dir DIR FILE...' writes DIR/NAME.EXT for each FILE, and\n"
      "IN '-' may be a stream of Netpbm, PNG, JPEG or WebP images (see 'grayedge\n"
      "COMMAND --help'). OUT's format is --format if given, otherwise its\n"
      "ending's: .pgm .ppm .pnm .pam .png .jpg .jpeg .tif .tiff .webp; another\n"
      "ending is a usage error; a name without one, and '-', are a raw PGM (or,\n"
      "from mark on a pixmap, a raw PPM).\n"
      "\n"
      "Exit status: 0 done; 1 unreadable or rejected input, unwritable output or\n"
      "no memory (a line 'grayedge: FILE: reason' on standard error); 2 usage error.\n");
}

// Messages CLI11 words for itself, put as "OPTION: what is wrong".
std::string Problem(const CLI::ParseError& error) {
  const std::string what = error.what();
  if (dynamic_cast<const CLI::ArgumentMismatch*>(&error)) {
    const std::size_t colon = what.find(':');
    if (colon != std::string::npos) return what.substr(0, colon) + ": needs a value";
  }
  return what;
}

// A command's help: our usage line and summary, then CLI11's option list.
class CommandHelp : public CLI::Formatter {
 public:
  explicit CommandHelp(const Command& command) : command_(command) {}
  std::string make_description(const CLI::App*) const override {
    return std::string("usage: grayedge ") + command_.name + " [OPTIONS] " + command_.operands +
           "\n  " + command_.summary + "\n";
  }
  std::string make_usage(const CLI::App*, std::string) const override { return ""; }

 private:
  const Command& command_;
};

const char* const kVersion = "grayedge " GRAYEDGE_VERSION;

// "--sigam: unknown option; did you mean --sigma?" (the value of
// "--sigam=2" left out).
std::string UnknownOption(const CLI::App& app, const std::string& given) {
  const std::string name = given.substr(0, given.find('='));
  std::vector<std::string> known;
  for (const CLI::Option* option : app.get_options()) {
    for (const std::string& letters : option->get_lnames()) known.push_back("--" + letters);
  }
  std::string text = QuoteName(name) + ": unknown option";
  const std::string nearest = NearestName(name, known);
  if (!nearest.empty()) text += "; did you mean " + nearest + "?";
  return text;
}

// CLI11 takes "--sigma=" as "--sigma" alone and gives it the next operand,
// so that a script's unset variable in "--magnitude=$M in.pgm out.pgm" would
// make the input the magnitude file: an empty "=" value is refused first.
std::string EmptyValue(const CLI::App& app, int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    const std::string given = argv[i];
    if (given == "--") break;
    if (given.size() < 4 || given.compare(0, 2, "--") != 0 || given.back() != '=') continue;
    const std::string name = given.substr(0, given.size() - 1);
    if (name.find('=') != std::string::npos) continue;  // "--a==": the value is "="
    const CLI::Option* option = app.get_option_no_throw(name);
    if (option && option->get_items_expected_max() > 0) return name + ": empty value";
  }
  return "";
}

int RunCommand(const Command& command, int argc, char** argv) {
  CLI::App app(command.summary, std::string("grayedge ") + command.name);
  app.formatter(std::make_shared<CommandHelp>(command));
  app.set_help_flag("-h,--help", "print this help and exit");
  app.set_version_flag("--version", kVersion, "print the version and exit");
  app.allow_extras();  // unknown options are reported below, by name
  const Runner run = command.define(app);
  const std::string empty = EmptyValue(app, argc, argv);
  if (!empty.empty()) return UsageError(command.name, empty);
  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp&) {
    // Flushed here: a help longer than the stream's buffer fails in
    // mid-text, and the reason (errno) is known only then.
    errno = 0;
    if (std::fputs(app.help().c_str(), stdout) == EOF || std::fflush(stdout) != 0) {
      ReportFile("standard output", std::strerror(errno ? errno : EIO));
      return kExitFailure;
    }
    return kExitOk;
  } catch (const CLI::CallForVersion&) {
    std::printf("%s\n", kVersion);
    return kExitOk;
  } catch (const CLI::ParseError& error) {
    return UsageError(command.name, Problem(error));
  }
  for (const std::string& extra : app.remaining()) {
    if (extra != "--") return UsageError(command.name, UnknownOption(app, extra));
  }
  return run();
}

int Main(int argc, char** argv) {
  if (argc < 2) return UsageError("", "no command given");
  const std::string name = argv[1];
  if (name == "--help" || name == "-h") {
    PrintHelp();
    return kExitOk;
  }
  if (name == "--version") {
    std::printf("%s\n", kVersion);
    return kExitOk;
  }
  const Command* command = FindCommand(name);
  if (!command) {
    std::vector<std::string> names = {"--help", "--version"};
    if (name.rfind("-", 0) != 0) {
      names.clear();
      for (const Command& known : Commands()) names.push_back(known.name);
    }
    std::string problem = QuoteAlways(name) + " is not a command";
    const std::string nearest = NearestName(name, names);
    if (!nearest.empty()) problem += "; did you mean " + nearest + "?";
    return UsageError("", problem);
  }
  return RunCommand(*command, argc - 1, argv + 1);
}

// What was printed must have reached standard output.
int CheckStandardOutput(int exitStatus) {
  errno = 0;
  if (std::fflush(stdout) == 0 && !std::ferror(stdout)) return exitStatus;
  if (exitStatus != kExitOk) return exitStatus;  // a failed image write has been reported
  ReportFile("standard output", std::strerror(errno ? errno : EIO));
  return exitStatus == kExitOk ? kExitFailure : exitStatus;
}

}  // namespace

}  // namespace grayedge::cli

int main(int argc, char** argv) {
  using namespace grayedge::cli;
  grayedge::ReserveStandardStreams();
#ifdef __GLIBC__
  // Frame after frame, a batch or a stream allocates and frees rasters of
  // the same sizes; memory freed stays in the process for the next frame
  // instead of going back to the system and faulting in again (rasters of
  // 32 MiB and more are still mapped and unmapped on their own).
  mallopt(M_MMAP_THRESHOLD, 32 << 20);
  mallopt(M_TRIM_THRESHOLD, 256 << 20);
  // The heap of each worker thread grows in steps of 8 MiB, not of the
  // page or two a row needs: every step is an mprotect that holds the
  // process's memory map against the page faults of all other threads
  // (half the system time of a 720p batch on 15 cores). Pages of a step
  // that stay unused are never touched.
  mallopt(M_TOP_PAD, 8 << 20);
#endif
  // Standard output carries images and info lines; every message goes to
  // standard error.
  grayedge::SetMessageStream(stderr);
  int exitStatus = kExitFailure;
  try {
    exitStatus = Main(argc, argv);
  } catch (const std::bad_alloc&) {
    // Temporary outputs were removed as the stack unwound.
    std::fputs("grayedge: out of memory\n", stderr);
    return kExitFailure;
  }
  return CheckStandardOutput(exitStatus);
}
