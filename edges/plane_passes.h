#pragma once

// The reference's steps at every pixel, through whole planes of magnitudes
// and classes: the path of the planes output, of quantile thresholds (which
// count every magnitude), of kernels too wide for the certified bound, and
// the one the certified path is tested against.

#include <thread>
#include <vector>

#include "edges/detection.h"
#include "edges/progress.h"
#include "grayedge/canny_workspace.h"

namespace grayedge {

Status DetectOnPlanes(Detection& d, int halfWidth, float s2, CannyWorkspace::Planes& blocks,
                      MapRows& out, Progress& progress);

// Stage 6, the only one that writes the image: the map of the codes. With
// `makers` (the thread that made each band's codes), each thread first
// writes the bands it made, whose codes its own cache may still hold, then
// takes those left.
void WriteMap(Detection& d, MapRows& out, const std::vector<std::thread::id>* makers = nullptr);

}  // namespace grayedge
