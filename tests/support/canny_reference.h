#pragma once

#include "image/gray_image.h"

namespace grayedge::test {

// A literal, slow transcription of the Canny detector: five row-pointer
// planes, the full n x n kernels with a bounds test per term, the frame
// handled by explicit tests rather than by any sentinel, and hysteresis
// from every strong pixel with a breadth-first queue (or a depth-first
// stack) of its own.
enum class TraceOrder { kQueue, kStack };
void ReferenceCanny(GrayImage& image, float high, float low, float sigma, bool searched,
                    TraceOrder order = TraceOrder::kQueue);

// The kernel half-width the reference uses.
int ReferenceHalfWidth(float sigma, bool searched);

}  // namespace grayedge::test
