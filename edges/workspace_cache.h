#pragma once

#include <memory>

#include "grayedge/canny_workspace.h"

namespace grayedge {

// The planes of calls that bring no workspace: those of the last such call
// are kept for the next, so that a caller detecting frame after frame (the
// Python module, GrayImage::CannyEdges in a loop) maps them once, not on
// every frame. Calls at the same time each take their own; one is kept.
class KeptWorkspace {
 public:
  explicit KeptWorkspace(CannyWorkspace* given);
  ~KeptWorkspace();
  KeptWorkspace(const KeptWorkspace&) = delete;
  KeptWorkspace& operator=(const KeptWorkspace&) = delete;
  CannyWorkspace& Get() { return given_ ? *given_ : *own_; }

 private:
  CannyWorkspace* const given_;
  std::unique_ptr<CannyWorkspace> own_;
};

}  // namespace grayedge
