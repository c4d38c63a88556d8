#include "cli/image_job.h"

#include <sys/stat.h>
#ifdef __GLIBC__
#include <malloc.h>
#endif
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdio>

#include "cli/banded_job.h"
#include "cli/batch.h"
#include "cli/frame_stream.h"
#include "cli/heap_pages.h"
#include "cli/progress.h"
#include "cli/provenance.h"
#include "cli/report.h"
#include "cli/waiting_input.h"
#include "grayedge/parallel.h"
#include "grayedge/gray_conversion.h"

namespace grayedge::cli {

Status OpenInput(const std::string& in, std::FILE*& stream) {
  if (in == "-") {
    stream = WaitingStandardInput();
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
  if (stream && stream != stdin && stream != WaitingStandardInput()) std::fclose(stream);
}

void ReturnFreedMemory() {
#ifdef __GLIBC__
  malloc_trim(0);
#endif
}

namespace {

bool JpegFollows(std::FILE* stream) { return std::getc(stream) == 0xFF && std::getc(stream) == 0xD8; }

}  // namespace

Status LoadInput(const std::string& in, LoadedImage& image, bool* more, const LoadOptions& load) {
  std::FILE* stream = nullptr;
  Status status = OpenInput(in, stream);
  if (!status) return status;
  status = LoadImage(stream, image, load);
  if (status) WarnOfExif(InputName(in), image.info);
  if (more) {
    // PNG and JPEG files may carry bytes after their image that are no
    // further image: after a Netpbm image anything but white space is
    // another, after a JPEG image only a JPEG's start marker (the reader
    // stops at the end marker).
    const ImageFormat format = image.info.format;
    const bool netpbm = format == ImageFormat::kPbm || format == ImageFormat::kPgm ||
                        format == ImageFormat::kPpm || format == ImageFormat::kPam;
    *more = status && (netpbm ? MoreImagesFollow(stream)
                              : format == ImageFormat::kJpeg && JpegFollows(stream));
  }
  CloseInput(stream);
  return status;
}

void WarnOfExif(const std::string& name, const ImageInfo& info) {
  if (!info.exifProblem.empty()) {
    Warn(name, "its Exif block is ignored (" + info.exifProblem + "): the image is read as stored");
  }
}

void WarnOfMoreImages(const std::string& in) {
  Warn(InputName(in),
       "holds more than one image; only the first is used (read it as '-' for all of them)");
}

FileFormat OutputFormat(const ImageWork& work, const CommonOptions& options, const std::string& out,
                        const LoadedImage& result) {
  if (options.format) return *options.format;
  const FileFormat natural =
      work.grayOutput || !result.colour ? FileFormat::kPgm : FileFormat::kPpm;
  if (options.formatNetpbm) return natural;
  return FormatForName(out, natural).value_or(natural);
}

std::string OutputNameProblem(const CommonOptions& options, const std::string& out) {
  if (options.format || options.formatNetpbm || FormatForName(out, FileFormat::kPgm)) return "";
  return OutputName(out) + ": " + UnknownEndingReason(out, "--format");
}

namespace {

// `colour` converted into `gray`, then emptied; untouched when memory runs out.
template <typename Colour, typename Gray>
Status ReplaceByGray(Colour& colour, Gray& gray, const GrayWeights& weights) {
  Gray converted(colour.height, colour.width);
  if (!converted.data) return OutOfMemory("the gray image");
  ConvertToGray(colour, converted, 0, weights);
  gray = std::move(converted);
  colour = Colour();
  return OkStatus();
}

}  // namespace

Status MakeGray(LoadedImage& image, const GrayWeights& weights) {
  if (!image.colour) return OkStatus();
  Status status = image.deep ? ReplaceByGray(image.rgb16, image.gray16, weights)
                             : ReplaceByGray(image.rgb, image.gray, weights);
  if (status) image.colour = false;
  return status;
}

Status GrayForFormat(const ImageWork& work, LoadedImage& image, FileFormat format) {
  if (!work.grayOutput || format == FileFormat::kPgm) return OkStatus();
  return MakeGray(image);
}

int ResultWidth(const LoadedImage& image) {
  if (image.deep) return image.colour ? image.rgb16.width : image.gray16.width;
  return image.colour ? image.rgb.width : image.gray.width;
}

int ResultHeight(const LoadedImage& image) {
  if (image.deep) return image.colour ? image.rgb16.height : image.gray16.height;
  return image.colour ? image.rgb.height : image.gray.height;
}

// A gray result's alpha plane, when it kept one, goes with it, and so does
// the text that says how it was made.
WriteOptions WithAlpha(const LoadedImage& result, WriteOptions options) {
  if (!result.colour && result.alpha.data) options.alpha = &result.alpha;
  if (!result.colour && result.alpha16.data) options.alpha16 = &result.alpha16;
  options.text = result.info.text;
  return options;
}

Status WriteResult(std::FILE* stream, const LoadedImage& result, FileFormat format,
                   const WriteOptions& given) {
  const WriteOptions options = WithAlpha(result, given);
  if (result.deep) {
    return result.colour ? WriteImage(stream, result.rgb16, format, options)
                         : WriteImage(stream, result.gray16, format, options);
  }
  return result.colour ? WriteImage(stream, result.rgb, format, options)
                       : WriteImage(stream, result.gray, format, options);
}

void WarnOfUnusedQuality(int quality, FileFormat format) {
  if (quality == 0 || format == FileFormat::kJpeg || format == FileFormat::kWebp) return;
  // Once a run: a batch's outputs all share the one format.
  static std::atomic<bool> warned{false};
  if (warned.exchange(true)) return;
  std::string name = FormatExtension(format) + 1;
  for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  WarnOfSetting("--quality " + std::to_string(quality) + " is taken by JPEG and WebP output only; " +
                name + " output does not use it");
}

Status SaveImage(const std::string& out, const LoadedImage& result, FileFormat format,
                 int quality) {
  WarnOfUnusedQuality(quality, format);
  WriteOptions options;
  options.format = format;
  options.quality = quality;
  options = WithAlpha(result, options);
  if (out != "-") {
    if (result.deep) {
      return result.colour ? WriteImage(out.c_str(), result.rgb16, options)
                           : WriteImage(out.c_str(), result.gray16, options);
    }
    return result.colour ? WriteImage(out.c_str(), result.rgb, options)
                         : WriteImage(out.c_str(), result.gray, options);
  }
  Status status = WriteResult(stdout, result, format, options);
  if (status && (std::fflush(stdout) != 0 || std::ferror(stdout))) {
    status = SystemError(errno ? errno : EIO);
  }
  return status;
}

Status ProcessImage(const ImageWork& work, LoadedImage& image, const std::string& in,
                    const RowProgress& rows, bool& usage) {
  usage = false;
  const int width = ResultWidth(image);
  const int height = ResultHeight(image);
  if (width == 0 || height == 0) {
    return Rejected(width == 0 ? "width is zero: the image has no pixels"
                               : "height is zero: the image has no pixels");
  }
  if (work.check) {
    const std::string problem = work.check(image);
    if (!problem.empty()) {
      usage = true;
      return InvalidArgument(problem);
    }
  }
  image.info.text = ProvenanceText(work.settings, in, image);
  if (work.apply) return work.apply(image, InputName(in), rows);
  return OkStatus();
}

namespace {

// IN's size from its header, read ahead of the pixels: only for a regular
// file (a header read from a pipe would be gone) whose size could hold such
// an image, so that a header claiming far more than the file has costs no
// memory before the load rejects it. No Netpbm file holds more than 8 pixels
// a byte (a raw PBM); a frame of more pixels than that is not got ready
// ahead (a detection needs about 5 bytes a pixel, so at most 40 times the
// file's bytes), and a denser PNG or JPEG is simply loaded without it.
constexpr double kPixelsAheadPerByte = 8;

bool SizeAhead(const std::string& in, ImageInfo& info) {
  struct stat file;
  if (in == "-" || stat(in.c_str(), &file) != 0 || !S_ISREG(file.st_mode)) return false;
  if (!ReadImageInfo(in.c_str(), info)) return false;
  const double pixels = static_cast<double>(info.width) * static_cast<double>(info.height);
  return pixels > 0 && pixels <= kPixelsAheadPerByte * static_cast<double>(file.st_size);
}

// Whether the work's planes are got ready while the image loads. Not beside
// a decoder that holds the whole image while it runs (libwebp's lossless
// one, 4 bytes a pixel; one taking passes): there they would add to the
// peak what they save in time.
bool PlanesAhead(const ImageInfo& info) {
  return info.format != ImageFormat::kWebp && !info.inPasses;
}

// About what the loaded rows take: one channel loaded in gray, else every
// stored one; two bytes a sample when a deeper one is kept; each row's
// block header.
std::size_t LoadedBytes(const ImageInfo& info, const LoadOptions& load) {
  const std::size_t sample = info.bitDepth > 8 && load.keepDepth ? 2 : 1;
  const std::size_t channels = load.gray ? 1 + (load.keepAlpha && info.alpha) : info.channels;
  const std::size_t row = static_cast<std::size_t>(info.width) * channels * sample + 32;
  return row * static_cast<std::size_t>(info.height);
}

}  // namespace

std::string TerminalProblem(const std::string& in, const std::string& out) {
  if (in == "-" && isatty(STDIN_FILENO)) {
    return "standard input is a terminal: give IN, or send an image to it";
  }
  if (out == "-" && isatty(STDOUT_FILENO)) {
    return "standard output is a terminal: give OUT, or send it to a file or a pipe";
  }
  return "";
}

int RunImageJob(const ImageWork& work, const CommonOptions& options, const std::string& in,
                const std::string& out) {
  int exitStatus = kExitOk;
  // A single large frame shows its rows on a terminal.
  Progress progress = Progress::ForStderr(options.quiet, "rows");
  SetReportWriter([&progress](const std::string& line) { progress.PrintLine(line); });
  WithThreads(options.threads, [&] {
    // A frame over the memory budget runs in bands, never held whole.
    const RowProgress rows = [&progress](int done, int total) { progress.Update(done, total); };
    if (RunIfOverBudget(work, options, in, out, rows, exitStatus)) return;
    LoadedImage image;
    bool more = false;
    Status status;
    // What the decoder freed goes back as soon as it is done: on one thread
    // the planes are got ready only after the load, and would otherwise be
    // touched beside it.
    const auto load = [&] {
      status = LoadInput(in, image, &more, work.load);
      ReturnFreedMemory();
    };
    ImageInfo ahead;
    const bool sized = SizeAhead(in, ahead);
    if (sized) AdviseHugePagesForThisThread(LoadedBytes(ahead, work.load));
    if (sized && work.prepare && PlanesAhead(ahead)) {
      RunAlongside(load, [&] { work.prepare(ahead); });
    } else {
      load();
    }
    if (!status) {
      exitStatus = Fail(InputName(in), status);
      return;
    }
    if (more) WarnOfMoreImages(in);
    bool usage = false;
    status = ProcessImage(
        work, image, in, [&progress](int done, int total) { progress.Update(done, total); }, usage);
    if (!status) {
      exitStatus = usage ? UsageError(work.command, status.reason) : Fail(InputName(in), status);
      return;
    }
    const FileFormat format = OutputFormat(work, options, out, image);
    status = GrayForFormat(work, image, format);
    if (!status) {
      exitStatus = Fail(InputName(in), status);
      return;
    }
    status = SaveImage(out, image, format, options.quality);
    if (!status) {
      exitStatus = Fail(OutputName(out), status);
      return;
    }
    std::string file;
    if (work.finish && !(status = work.finish(file))) exitStatus = Fail(OutputName(file), status);
  });
  progress.Finish();
  SetReportWriter(nullptr);
  return exitStatus;
}

int RunImageCommand(const ImageWork& given, const CommonOptions& options) {
  ImageWork work = given;
  work.load.orient = !options.noOrient;
  if (!options.outDir.empty()) {
    if (options.files.size() == 1 && options.files[0] == "-") {
      return RunFramesToFolder(work, options);
    }
    return RunBatch(work, options);
  }
  if (options.skipExisting) {
    return UsageError(work.command, "--skip-existing: goes with --out-dir");
  }
  if (options.files.size() > 2) return UsageError(work.command, "expected only IN and OUT");
  // As a filter: IN and OUT default to standard input and output.
  const std::string in = options.files.empty() ? "-" : options.files[0];
  const std::string out = options.files.size() < 2 ? "-" : options.files[1];
  if (const std::string problem = TerminalProblem(in, out); !problem.empty()) {
    return UsageError(work.command, problem);
  }
  if (const std::string problem = OutputNameProblem(options, out); !problem.empty()) {
    return UsageError(work.command, problem);
  }
  if (in == "-") {
    int exitStatus = kExitOk;
    if (RunSpooledIfOverBudget(work, options, out, exitStatus)) return exitStatus;
    return RunFrameStream(work, options, out);
  }
  return RunImageJob(work, options, in, out);
}

}  // namespace grayedge::cli
