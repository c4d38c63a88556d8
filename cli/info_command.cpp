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
  return text;
}

int PrintInfo(const std::string& file) {
  std::FILE* stream = nullptr;
  Status status = OpenInput(file, stream);
  ImageInfo info;
  if (status) status = ReadImageInfo(stream, info);
  CloseInput(stream);
  if (!status) return Fail(InputName(file), status);
  std::printf("%s: %s\n", QuoteName(file).c_str(), Describe(info).c_str());
  // The file's text after it, each entry on a line of its own, indented.
  for (const ImageText& entry : info.text) {
    std::printf("  %s: %s\n", OneLine(entry.key).c_str(), OneLine(entry.value).c_str());
  }
  return kExitOk;
}

}  // namespace

Runner DefineInfo(CLI::App& app) {
  auto files = std::make_shared<std::vector<std::string>>();
  app.add_option("FILE", *files)->group("");
  app.footer(
      "One line per FILE ('-', or no FILE, is standard input): 'FILE: FORMAT\n"
      "ENCODING, W by H, maxval M, depth D, channels C[, alpha]', ENCODING raw or\n"
      "plain for Netpbm; FILE quoted as ls quotes it where it needs quotes. The\n"
      "file's text follows, one '  KEY: VALUE' line an entry (PNG text chunks, TIFF\n"
      "Software and ImageDescription, JPEG comments, WebP XMP), control characters\n"
      "written as \\n, \\t or \\ooo.");
  return [files] {
    if (files->empty()) files->push_back("-");
    for (const std::string& file : *files) {
      if (const std::string problem = TerminalProblem(file, ""); !problem.empty()) {
        return UsageError("info", problem);
      }
    }
    int exitStatus = kExitOk;
    for (const std::string& file : *files) {
      if (PrintInfo(file) != kExitOk) exitStatus = kExitFailure;
    }
    return exitStatus;
  };
}

}  // namespace grayedge::cli
