#pragma once

#include <functional>
#include <mutex>

namespace grayedge {

// Tells onProgress how many rows are done, one call at a time, never less
// than before; the total only once the edge map is written.
class Progress {
 public:
  Progress(const std::function<void(int, int)>& report, int total)
      : report_(report), total_(total) {}
  void Add(int rows);
  void Finish();

 private:
  const std::function<void(int, int)>& report_;
  const int total_;
  std::mutex mutex_;
  int done_ = 0;
};

}  // namespace grayedge
