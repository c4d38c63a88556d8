#pragma once

// A lone frame too large for the memory budget, run band by band from IN's
// rows to OUT's: the frame is never held whole. IN is read by offset (a raw
// Netpbm file), as often as the work needs; OUT is a PGM, whole or untouched.

#include <cstdio>
#include <functional>
#include <string>

#include "cli/image_job.h"
#include "cli/options.h"
#include "grayedge/image_loader.h"
#include "loader/netpbm_rows.h"

namespace grayedge::cli {

// What the machine has available (MemAvailable), read once.
long long AvailableMemory();

// The budget of a run: --max-memory, else what the machine has available.
long long MemoryBudget(const CommonOptions& options);

// When IN's frame would take more than the budget in memory (or more pixels
// than rasters in memory take), runs it in bands and returns true with the
// exit status in `exitStatus`; a frame that cannot run in bands is refused
// then, by name. Returns false for a frame that fits: today's run follows.
bool RunIfOverBudget(const ImageWork& work, const CommonOptions& options, const std::string& in,
                     const std::string& out, const RowProgress& progress, int& exitStatus);

}  // namespace grayedge::cli
