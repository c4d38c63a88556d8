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
#include "loader/band_rows.h"

namespace grayedge::cli {

// The budget of a run: --max-memory, else what the machine has available.
long long MemoryBudget(const CommonOptions& options);

// When IN's frame would take more than the budget in memory (or more pixels
// than rasters in memory take), runs it in bands and returns true with the
// exit status in `exitStatus`; a frame that cannot run in bands is refused
// then, by name. Returns false for a frame that fits: today's run follows.
// `path` is the file read when it is not IN itself (standard input
// spooled); messages name IN.
bool RunIfOverBudget(const ImageWork& work, const CommonOptions& options, const std::string& in,
                     const std::string& out, const RowProgress& progress, int& exitStatus,
                     const std::string* path = nullptr);

// Refused for a frame of more pixels than bands take, by its header alone.
Status BandedSizeProblem(const ImageInfo& info);

// A frame of a batch runs in memory, beside the others: with --max-memory
// given, one whose run would take more than that fails alone, by name,
// rather than run past it. OkStatus for a frame that fits, or that the
// load will refuse or tell about.
Status BatchFrameWithinBudget(const ImageWork& work, const CommonOptions& options,
                              const std::string& in);

// `grayedge COMMAND - OUT` for a command that runs in bands: a frame on
// standard input over the budget is spooled to a file in TMPDIR (/tmp
// when unset), which no name keeps (it goes however the run ends), and
// runs from there; returns true with the exit status then. Otherwise the
// bytes read to tell are handed back (standard input reads them first)
// and false returns: today's stream of frames follows.
bool RunSpooledIfOverBudget(const ImageWork& work, const CommonOptions& options,
                            const std::string& out, int& exitStatus);

}  // namespace grayedge::cli
