/*
 * Sums finished rows and reports them under one mutex, so the callback must not re-enter.
 */
#include "edges/progress.h"

#include <algorithm>

namespace grayedge {

void Progress::Add(int rows) {
  if (!report_) return;
  std::lock_guard<std::mutex> lock(mutex_);
  done_ += rows;
  // With total_ 10, the tenth row still reports 9.
  report_(std::min(done_, total_ - 1), total_);
}

void Progress::Finish() {
  if (!report_) return;
  std::lock_guard<std::mutex> lock(mutex_);
  report_(total_, total_);
}

}  // namespace grayedge
