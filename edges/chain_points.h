#pragma once

// The subpixel points of chain pixels (grayedge/edge_chains.h): the
// reference's responses at each edge pixel and at its two suppression
// neighbours, computed again from the samples (no plane of magnitudes),
// and the gradient angle from the same responses.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "edges/band_kernel.h"
#include "edges/gradient_rows.h"
#include "grayedge/canny_options.h"
#include "grayedge/edge_chains.h"

namespace grayedge {

// atan2(y, x) in -pi .. pi from + - * / and sqrt alone, each rounded as
// IEEE double: the same bits on every target (a library's atan2 is not).
// Within a few units in the last place of the true angle.
double PortableAtan2(double y, double x);

// PortableAtan2 of many points' responses at once, for each Highway target
// (edges/angles_hwy.cpp): angle[i] = PortableAtan2(gy[i], -gx[i]), the
// same bits.
struct AngleKernels {
  std::int64_t target;
  void (*angles)(const float* gx, const float* gy, std::size_t count, double* angle);
};
const AngleKernels& BestAngleKernels();
// Every compiled set this processor runs, best first, the portable one last.
std::vector<const AngleKernels*> RunnableAngleKernels();

// The detector's responses gx, gy at single pixels, summed in its order
// (edges/row_kernels.h: response = float(sample * weight + response) in
// double, term by term in kernel order, terms of weight 0 skipped, samples
// outside the image 0), so that they are the detector's bits with zero
// borders.
class PixelResponses {
 public:
  PixelResponses(float sigma, bool searched, int height, int width);
  template <typename Sample>
  void At(const Sample* const* rows, int row, int column, float& gx, float& gy) const;

 private:
  struct Term {
    int dy, dx;
    float wx, wy;
  };
  std::vector<Term> terms_;
  int height_, width_;
};

// The points of a frame's edge pixels in row-major order, a band of rows
// at a time, each band's samples in a padded band as the detector holds
// them (so that every border mode reads what the detector read). The
// responses, classes and magnitudes come from the detector's own row loops
// over the blocks of a row (strips of pixels) that hold an edge pixel or a
// neighbour of one: contiguous vectors cost less than gathering single
// pixels, even where only a few pixels of a block are read.
class PointMaker {
 public:
  // `normaliser` as the detection's levels give it (1 when the thresholds
  // compare magnitudes themselves, 0 when every value counts as 0).
  PointMaker(const CannyOptions& options, float normaliser, int height, int width,
             int maxSample, int bandRows, bool angles);

  // The points of `pixels` (indices row * width + column, row-major, all
  // in rows first .. first + bandRows - 1 and off the frame) into out[i],
  // and rank[pixels[i]] = firstRank + i.
  template <typename Sample>
  void Make(const Sample* const* rows, int first, const std::uint32_t* pixels, std::size_t count,
            std::uint32_t firstRank, ChainPoint* out, std::uint32_t* rank) const;

 private:
  int height_, width_;
  BandShape shape_;
  BandKernel kernel_;
  bool floatSteps_;
  SlopeBounds slopes_;
  float normaliser_;
  bool angles_;
};

// Where TraceChains takes the points' values from: its own choice (the
// responses computed again, or the planes after a frame dense with edges),
// or always one of them (for tests and benchmarks: the same bits).
enum class ChainRoute { kChosen, kResponses, kPlanes };
void SetChainRoute(ChainRoute route);

// The points of `pixels` (indices row * width + column) from a detection's
// planes (magnitudes in the thresholds' unit, direction classes), without
// angles.
struct PointPlanes {
  int height, width;
  const float* magnitude;
  const std::uint8_t* direction;
};
void MakePoints(const PointPlanes& planes, const std::uint32_t* pixels, std::size_t count,
                ChainPoint* out);

}  // namespace grayedge
