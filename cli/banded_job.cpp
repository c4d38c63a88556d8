#include "cli/banded_job.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <optional>
#include <fstream>
#include <string>

#include "cli/report.h"
#include "common/output_file.h"
#include "grayedge/image_limits.h"
#include "grayedge/image_writer.h"
#include "app/banded_files.h"

namespace grayedge::cli {

long long MemoryBudget(const CommonOptions& options) {
  return options.maxMemory > 0 ? options.maxMemory : AvailableMemory();
}

namespace {

// "64 KiB", "256 MiB", "1.5 GiB".
std::string Size(double bytes) {
  char text[32];
  if (bytes < 1048576.0) {
    std::snprintf(text, sizeof text, "%.0f KiB", std::ceil(bytes / 1024.0));
  } else if (bytes < 1073741824.0) {
    std::snprintf(text, sizeof text, "%.0f MiB", std::ceil(bytes / 1048576.0));
  } else {
    std::snprintf(text, sizeof text, "%.1f GiB", bytes / 1073741824.0);
  }
  return text;
}


}  // namespace

bool RunIfOverBudget(const ImageWork& work, const CommonOptions& options, const std::string& in,
                     const std::string& out, const RowProgress& progress, int& exitStatus,
                     const std::string* path) {
  const std::string& source = path ? *path : in;
  if (!work.bands.memory || source == "-") return false;
  ImageInfo info;
  if (!ReadImageInfo(source.c_str(), info)) return false;  // the load says why
  const double pixels = static_cast<double>(info.width) * static_cast<double>(info.height);
  if (pixels <= 0) return false;
  const long long budget = MemoryBudget(options);
  const double need = work.bands.memory(info, work.load);
  const bool over = budget > 0 && need > static_cast<double>(budget);
  if (!over && pixels <= static_cast<double>(kMaxPixels)) return false;
  const std::string why = over ? "the frame needs about " + Size(need) +
                                     " in memory, over the budget of " +
                                     Size(static_cast<double>(budget)) + " (--max-memory)"
                               : "the frame has more pixels than one held in memory may";
  if (pixels > static_cast<double>(kMaxBandedPixels)) {
    exitStatus = Fail(InputName(in), Rejected("image of " + std::to_string(info.width) + " by " +
                                              std::to_string(info.height) +
                                              " pixels is over the limit of 2^36 pixels"));
    return true;
  }
  if (!work.bands.run || !work.bands.unsupported.empty()) {
    const std::string reason = !work.bands.unsupported.empty()
                                   ? work.bands.unsupported
                                   : std::string(work.command) + " does not run in bands";
    exitStatus = Fail(InputName(in), Rejected(why + "; " + reason));
    return true;
  }
  std::optional<FileFormat> format = options.format;
  if (!format) format = FormatForName(out, FileFormat::kPgm).value_or(FileFormat::kPgm);
  if (options.formatNetpbm) format = FileFormat::kPgm;
  if (*format != FileFormat::kPgm) {
    exitStatus = Fail(OutputName(out), Rejected(why + "; only PGM is written in bands, not " +
                                                std::string(FormatExtension(*format) + 1)));
    return true;
  }
  std::unique_ptr<BandRows> rows;
  Status status = OpenBandRows(source.c_str(), work.load.keepDepth, work.load.grayWeights, rows);
  if (!status) {
    if (status.code == Status::Code::kRejected && status.reason.find("in bands") != std::string::npos) {
      status.reason = why + "; " + status.reason;
    }
    exitStatus = Fail(InputName(in), status);
    return true;
  }
  WarnOfUnusedQuality(options.quality, FileFormat::kPgm);
  OutputFile file;
  std::FILE* stream = stdout;
  if (out != "-") {
    status = file.Open(out.c_str());
    if (!status) {
      exitStatus = Fail(OutputName(out), status);
      return true;
    }
    stream = file.stream();
  }
  bool writeFailed = false;
  const BandedWork::Write write = [&](const void* data, std::size_t bytes) {
    if (std::fwrite(data, 1, bytes, stream) == bytes) return OkStatus();
    writeFailed = true;
    return SystemError(errno ? errno : EIO);
  };
  status = work.bands.run(*rows, write, budget, progress);
  if (status) {
    if (out == "-") {
      if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        status = SystemError(errno ? errno : EIO);
        writeFailed = true;
      }
    } else {
      status = file.Commit();
      writeFailed = !status;
    }
  } else if (out != "-") {
    file.Discard();
  }
  if (!status) {
    exitStatus = Fail(writeFailed ? OutputName(out) : InputName(in), status);
    return true;
  }
  exitStatus = kExitOk;
  return true;
}

}  // namespace grayedge::cli
