#include "cli/frame_stream.h"

#include <unistd.h>

#include <cctype>
#include <cerrno>

#include "cli/batch.h"
#include "cli/frame_names.h"
#include "cli/report.h"
#include "cli/waiting_input.h"
#include "common/output_file.h"
#include "grayedge/parallel.h"

namespace grayedge::cli {

Status ForEachFrame(std::FILE* stream,
                    const std::function<Status(LoadedImage& image, long frame)>& each,
                    const LoadOptions& load) {
  for (long frame = 1;; ++frame) {
    LoadedImage image;
    Status status = LoadImage(stream, image, load);
    // The first frame's decoder memory goes back: a single image from a
    // pipe then peaks as from a file, and later frames reuse what the ones
    // before them freed.
    if (frame == 1) ReturnFreedMemory();
    if (status) WarnOfExif(InputName("-") + ": frame " + std::to_string(frame), image.info);
    if (status) status = each(image, frame);
    errno = 0;
    const bool more = status && MoreImagesFollow(stream);
    // A stream that fails between frames (a non-blocking pipe that is
    // empty for a moment) has not ended: its later frames would be lost.
    if (status && !more && std::ferror(stream)) {
      status = SystemError(errno ? errno : EIO);
      status.reason = "after frame " + std::to_string(frame) + ": " + status.reason;
      return status;
    }
    if (!status && frame > 1) {
      status.reason = "frame " + std::to_string(frame) + ": " + status.reason;
    }
    if (!status || !more) return status;
  }
}

namespace {

// Whether an output of `format` can hold frame `frame`: a Netpbm file holds
// any number; a stream on '-' of PNG, JPEG or WebP frames too, as ffmpeg
// reads them back; a named file of another format holds one.
Status FrameFits(FileFormat format, long frame, bool toStdout) {
  if (frame == 1) return OkStatus();
  const bool netpbm =
      format == FileFormat::kPgm || format == FileFormat::kPpm || format == FileFormat::kPam;
  if (netpbm || (toStdout && format != FileFormat::kTiff)) return OkStatus();
  std::string name = FormatExtension(format) + 1;
  for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return InvalidArgument("a " + name + " file holds one image; write the frames to '-', " +
                         "with --out-dir, or as Netpbm");
}

}  // namespace

int RunFrameStream(const ImageWork& work, const CommonOptions& options, const std::string& out) {
  OutputFile file;
  std::FILE* target = stdout;
  if (out != "-") {
    if (Status status = file.Open(out.c_str()); !status) return Fail(OutputName(out), status);
    target = file.stream();
  }
  bool usage = false;
  bool writeFailed = false;
  WriteOptions settings;
  settings.quality = options.quality;
  Status status;
  WithThreads(options.threads, [&] {
    status = ForEachFrame(WaitingStandardInput(), [&](LoadedImage& image, long frame) {
      Status done = ProcessImage(work, image, "-", RowProgress(), usage);
      if (!done) return done;
      const FileFormat format = OutputFormat(work, options, out, image);
      WarnOfUnusedQuality(options.quality, format);
      if (done = FrameFits(format, frame, out == "-"); !done) {
        writeFailed = true;  // OUT cannot take the frame
        return done;
      }
      done = GrayForFormat(work, image, format);
      if (!done) return done;
      done = WriteResult(target, image, format, settings);
      // Each frame goes on down a pipe as soon as it is done.
      if (done && (target == stdout || file.direct()) && std::fflush(target) != 0) {
        done = SystemError(errno);
      }
      writeFailed = !done;
      return done;
    }, work.load);
  });
  if (!status) {
    file.Discard();
    if (usage) return UsageError(work.command, status.reason);
    return Fail(writeFailed ? OutputName(out) : InputName("-"), status);
  }
  if (out != "-") {
    if (Status committed = file.Commit(); !committed) return Fail(OutputName(out), committed);
  }
  std::string other;
  if (work.finish) {
    if (Status finished = work.finish(other); !finished) return Fail(OutputName(other), finished);
  }
  return kExitOk;
}

int RunFramesToFolder(const ImageWork& work, const CommonOptions& options) {
  if (Status status = MakeFolders(options.outDir); !status) {
    return Fail(OutputName(options.outDir), status);
  }
  const std::size_t dot = options.frameName.find_last_of('.');
  const bool ending = dot != std::string::npos && dot > 0;
  if (const std::string problem = OutputNameProblem(options, options.frameName);
      ending && !problem.empty()) {
    return UsageError(work.command, "--frame-name: " + problem);
  }
  std::string prefix = options.outDir;
  if (prefix.back() != '/') prefix += '/';
  bool usage = false;
  std::string failedOutput;
  Status status;
  WithThreads(options.threads, [&] {
    status = ForEachFrame(WaitingStandardInput(), [&](LoadedImage& image, long frame) {
      Status done = ProcessImage(work, image, "-", RowProgress(), usage);
      if (!done) return done;
      // A pattern with an ending of its own names the format, as OUT does.
      const std::string name = prefix + FrameName(options.frameName, frame);
      const FileFormat format = OutputFormat(work, options, name, image);
      const std::string output = ending ? name : name + FormatExtension(format);
      if (options.skipExisting && access(output.c_str(), F_OK) == 0) return OkStatus();
      done = GrayForFormat(work, image, format);
      if (done) done = SaveImage(output, image, format, options.quality);
      if (!done) failedOutput = output;
      return done;
    }, work.load);
  });
  if (!status) {
    if (usage) return UsageError(work.command, status.reason);
    return Fail(failedOutput.empty() ? InputName("-") : failedOutput, status);
  }
  return kExitOk;
}

}  // namespace grayedge::cli
