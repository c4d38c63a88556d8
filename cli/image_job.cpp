#include "cli/image_job.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>

#include "cli/report.h"
#include "common/output_file.h"
#include "common/parallel.h"

namespace grayedge::cli {

Status OpenInput(const std::string& in, std::FILE*& stream) {
  if (in == "-") {
    stream = stdin;
    return OkStatus();
  }
  stream = std::fopen(in.c_str(), "rb");
  if (!stream) return SystemError(errno);
  // A directory opens on Linux; reading it would fail with a vaguer reason.
  struct stat info;
  if (fstat(fileno(stream), &info) == 0 && S_ISDIR(info.st_mode)) {
    std::fclose(stream);
    stream = nullptr;
    return SystemError(EISDIR);
  }
  return OkStatus();
}

void CloseInput(std::FILE* stream) {
  if (stream && stream != stdin) std::fclose(stream);
}

Status LoadInput(const std::string& in, LoadedImage& image) {
  std::FILE* stream = nullptr;
  Status status = OpenInput(in, stream);
  if (!status) return status;
  status = LoadImage(stream, image);
  CloseInput(stream);
  return status;
}

FileFormat OutputFormat(const ImageWork& work, const CommonOptions& options, const std::string& out,
                        const LoadedImage& result) {
  if (options.format) return *options.format;
  const FileFormat natural =
      work.grayOutput || !result.colour ? FileFormat::kPgm : FileFormat::kPpm;
  return out == "-" ? natural : FormatForName(out, natural);
}

Status SaveImage(const std::string& out, const LoadedImage& result, FileFormat format) {
  auto write = [&result, format](std::FILE* stream) {
    return result.colour ? WriteImage(stream, result.rgb, format)
                         : WriteImage(stream, result.gray, format);
  };
  if (out != "-") return WriteWholeFile(out.c_str(), write);
  Status status = write(stdout);
  if (status && (std::fflush(stdout) != 0 || std::ferror(stdout))) {
    status = SystemError(errno ? errno : EIO);
  }
  return status;
}

int RunImageJob(const ImageWork& work, const CommonOptions& options, const std::string& in,
                const std::string& out) {
  int exitStatus = kExitOk;
  WithThreads(options.threads, [&] {
    LoadedImage image;
    Status status = LoadInput(in, image);
    if (!status) {
      exitStatus = Fail(InputName(in), status);
      return;
    }
    const int width = image.colour ? image.rgb.width : image.gray.width;
    const int height = image.colour ? image.rgb.height : image.gray.height;
    if (width == 0 || height == 0) {
      ReportFile(InputName(in), width == 0 ? "width is zero: the image has no pixels"
                                           : "height is zero: the image has no pixels");
      exitStatus = kExitFailure;
      return;
    }
    if (work.check) {
      const std::string problem = work.check(image);
      if (!problem.empty()) {
        exitStatus = UsageError(work.command, problem);
        return;
      }
    }
    if (work.apply && !(status = work.apply(image, InputName(in)))) {
      exitStatus = Fail(InputName(in), status);
      return;
    }
    status = SaveImage(out, image, OutputFormat(work, options, out, image));
    if (!status) exitStatus = Fail(OutputName(out), status);
  });
  return exitStatus;
}

int RunImageCommand(const ImageWork& work, const CommonOptions& options) {
  if (options.files.size() != 2) {
    return UsageError(work.command, options.files.size() < 2 ? "expected IN and OUT"
                                                             : "expected only IN and OUT");
  }
  return RunImageJob(work, options, options.files[0], options.files[1]);
}

}  // namespace grayedge::cli
