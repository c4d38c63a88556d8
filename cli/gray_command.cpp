#include <CLI/CLI.hpp>
#include <memory>

#include "cli/command_table.h"
#include "cli/image_commands.h"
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
  AddWeightsOption(app, options->weights);
  return [options] { return RunImageCommand(GrayWork(*options), options->common); };
}

}  // namespace grayedge::cli
