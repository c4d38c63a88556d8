#pragma once

// One input to one output: the steps every image command shares.

#include <functional>
#include <string>

#include "cli/options.h"
#include "common/status.h"
#include "loader/image_loader.h"
#include "loader/image_writer.h"

namespace grayedge::cli {

// What a command does to one image.
struct ImageWork {
  const char* command = "";  // for usage errors
  // Why the options do not suit this image (a usage error), or empty.
  std::function<std::string(const LoadedImage&)> check;
  // Turns the image, in place, into the result: `image.rgb` when
  // `image.colour`, else `image.gray`. A failure is reported against IN,
  // which `in` names for warnings.
  std::function<Status(LoadedImage& image, const std::string& in)> apply;
  // Write a graymap unless --format or OUT's name says otherwise; when
  // false the result's own kind is written.
  bool grayOutput = false;
};

// Loads IN ("-": standard input) with the system's reason on failure
// ("No such file or directory", "Is a directory", ...).
Status LoadInput(const std::string& in, LoadedImage& image);
// Opens IN for reading ("-": standard input, which the closer leaves open).
Status OpenInput(const std::string& in, std::FILE*& stream);
void CloseInput(std::FILE* stream);

// The format OUT is written in.
FileFormat OutputFormat(const ImageWork& work, const CommonOptions& options, const std::string& out,
                        const LoadedImage& result);
// Writes the result whole or not at all ("-": standard output, flushed).
Status SaveImage(const std::string& out, const LoadedImage& result, FileFormat format);

// Loads IN, refuses an image without pixels, checks, applies and saves,
// within the thread limit; reports any problem. Returns the exit status.
int RunImageJob(const ImageWork& work, const CommonOptions& options, const std::string& in,
                const std::string& out);
// A command of one IN and one OUT: checks the operands, then RunImageJob.
int RunImageCommand(const ImageWork& work, const CommonOptions& options);

}  // namespace grayedge::cli
