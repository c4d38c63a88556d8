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

// How the thresholds are read: fractions of the normaliser (the largest
// magnitude, or `maxMagnitude` when above 0), magnitudes as they are, or
// fractions of the pixels (the magnitude of rank ceil(q N), 1 .. N, among
// all N magnitudes sorted; then as absolute).
struct ReferenceMode {
  enum Kind { kRelative, kAbsolute, kQuantile } kind = kRelative;
  float maxMagnitude = 0;
  // What the kernels read outside the image: zero (the sample skipped), or
  // the sample of the index reflected (without repeating the edge sample,
  // again and again at both edges until it falls inside) or clamped.
  enum Border { kZero, kReflect, kReplicate } border = kZero;
};

// The planes of one run up to suppression, row-major, height x width.
struct ReferenceStages {
  int height = 0, width = 0;
  std::vector<float> gx, gy;
  std::vector<int> direction;    // 1 Vertical, 2 Diagonal45, 3 Horizontal, 4 Diagonal135
  std::vector<float> magnitude;  // before normalisation
  float maxMagnitude = 0;
  float normaliser = 0;           // what `normalised` was divided by (1: not divided)
  std::vector<float> normalised;  // what suppression compares
  std::vector<float> suppressed;  // 0 on the frame
};
// Intensities are the samples themselves, 0..255 or 0..65535.
ReferenceStages ReferenceCannyStages(const GrayImage& image, float sigma, bool searched,
                                     ReferenceMode mode = {});
ReferenceStages ReferenceCannyStages(const GrayImage16& image, float sigma, bool searched,
                                     ReferenceMode mode = {});

// The two thresholds compared with suppressed values: as given, or in
// quantile mode the magnitudes of their ranks.
void ReferenceThresholds(const ReferenceStages& stages, ReferenceMode mode, float& high,
                         float& low);

// One step of a response: the sum formed in double, then stored as float.
float ReferenceResponseStep(float response, double sample, float weight);

// The class of one pixel's responses, and the suppressed value of one
// interior pixel with its class and its eight neighbours' magnitudes.
int ReferenceDirection(float gx, float gy);
float ReferenceSuppressed(const float* above, const float* here, const float* below, int x,
                          int direction, bool searched);

enum class TraceOrder { kQueue, kStack };
void ReferenceCanny(GrayImage& image, float high, float low, float sigma, bool searched,
                    TraceOrder order = TraceOrder::kQueue, ReferenceMode mode = {});
// The map of a 16-bit image, 255 on edges and 0 elsewhere.
GrayImage ReferenceCanny(const GrayImage16& image, float high, float low, float sigma,
                         bool searched, TraceOrder order = TraceOrder::kQueue,
                         ReferenceMode mode = {});

// The kernel half-width the reference uses.
int ReferenceHalfWidth(float sigma, bool searched);

}  // namespace grayedge::test
