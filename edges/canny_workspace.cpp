#include "grayedge/canny_workspace.h"

#include <cstdint>

#include "edges/row_kernels.h"
#include "edges/working_plane.h"

namespace grayedge {

CannyWorkspace::CannyWorkspace() = default;
CannyWorkspace::~CannyWorkspace() = default;
CannyWorkspace::CannyWorkspace(CannyWorkspace&&) noexcept = default;
CannyWorkspace& CannyWorkspace::operator=(CannyWorkspace&&) noexcept = default;

CannyWorkspace::Planes& CannyWorkspace::planes() {
  if (!planes_) planes_ = std::make_unique<Planes>();  // the first use, or the first after a move
  return *planes_;
}

bool CannyWorkspace::Reserve(int height, int width) {
  if (height <= 0 || width <= 0) return true;
  Planes& blocks = planes();
  const std::size_t stride = PlaneStride(width, BestRowKernels().strip());
  // The codes, which every detection uses; the magnitude plane only the
  // detections on whole planes (the planes output, quantile thresholds),
  // which make it when they first need it.
  const std::size_t codeBytes = Plane<std::uint8_t>::Bytes(height, stride);
  if (!codeBytes || !blocks.codes.Get(codeBytes)) return false;
  blocks.codes.Touch();
  return true;
}

}  // namespace grayedge
