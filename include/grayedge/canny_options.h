#pragma once

// The Canny detector with every setting explicit, the thread count included.

#include <functional>

#include "grayedge/status.h"
#include "grayedge/gray_image.h"
#include "grayedge/gray_image16.h"

namespace grayedge {

class CannyWorkspace;

struct CannyOptions {
  float high = 0.2f;  // strong threshold on normalised magnitudes (0..1)
  float low = 0.1f;   // weak threshold, for hysteresis
  float sigma = 1.0f;
  bool searched = false;  // CannyEdgesSearched's sizing and suppression
  // 0: every core the calling context allows (all of them, or the limit of
  // an enclosing WithThreads or oneTBB arena); 1: the calling thread only;
  // N: at most N threads. The result is the same for every value.
  int threads = 0;
  // When set, told how many of the image's rows are done, from any of the
  // detector's threads but one call at a time, with counts that never
  // decrease; for progress displays. Rows count as done once their
  // responses are (most of the work), and rowsTotal is reported only once
  // the edge map is written. Left empty it costs nothing.
  std::function<void(int rowsDone, int rowsTotal)> onProgress;
  // When set, the working planes come from here and stay there for the
  // next call (canny_workspace.h); else they are allocated and freed.
  CannyWorkspace* workspace = nullptr;
};

// Turns the image in place into the edge map that CannyEdges (or, with
// `searched`, CannyEdgesSearched) gives, to the bit. Fails with
// kInvalidArgument for a negative thread count and kNoMemory when working
// memory cannot be had; the image is then unchanged.
Status DetectEdges(GrayImage& image, const CannyOptions& options);

// The detector on 16-bit samples: the same steps with the samples
// themselves (0..65535) as intensities. Thresholds act on normalised
// magnitudes, so a map at 16 bits and one of the same image at 8 bits are
// nearly the same; `edges` becomes a new 8-bit raster of the image's size
// holding the map, 255 on edges and 0 elsewhere (the empty raster for an
// empty image). On failure `edges` is left as it was.
Status DetectEdges(const GrayImage16& image, GrayImage& edges, const CannyOptions& options);

}  // namespace grayedge
