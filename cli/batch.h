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

// The line at the end of a batch: "118 written, 2 failed" (the skipped and
// the failed counted only when there are any).
std::string Summary(int written, int skipped, int failed);

// The folder and any of its parents that are missing, as mkdir -p makes
// them (with the permissions that the umask leaves).
Status MakeFolders(const std::string& folder);

// Runs `work` over options.files into options.outDir, which is made as
// mkdir -p makes it when missing; returns the exit status: 0 when every
// frame is done (or skipped), 1 when any failed. Ends with the summary line
// unless --quiet.
int RunBatch(const ImageWork& work, const CommonOptions& options);

}  // namespace grayedge::cli
