#pragma once

#include <vector>

#include "grayedge/gray_image.h"
#include "grayedge/gray_image16.h"

namespace grayedge::test {

// The scalar reference of the Canny detector, slow and plain: whole planes
// of height x width values, the full n x n kernels with a bounds test per
// term, the frame handled by explicit tests rather than by any sentinel,
// and hysteresis from every strong pixel with a breadth-first queue (or a
// depth-first stack) of its own. It shares no code with the library.

// The planes of one run up to suppression, row-major, height x width.
struct ReferenceStages {
  int height = 0, width = 0;
  std::vector<float> gx, gy;
  std::vector<int> direction;    // 1 Vertical, 2 Diagonal45, 3 Horizontal, 4 Diagonal135
  std::vector<float> magnitude;  // before normalisation
  float maxMagnitude = 0;
  std::vector<float> normalised;
  std::vector<float> suppressed;  // 0 on the frame
};
// Intensities are the samples themselves, 0..255 or 0..65535.
ReferenceStages ReferenceCannyStages(const GrayImage& image, float sigma, bool searched);
ReferenceStages ReferenceCannyStages(const GrayImage16& image, float sigma, bool searched);

// The class of one pixel's responses, and the suppressed value of one
// interior pixel with its class and its eight neighbours' magnitudes.
int ReferenceDirection(float gx, float gy);
float ReferenceSuppressed(const float* above, const float* here, const float* below, int x,
                          int direction, bool searched);

enum class TraceOrder { kQueue, kStack };
void ReferenceCanny(GrayImage& image, float high, float low, float sigma, bool searched,
                    TraceOrder order = TraceOrder::kQueue);
// The map of a 16-bit image, 255 on edges and 0 elsewhere.
GrayImage ReferenceCanny(const GrayImage16& image, float high, float low, float sigma,
                         bool searched, TraceOrder order = TraceOrder::kQueue);

// The kernel half-width the reference uses.
int ReferenceHalfWidth(float sigma, bool searched);

}  // namespace grayedge::test
