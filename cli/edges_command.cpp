#include <CLI/CLI.hpp>
#include <cmath>
#include <memory>

#include "cli/command_table.h"
#include "cli/commands.h"
#include "cli/numbers.h"
#include "edges/canny_options.h"

namespace grayedge::cli {

namespace {

// The image in gray, the pixmap's storage freed.
Status MakeGray(LoadedImage& image) {
  if (!image.colour) return OkStatus();
  GrayImage gray(image.rgb.height, image.rgb.width);
  if (!gray.data) return OutOfMemory("the gray image");
  image.rgb.ToGray(gray);
  image.gray = std::move(gray);
  image.rgb = RgbImage();
  image.colour = false;
  return OkStatus();
}

}  // namespace

ImageWork EdgesWork(const EdgesOptions& options) {
  ImageWork work;
  work.command = "edges";
  work.grayOutput = true;
  work.apply = [&options](LoadedImage& image, const std::string&, const RowProgress& rows) {
    Status status = MakeGray(image);
    if (!status) return status;
    CannyOptions canny;
    canny.high = options.high;
    canny.low = options.low;
    canny.sigma = options.sigma;
    canny.searched = options.searched;
    // Within a batch the frames' own thread limit holds; 0 takes it.
    canny.threads = options.common.outDir.empty() ? options.common.threads : 0;
    canny.onProgress = rows;
    return DetectEdges(image.gray, canny);
  };
  return work;
}

Runner DefineEdges(CLI::App& app) {
  auto options = std::make_shared<EdgesOptions>();
  AddCommonOptions(app, options->common, true);
  AddValueOption(app, "--sigma", "S",
                 "the Gaussian's deviation in pixels (default 1; |S| at most 64)",
                 [&sigma = options->sigma](const std::string& text) -> std::string {
                   float value = 0;
                   if (!ParseDecimalFloat(text, value)) return "is not a finite decimal number";
                   if (std::fabs(value) > kLargestSigma) {
                     return "is too large: |sigma| is at most 64 (a kernel of 417 x 417)";
                   }
                   sigma = value;
                   return "";
                 });
  AddFloatOption(app, "--low", options->low, "weak threshold on magnitudes 0..1 (default 0.1)");
  AddFloatOption(app, "--high", options->high, "strong threshold (default 0.2)");
  app.add_flag("--searched", options->searched,
               "size the kernel by search and use the searched variant's suppression");
  return [options] { return RunImageCommand(EdgesWork(*options), options->common); };
}

}  // namespace grayedge::cli
