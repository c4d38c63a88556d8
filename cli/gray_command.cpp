#include <CLI/CLI.hpp>
#include <memory>

#include "cli/command_table.h"
#include "cli/image_commands.h"

namespace grayedge::cli {

ImageWork GrayWork(const CommonOptions& options) {
  ImageWork work;
  work.command = "gray";
  work.load.keepDepth = !options.scaleTo8;
  work.grayOutput = true;  // a pixmap is converted row by row on its way out
  return work;
}

Runner DefineGray(CLI::App& app) {
  auto options = std::make_shared<CommonOptions>();
  AddCommonOptions(app, *options, true);
  AddDepthOption(app, *options);
  return [options] { return RunImageCommand(GrayWork(*options), *options); };
}

}  // namespace grayedge::cli
