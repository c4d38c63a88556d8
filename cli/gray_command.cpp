#include <CLI/CLI.hpp>
#include <memory>

#include "cli/command_table.h"
#include "cli/image_commands.h"
#include "app/banded_files.h"
#include "cli/provenance.h"

namespace grayedge::cli {

ImageWork GrayWork(const GrayOptions& options) {
  ImageWork work;
  work.command = "gray";
  work.load.keepDepth = !options.common.scaleTo8;
  work.load.keepAlpha = true;  // written where OUT's format holds it
  // A pixmap's rows become gray as they decode, by the same conversion as
  // afterwards: the colour frame is never held whole.
  work.grayOutput = true;
  work.load.gray = true;
  work.load.grayWeights = options.weights;
  // In memory: the gray frame (a pixmap's rows convert as they load) and
  // its alpha.
  work.bands.memory = [](const ImageInfo& info, const LoadOptions& load) {
    const bool deep = load.keepDepth && info.bitDepth > 8;
    return static_cast<double>(info.width) * info.height * (deep ? 2.0 : 1.0) *
           (info.alpha ? 2.0 : 1.0);
  };
  work.bands.run = [](BandRows& rows, RowOutput& out, long long budget,
                      const RowProgress& progress, const std::string&,
                      const std::vector<ImageText>& text) {
    return GrayFromRows(rows, out, budget, progress, text);
  };
  work.settings = SettingsText("gray")
                      .Add("weights", WeightsText(options.weights))
                      .Add("depth", options.common.scaleTo8 ? "8" : "file")
                      .text();
  return work;
}

Runner DefineGray(CLI::App& app) {
  auto options = std::make_shared<GrayOptions>();
  AddCommonOptions(app, options->common, true);
  AddDepthOption(app, options->common);
  AddMemoryOption(app, options->common);
  AddWeightsOption(app, options->weights);
  return [options] { return RunImageCommand(GrayWork(*options), options->common); };
}

}  // namespace grayedge::cli
