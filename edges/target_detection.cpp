/*
 * Reads a target number as an index into the list RunnableRowKernels returns, so the count, the
 * names and the detection share one numbering.
 */
#include "edges/target_detection.h"

#include "edges/canny.h"
#include "edges/row_kernels.h"

namespace grayedge {

int RunnableTargetCount() { return static_cast<int>(RunnableRowKernels().size()); }

const char* RunnableTargetName(int target) {
  const auto tables = RunnableRowKernels();
  if (target < 0 || target >= static_cast<int>(tables.size())) return "";
  return TargetName(*tables[target]);
}

Status DetectEdgesOnTarget(GrayImage& image, const CannyOptions& options, int target) {
  const auto tables = RunnableRowKernels();
  // Refused before the detector runs, so a bad number leaves the image as it was.
  if (target < 0 || target >= static_cast<int>(tables.size())) {
    return InvalidArgument("no such target");
  }
  return DetectEdgesWith(image, options, *tables[target]);
}

}  // namespace grayedge
