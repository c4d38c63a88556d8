#pragma once

// The reference's steps at every pixel, through whole planes of magnitudes
// and classes: the path of the planes output, of quantile thresholds (which
// count every magnitude), of kernels too wide for the certified bound, and
// the one the certified path is tested against.

#include "edges/detection.h"
#include "edges/progress.h"
#include "grayedge/canny_workspace.h"

namespace grayedge {

Status DetectOnPlanes(Detection& d, int halfWidth, float s2, CannyWorkspace::Planes& blocks,
                      MapRows& out, Progress& progress);

// Stage 6, the only one that writes the image: the map of the codes.
void WriteMap(Detection& d, MapRows& out);

}  // namespace grayedge
