#include "edges/workspace_cache.h"

#include <mutex>
#include <utility>

namespace grayedge {

namespace {

std::mutex& Mutex() {
  static std::mutex mutex;
  return mutex;
}

// Never destroyed: a detection may still run while the process exits.
std::unique_ptr<CannyWorkspace>& Slot() {
  static auto* const slot = new std::unique_ptr<CannyWorkspace>();
  return *slot;
}

}  // namespace

KeptWorkspace::KeptWorkspace(CannyWorkspace* given) : given_(given) {
  if (given_) return;
  {
    std::lock_guard<std::mutex> lock(Mutex());
    own_ = std::move(Slot());
  }
  if (!own_) own_ = std::make_unique<CannyWorkspace>();
}

KeptWorkspace::~KeptWorkspace() {
  if (!own_) return;
  std::lock_guard<std::mutex> lock(Mutex());
  if (!Slot()) Slot() = std::move(own_);
}

}  // namespace grayedge
