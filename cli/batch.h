#pragma once

// Many input files through one command: `--out-dir DIR FILE...`.
//
// Each FILE gives DIR/NAME.EXT, NAME being FILE's name without its
// extension. Frames run in parallel within one thread limit, which the
// detector's own loops share, so N frames never make N times the threads.
// A file that fails is reported ("grayedge: FILE: reason") while the others
// still run.

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "cli/progress.h"
#include "common/status.h"

namespace grayedge::cli {

struct BatchSettings {
  std::string outDir;
  bool skipExisting = false;  // leave a frame whose output exists alone
  bool quiet = false;         // no progress line
  int threads = 0;            // 0: every core
};

// One frame's work. `output` is DIR/NAME without an extension: the frame
// decides it (it may depend on the input's kind) through `OutputPath`.
struct BatchFrame {
  std::string input;
  std::string outputStem;
};

// The output for NAME's stem with `extension` (".pgm").
std::string OutputPath(const BatchFrame& frame, const char* extension);

// DIR/NAME for every input, in order; an input whose NAME another input
// already has is not run but reported in `refused` (two frames must never
// write one file).
std::vector<BatchFrame> PlanBatch(const std::vector<std::string>& inputs,
                                  const std::string& outDir,
                                  std::vector<std::pair<std::string, Status>>& refused);

// Does one frame; `skipExisting` is passed on because only the frame knows
// its output's extension. `rows`, when set, wants rows-done updates (a batch
// of one frame shows the progress of that frame).
using FrameWork = std::function<Status(const BatchFrame& frame, bool skipExisting,
                                       Progress* rows)>;

// Runs every frame; exit status 0 when all succeeded, 1 otherwise.
int RunBatch(const std::vector<std::string>& inputs, const BatchSettings& settings,
             const FrameWork& work);

}  // namespace grayedge::cli
