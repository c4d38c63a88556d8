#pragma once

// Working memory of the edge detector, kept between calls.

#include <memory>

namespace grayedge {

// A detection needs about 1 byte a pixel of working planes (5 when it gives
// the planes or takes quantile thresholds). Memory fresh
// from the system is mapped page by page as it is first written, which is a
// large share of a one-frame run on every core. A caller that detects many
// frames one after another, or that knows a frame's size before its pixels
// arrive, passes a workspace in CannyOptions: Reserve maps the planes ahead
// of time (in parallel), and each detection reuses what the workspace holds,
// growing it when a frame is larger. The result is the same with or
// without one. One workspace serves one detection at a time.
class CannyWorkspace {
 public:
  CannyWorkspace();
  ~CannyWorkspace();
  CannyWorkspace(CannyWorkspace&&) noexcept;
  CannyWorkspace& operator=(CannyWorkspace&&) noexcept;

  // Gets the planes of a height x width frame ready. False when memory
  // cannot be had; a detection then tries again for itself.
  bool Reserve(int height, int width);

  // The blocks themselves, for the detector.
  struct Planes;
  Planes& planes();

 private:
  std::unique_ptr<Planes> planes_;
};

}  // namespace grayedge
