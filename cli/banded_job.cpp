/*
 * Decides from an image file's header whether a command's frame may be held whole in memory, and
 * if not runs it in bands of rows or refuses with a reason. The run opens a row reader on the
 * source and an encoder on OUT, hands both to the command's own band function, then commits or
 * discards the file. Everything that can be refused from the header is refused before OUT is
 * opened, except TIFF to an output that cannot seek. A batch frame gets only the size check, since
 * batches are not run in bands.
 */
#include "cli/banded_job.h"

#include <sys/stat.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <optional>
#include <fstream>
#include <string>

#include "cli/provenance.h"
#include "cli/report.h"
#include "common/output_file.h"
#include "grayedge/image_limits.h"
#include "grayedge/image_writer.h"
#include "app/banded_files.h"
#include "app/row_outputs.h"
#include "loader/netpbm_rows.h"

namespace grayedge::cli {

// A positive --max-memory wins over what the machine reports. A result of 0 or less switches the
// budget test off in RunIfOverBudget, leaving only the pixel limit.
long long MemoryBudget(const CommonOptions& options) {
  return options.maxMemory > 0 ? options.maxMemory : AvailableMemory();
}

namespace {

// "1 byte", "100 bytes", "64 KiB", "256 MiB", "1.5 GiB".
std::string Size(double bytes) {
  // KiB and MiB are rounded up, so a need is not understated there: 65537 bytes print as "65 KiB".
  // GiB is rounded to the nearest tenth.
  char text[32];
  if (bytes < 1024.0) {
    std::snprintf(text, sizeof text, "%.0f %s", bytes, bytes == 1 ? "byte" : "bytes");
  } else if (bytes < 1048576.0) {
    std::snprintf(text, sizeof text, "%.0f KiB", std::ceil(bytes / 1024.0));
  } else if (bytes < 1073741824.0) {
    std::snprintf(text, sizeof text, "%.0f MiB", std::ceil(bytes / 1048576.0));
  } else {
    std::snprintf(text, sizeof text, "%.1f GiB", bytes / 1073741824.0);
  }
  return text;
}


// A run's output, telling whether it failed (OUT is then named).
struct TrackedOutput : RowOutput {
  explicit TrackedOutput(std::unique_ptr<RowOutput> output) : inner(std::move(output)) {}
  Status Begin(int width, int height, int bits, int maxVal,
               const std::vector<ImageText>& text) override {
    return Track(inner->Begin(width, height, bits, maxVal, text));
  }
  Status Rows(const void* const* rows, int count) override { return Track(inner->Rows(rows, count)); }
  Status End() override { return Track(inner->End()); }
  // Passes the status through and remembers a failure for good: a later success does not clear it.
  // The band function returns one status for reading and writing alike, so this flag is what tells
  // the two apart.
  Status Track(Status status) {
    failed = failed || !status;
    return status;
  }
  // Owned here, and reset by the run before the output stream is closed.
  std::unique_ptr<RowOutput> inner;
  bool failed = false;
};

}  // namespace

// The product is taken in doubles because a 32-bit one would overflow, as at 65536 by 32768. A
// frame exactly at the limit passes.
Status BandedSizeProblem(const ImageInfo& info) {
  if (static_cast<double>(info.width) * static_cast<double>(info.height) <=
      static_cast<double>(kMaxBandedPixels)) {
    return OkStatus();
  }
  return Rejected("image of " + std::to_string(info.width) + " by " + std::to_string(info.height) +
                  " pixels is over the limit of 2^36 pixels");
}

Status BatchFrameWithinBudget(const ImageWork& work, const CommonOptions& options,
                              const std::string& in) {
  // Only a budget the user gave counts here; unlike RunIfOverBudget, this does not fall back on
  // the available memory.
  if (options.maxMemory <= 0 || !work.bands.memory) return OkStatus();
  struct stat st;
  if (stat(in.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return OkStatus();
  ImageInfo info;
  if (!ReadImageInfo(in.c_str(), info)) return OkStatus();  // the load says why
  const double need = work.bands.memory(info, work.load);
  if (need <= static_cast<double>(options.maxMemory)) return OkStatus();
  return Rejected("the frame needs about " + Size(need) + " in memory, over the budget of " +
                  Size(static_cast<double>(options.maxMemory)) +
                  " (--max-memory); frames of a batch (--out-dir) are not run in bands");
}

// False leaves exitStatus untouched, and the frame is still to be run in memory. True means the
// frame has been dealt with, run or refused, and exitStatus is set.
bool RunIfOverBudget(const ImageWork& work, const CommonOptions& options, const std::string& in,
                     const std::string& out, const RowProgress& progress, int& exitStatus,
                     const std::string* path) {
  // The file read may differ from the name shown: messages and provenance use `in`, while every
  // open uses `source`.
  const std::string& source = path ? *path : in;
  if (!work.bands.memory || source == "-") return false;
  // Only a regular file is looked at ahead: a header read from a pipe
  // (a process substitution, a FIFO) would be gone for the load.
  struct stat st;
  if (stat(source.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  ImageInfo info;
  if (!ReadImageInfo(source.c_str(), info)) return false;  // the load says why
  const double pixels = static_cast<double>(info.width) * static_cast<double>(info.height);
  if (pixels <= 0) return false;
  const long long budget = MemoryBudget(options);
  const double need = work.bands.memory(info, work.load);
  const bool over = budget > 0 && need > static_cast<double>(budget);
  // Either reason is enough: a frame well within the budget still goes to bands when it has more
  // pixels than kMaxPixels.
  if (!over && pixels <= static_cast<double>(kMaxPixels)) return false;
  // Opens the refusals below, so that the user learns why bands were tried at all. The budget is
  // named when both reasons hold.
  const std::string why = over ? "the frame needs about " + Size(need) +
                                     " in memory, over the budget of " +
                                     Size(static_cast<double>(budget)) + " (--max-memory)"
                               : "the frame has more pixels than one held in memory may";
  if (Status status = BandedSizeProblem(info); !status) {
    exitStatus = Fail(InputName(in), status);
    return true;
  }
  // Rows are read as stored: a frame to be turned cannot run in bands.
  if (work.load.orient && info.orientation != 1) {
    exitStatus = Fail(InputName(in), Rejected(why + "; an image turned by its Exif orientation (" +
                                              std::to_string(info.orientation) +
                                              ") does not run in bands (--no-orient reads it as "
                                              "stored)"));
    return true;
  }
  // A command may have a band function and still be barred by the options in use; that specific
  // reason is preferred to the general one.
  if (!work.bands.run || !work.bands.unsupported.empty()) {
    const std::string reason = !work.bands.unsupported.empty()
                                   ? work.bands.unsupported
                                   : std::string(work.command) + " does not run in bands";
    exitStatus = Fail(InputName(in), Rejected(why + "; " + reason));
    return true;
  }
  // mark writes IN's kind, PPM for a pixmap; gray and edges a graymap.
  const FileFormat natural =
      work.bands.keepColour && info.channels >= 3 ? FileFormat::kPpm : FileFormat::kPgm;
  // An explicit format comes before OUT's extension, and the natural format is the last resort.
  // formatNetpbm overrides all three.
  std::optional<FileFormat> format = options.format;
  if (!format) format = FormatForName(out, natural).value_or(natural);
  if (options.formatNetpbm) format = natural;
  const bool netpbm = info.format == ImageFormat::kPgm || info.format == ImageFormat::kPpm ||
                      info.format == ImageFormat::kPam;
  if (work.bands.keepColour && !netpbm) {
    exitStatus = Fail(InputName(in), Rejected(why + "; " + work.command +
                                              " reads only raw Netpbm files in bands, not " +
                                              FormatName(info.format)));
    return true;
  }
  // Colour rows are written only in the natural format, so a pixmap asked for as PNG is refused
  // here although the next test would let PNG through.
  if (work.bands.keepColour && *format != natural) {
    exitStatus = Fail(OutputName(out), Rejected(why + "; " + work.command + " writes " +
                                                FormatName(natural == FileFormat::kPpm
                                                               ? ImageFormat::kPpm
                                                               : ImageFormat::kPgm) +
                                                " in bands, not " +
                                                std::string(FormatExtension(*format) + 1)));
    return true;
  }
  if (*format != FileFormat::kPgm && *format != FileFormat::kPpm && *format != FileFormat::kPng &&
      *format != FileFormat::kTiff) {
    exitStatus = Fail(OutputName(out), Rejected(why + "; PGM, PNG and TIFF are written in bands, not " +
                                                std::string(FormatExtension(*format) + 1)));
    return true;
  }
  // Bands carry no alpha: an OUT that would hold it in memory is refused
  // rather than written without it (a run's output must not hang on the
  // budget).
  if (work.load.keepAlpha && info.alpha &&
      (*format == FileFormat::kPng || *format == FileFormat::kTiff)) {
    exitStatus = Fail(InputName(in), Rejected(why + "; alpha is not kept in bands (a PGM OUT "
                                                    "leaves it out)"));
    return true;
  }
  // The input is opened before OUT, so an unreadable source leaves OUT untouched.
  std::unique_ptr<BandRows> rows;
  Status status;
  if (work.bands.keepColour) {
    auto netpbm = std::make_unique<NetpbmRows>();
    status = netpbm->Open(source.c_str(), work.load.keepDepth, true);
    rows = std::move(netpbm);
  } else {
    status = OpenBandRows(source.c_str(), work.load.keepDepth, work.load.grayWeights, rows);
  }
  if (!status) {
    // Matches on the reader's wording: a rejection that mentions "in bands" gets the reason for
    // banding put in front. Rewording those messages changes what is printed here.
    if (status.code == Status::Code::kRejected && status.reason.find("in bands") != std::string::npos) {
      status.reason = why + "; " + status.reason;
    }
    exitStatus = Fail(InputName(in), status);
    return true;
  }
  if (work.check) {  // options that do not suit the image: a usage error
    // Holds no pixels, only the header and the colour flag, so a check called from here can judge
    // by those alone.
    LoadedImage probe;
    probe.info = rows->info();
    probe.colour = work.bands.keepColour && rows->info().channels >= 3;
    if (const std::string problem = work.check(probe); !problem.empty()) {
      exitStatus = UsageError(work.command, problem);
      return true;
    }
  }
  WarnOfUnusedQuality(options.quality, *format);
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
  if (*format == FileFormat::kTiff && (out == "-" || file.direct())) {
    if (out != "-") file.Discard();
    exitStatus = Fail(OutputName(out),
                      Rejected(why + "; TIFF is written in bands only to a file (it seeks back)"));
    return true;
  }
  // A short write may leave errno at 0; EIO then stands in, so the failure carries a real error
  // code.
  const ByteWriter write = [stream](const void* data, std::size_t bytes) {
    if (std::fwrite(data, 1, bytes, stream) == bytes) return OkStatus();
    return SystemError(errno ? errno : EIO);
  };
  TrackedOutput output(RowOutputFor(*format, stream, write));
  LoadedImage probe;
  probe.info = rows->info();
  probe.colour = work.bands.keepColour && rows->info().channels >= 3;
  status = work.bands.run(*rows, output, budget, progress, InputName(in),
                          ProvenanceText(work.settings, in, probe));
  output.inner.reset();  // an encoder's thread ends before its stream goes
  bool writeFailed = output.failed;
  if (status) {
    // Buffered bytes may fail only at the flush, so standard output is flushed and checked before
    // success is reported.
    if (out == "-") {
      if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        status = SystemError(errno ? errno : EIO);
        writeFailed = true;
      }
    } else {
      // Reached only after a complete run; a failure here still counts as a write failure, and OUT
      // is named.
      status = file.Commit();
      writeFailed = !status;
    }
  } else if (out != "-") {
    file.Discard();
  }
  // A full disk sets the output's flag and names OUT; a truncated input fails the run without it
  // and names IN.
  if (!status) {
    exitStatus = Fail(writeFailed ? OutputName(out) : InputName(in), status);
    return true;
  }
  exitStatus = kExitOk;
  return true;
}

}  // namespace grayedge::cli
