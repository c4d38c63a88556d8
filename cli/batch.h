#pragma once

// Many input files through one command: `--out-dir DIR FILE...`.
//
// Each FILE gives DIR/NAME.EXT, NAME being FILE's name without its
// extension and EXT that of the output's format. Frames run in parallel
// within one thread limit, which the detector's own loops share, so N
// frames never make N times the threads. A file that fails is reported
// ("grayedge: FILE: reason") while the others still run; every output is
// whole or absent.

#include <string>
#include <utility>
#include <vector>

#include "cli/image_job.h"
#include "cli/options.h"
#include "grayedge/status.h"

namespace grayedge::cli {

// An input and where its output goes, without the extension.
struct BatchFrame {
  std::string input;
  std::string outputStem;  // DIR/NAME
};

// DIR/NAME for every input, in order. An input whose NAME an earlier input
// already has is not run but put in `refused`: two frames must never write
// one file.
std::vector<BatchFrame> PlanBatch(const std::vector<std::string>& inputs, const std::string& outDir,
                                  std::vector<std::pair<std::string, Status>>& refused);

// ".pgm", ".ppm" or ".png".
const char* Extension(FileFormat format);

// Runs `work` over options.files into options.outDir; returns the exit
// status: 0 when every frame is done (or skipped), 1 when any failed.
int RunBatch(const ImageWork& work, const CommonOptions& options);

}  // namespace grayedge::cli
