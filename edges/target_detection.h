#pragma once

// For the bindings' tests and benchmarks only (web/src/bindings.cpp): the
// detector on each compiled set of row loops this processor runs, so that
// a build's every target can be checked against the native map. Not part
// of the library's interface.

#include "grayedge/canny_options.h"
#include "grayedge/gray_image.h"

namespace grayedge {

// The runnable targets, best first (the one DetectEdges uses), the portable
// one last.
int RunnableTargetCount();
// Its name ("AVX3", "WASM", "EMU128"), "" outside 0 .. count - 1.
const char* RunnableTargetName(int target);
// DetectEdges on target `target`; kInvalidArgument outside 0 .. count - 1.
Status DetectEdgesOnTarget(GrayImage& image, const CannyOptions& options, int target);

}  // namespace grayedge
