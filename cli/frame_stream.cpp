#include "cli/frame_stream.h"

#include <cerrno>

#include "cli/report.h"
#include "common/output_file.h"
#include "grayedge/parallel.h"

namespace grayedge::cli {

Status ForEachFrame(std::FILE* stream,
                    const std::function<Status(LoadedImage& image, long frame)>& each,
                    const LoadOptions& load) {
  for (long frame = 1;; ++frame) {
    LoadedImage image;
    Status status = LoadImage(stream, image, load);
    if (status) status = each(image, frame);
    const bool more = status && MoreImagesFollow(stream);
    if (!status && frame > 1) {
      status.reason = "frame " + std::to_string(frame) + ": " + status.reason;
    }
    if (!status || !more) return status;
  }
}

int RunFrameStream(const ImageWork& work, const CommonOptions& options, const std::string& out) {
  OutputFile file;
  std::FILE* target = stdout;
  if (out != "-") {
    if (Status status = file.Open(out.c_str()); !status) return Fail(OutputName(out), status);
    target = file.stream();
  }
  bool usage = false;
  bool writeFailed = false;
  Status status;
  WithThreads(options.threads, [&] {
    status = ForEachFrame(stdin, [&](LoadedImage& image, long frame) {
      Status done = ProcessImage(work, image, "-", RowProgress(), usage);
      if (!done) return done;
      const FileFormat format = OutputFormat(work, options, out, image);
      if (format == FileFormat::kPng && frame > 1) {
        writeFailed = true;  // OUT cannot take the frame
        return InvalidArgument("a PNG file holds one image; write the frames as Netpbm");
      }
      done = GrayForFormat(work, image, format);
      if (!done) return done;
      done = WriteResult(target, image, format);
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

}  // namespace grayedge::cli
