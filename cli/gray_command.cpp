#include <CLI/CLI.hpp>
#include <memory>

#include "cli/command_table.h"
#include "cli/image_commands.h"

namespace grayedge::cli {

ImageWork GrayWork(const GrayOptions& options) {
  ImageWork work;
  work.command = "gray";
  work.load.keepDepth = !options.common.scaleTo8;
  work.load.keepAlpha = true;  // written where OUT's format holds it
  // A pixmap is converted row by row on its way out, with the default
  // weights; with others it is converted first.
  work.grayOutput = true;
  const GrayWeights weights = options.weights;
  const bool others = weights.red != kRedWeight || weights.green != kGreenWeight ||
                      weights.blue != kBlueWeight;
  if (others) {
    work.apply = [weights](LoadedImage& image, const std::string&, const RowProgress&) {
      return MakeGray(image, weights);
    };
  }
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
