/*
 * Prints a line of header facts for each named image, followed by the text entries it carries,
 * without loading pixels into a raster. The option fills a shared list at parsing; the returned
 * runner checks that list for terminal input, then opens, reads, closes and prints one file at a
 * time.
 */
#include <CLI/CLI.hpp>
#include <cstdio>
#include <memory>

#include "cli/command_table.h"
#include "cli/image_job.h"
#include "cli/quote.h"
#include "cli/report.h"

namespace grayedge::cli {

namespace {

// "PPM raw, 640 by 480, maxval 255, depth 8, channels 3": the fields in a
// fixed order after "FILE: ", ", alpha" last when the file has it.
std::string Describe(const ImageInfo& info) {
  std::string text = FormatName(info.format);
  const bool netpbm = info.format == ImageFormat::kPbm || info.format == ImageFormat::kPgm ||
                      info.format == ImageFormat::kPpm || info.format == ImageFormat::kPam;
  if (netpbm) text += info.plain ? " plain" : " raw";
  text += ", " + std::to_string(info.width) + " by " + std::to_string(info.height);
  text += ", maxval " + std::to_string(info.maxVal);
  text += ", depth " + std::to_string(info.bitDepth);
  text += ", channels " + std::to_string(info.channels);
  if (info.alpha) text += ", alpha";
  // Orientation 1 adds nothing; a file stored 640 by 480 with orientation 6 ends in ", orientation
  // 6, shown 480 by 640".
  if (info.orientation != 1) {
    text += ", orientation " + std::to_string(info.orientation) + ", shown " +
            std::to_string(info.shownWidth()) + " by " + std::to_string(info.shownHeight());
  }
  return text;
}

int PrintInfo(const std::string& file) {
  std::FILE* stream = nullptr;
  Status status = OpenInput(file, stream);
  ImageInfo info;
  if (status) status = ReadImageInfo(stream, info);
  // Closed before the status is tested, so a failed read leaks no stream; after a failed open the
  // stream is null, which CloseInput accepts.
  CloseInput(stream);
  if (!status) return Fail(InputName(file), status);
  WarnOfExif(InputName(file), info);
  std::printf("%s: %s\n", QuoteName(file).c_str(), Describe(info).c_str());
  // The file's text after it, each entry on a line of its own, indented.
  for (const ImageText& entry : info.text) {
    std::printf("  %s: %s\n", OneLine(entry.key).c_str(), OneLine(entry.value).c_str());
  }
  return kExitOk;
}

}  // namespace

Runner DefineInfo(CLI::App& app) {
  // Shared with the runner, which keeps the list alive after this function has returned.
  auto files = std::make_shared<std::vector<std::string>>();
  app.add_option("FILE", *files)->group("");
  app.footer(
      "One line per FILE ('-', or no FILE, is standard input): 'FILE: FORMAT\n"
      "ENCODING, W by H, maxval M, depth D, channels C[, alpha][, orientation O,\n"
      "shown W2 by H2]', ENCODING raw or plain for Netpbm, O the Exif orientation\n"
      "(2 to 8) and W2 by H2 the size the commands read; FILE quoted as ls quotes\n"
      "it where it needs quotes. The file's text follows, one '  KEY: VALUE' line\n"
      "an entry (PNG text chunks, TIFF Software and ImageDescription, JPEG\n"
      "comments, WebP XMP), control characters and the controls that reorder\n"
      "text written as \\n, \\t or \\ooo.");
  return [files] {
    if (files->empty()) files->push_back("-");
    // Every name is checked before any file is read, so a usage error comes before any output. The
    // empty OUT skips the output check: this text may go to a terminal.
    for (const std::string& file : *files) {
      if (const std::string problem = TerminalProblem(file, ""); !problem.empty()) {
        return UsageError("info", problem);
      }
    }
    int exitStatus = kExitOk;
    for (const std::string& file : *files) {
      // A failed file does not stop the rest, and later successes leave the failure status
      // standing.
      if (PrintInfo(file) != kExitOk) exitStatus = kExitFailure;
    }
    return exitStatus;
  };
}

}  // namespace grayedge::cli
