#pragma once

// One input to one output: the steps every image command shares.

#include <functional>
#include <string>

#include "cli/options.h"
#include "grayedge/gray_conversion.h"
#include "grayedge/status.h"
#include "grayedge/image_loader.h"
#include "grayedge/image_writer.h"

namespace grayedge {
class BandRows;
class RowOutput;
}

namespace grayedge::cli {

// Told how many of the image's rows are done, for a progress line; empty
// when nobody watches.
using RowProgress = std::function<void(int rowsDone, int rowsTotal)>;

// How a command runs on a frame band by band (cli/banded_job.h).
struct BandedWork {
  // The bytes the run in memory takes, about, for a frame with this header
  // and these load options.
  std::function<double(const ImageInfo& info, const LoadOptions& load)> memory;
  // Runs the frame of `rows`, handing the result's rows to `out` in
  // order, holding about `budget` bytes. Empty: the command does not run
  // in bands.
  // `in` names IN for warnings; `text` is the output's provenance.
  std::function<Status(BandRows& rows, RowOutput& out, long long budget,
                       const RowProgress& progress, const std::string& in,
                       const std::vector<ImageText>& text)>
      run;
  // Why this command's options cannot run in bands, or empty.
  std::string unsupported;
  // The rows keep a colour file's colour (a raw Netpbm file: NetpbmRows),
  // and OUT is Netpbm of IN's kind: for mark.
  bool keepColour = false;
};

// What a command does to one image.
struct ImageWork {
  const char* command = "";  // for usage errors
  // Why the options do not suit this image (a usage error), or empty.
  std::function<std::string(const LoadedImage&)> check;
  // Turns the image, in place, into the result: `image.rgb` when
  // `image.colour`, else `image.gray`. A failure is reported against IN,
  // which `in` names for warnings. Long work reports its rows to `rows`.
  std::function<Status(LoadedImage& image, const std::string& in, const RowProgress& rows)> apply;
  // When set, called with IN's header, where it comes early, on another
  // thread while the pixels load (to get working memory ready).
  std::function<void(const ImageInfo& info)> prepare;
  // When set, a batch hands it its inputs, loaded, one at a time in order
  // before the frames run, until it returns true (steady thresholds take
  // their measure from the first frame this way).
  std::function<bool(LoadedImage& image)> lead;
  // When set, called once every frame is done and written; a failure is
  // reported against the file it names in `file`.
  std::function<Status(std::string& file)> finish;
  // Write a graymap unless --format or OUT's name says otherwise; when
  // false the result's own kind is written.
  bool grayOutput = false;
  // The banded run, for a lone frame over the memory budget.
  BandedWork bands;
  // How inputs load: with keepDepth, files deeper than 8 bits come in
  // 16-bit rasters (LoadedImage::deep), which `apply` then takes.
  LoadOptions load;
  // The command and its settings as outputs record them (cli/provenance.h):
  // ProcessImage puts them, with the input, in the image's `info.text`
  // (the input's own text is not passed on) before `apply` runs, which may
  // add the values it resolved (AddToDescription). Empty: no text.
  std::string settings;
};

// Loads IN ("-": standard input) with the system's reason on failure
// ("No such file or directory", "Is a directory", ...). When `more` is
// given, it is told whether IN is a Netpbm file holding further images.
Status LoadInput(const std::string& in, LoadedImage& image, bool* more = nullptr,
                 const LoadOptions& load = LoadOptions());
// Gives the memory freed so far back to the system (main() has the
// allocator keep it for the frames that follow). Called once a lone frame
// has loaded: what its decoder freed (libwebp's whole-image buffer, a
// TIFF read from a pipe) would otherwise sit beside the detector's planes.
void ReturnFreedMemory();
// The warning for a file of several images, of which one is used.
void WarnOfMoreImages(const std::string& in);
// Warns that the file's Exif block could not be read, when it could not;
// `name` as InputName gives it.
void WarnOfExif(const std::string& name, const ImageInfo& info);
// Opens IN for reading ("-": standard input, which the closer leaves open).
Status OpenInput(const std::string& in, std::FILE*& stream);
void CloseInput(std::FILE* stream);

// The format OUT is written in: --format, else OUT's ending, else Netpbm
// (PGM for a gray result, PPM for colour).
FileFormat OutputFormat(const ImageWork& work, const CommonOptions& options, const std::string& out,
                        const LoadedImage& result);
// The usage error for an OUT whose ending names no format written (unless
// --format chooses one); empty when OUT's name is fine.
std::string OutputNameProblem(const CommonOptions& options, const std::string& out);
// The image in gray, a pixmap converted and its storage freed.
Status MakeGray(LoadedImage& image, const GrayWeights& weights = kLConeWeights);
// A command whose result is gray converts a colour result before it is
// written as PNG or PPM (a PGM is converted row by row as it is written).
Status GrayForFormat(const ImageWork& work, LoadedImage& image, FileFormat format);
// The result's width and height, whichever raster holds it.
int ResultWidth(const LoadedImage& image);
int ResultHeight(const LoadedImage& image);
// Writes the result, whichever raster holds it, to the stream.
Status WriteResult(std::FILE* stream, const LoadedImage& result, FileFormat format,
                   const WriteOptions& options);
// "--quality Q is taken by JPEG and WebP output only", once a run, when Q
// is given and `format` is neither.
void WarnOfUnusedQuality(int quality, FileFormat format);
// Writes the result whole or not at all ("-": standard output, flushed);
// `quality` as --quality takes it (0: the format's default).
Status SaveImage(const std::string& out, const LoadedImage& result, FileFormat format,
                 int quality);

// Turns a loaded image into the result: refuses an image without pixels,
// checks and applies. `usage` is set when the options do not suit the
// image (a usage error rather than a failed file).
Status ProcessImage(const ImageWork& work, LoadedImage& image, const std::string& in,
                    const RowProgress& rows, bool& usage);

// Loads IN, refuses an image without pixels, checks, applies and saves,
// within the thread limit; reports any problem. Returns the exit status.
int RunImageJob(const ImageWork& work, const CommonOptions& options, const std::string& in,
                const std::string& out);
// Why "-" as IN or OUT will not do, or empty: standard input on a terminal
// (nobody types an image; the usage helps more than waiting) or standard
// output on one (an image would garble it). An empty `out` is not checked.
std::string TerminalProblem(const std::string& in, const std::string& out);
// A command of one IN and one OUT, each "-" when not given (RunImageJob; IN
// "-" may be a stream of frames, see frame_stream.h), or with --out-dir of
// many inputs (batch.h).
int RunImageCommand(const ImageWork& work, const CommonOptions& options);

}  // namespace grayedge::cli
