#include <CLI/CLI.hpp>
#include <memory>

#include "cli/command_table.h"
#include "cli/image_commands.h"

namespace grayedge::cli {

ImageWork GrayWork() {
  ImageWork work;
  work.command = "gray";
  work.grayOutput = true;  // a pixmap is converted row by row on its way out
  return work;
}

Runner DefineGray(CLI::App& app) {
  auto options = std::make_shared<CommonOptions>();
  AddCommonOptions(app, *options, true);
  return [options] { return RunImageCommand(GrayWork(), *options); };
}

}  // namespace grayedge::cli
