#include <algorithm>

#include "grayedge/parallel.h"
#include "grayedge/gray_conversion.h"

namespace grayedge {

namespace {
// Rows converted per task.
constexpr int kTaskRows = 16;
}  // namespace

void ConvertToGray(const RgbImage& rgb, GrayImage& gray, int threads) {
  if (!rgb.data || !gray.data) return;
  const int rows = std::min(rgb.height, gray.height);
  const std::size_t columns = static_cast<std::size_t>(std::max(0, std::min(rgb.width, gray.width)));
  if (rows <= 0 || columns == 0) return;
  WithThreads(threads, [&] {
    ParallelFor(0, (rows + kTaskRows - 1) / kTaskRows, [&](int task) {
      const int last = std::min(rows, (task + 1) * kTaskRows);
      for (int i = task * kTaskRows; i < last; ++i) ConvertRowToGray(rgb.data[i], gray.data[i], columns);
    });
  });
}

void RgbImage::ToGray(GrayImage& gray) const { ConvertToGray(*this, gray, 0); }

void ConvertToGray(const RgbImage16& rgb, GrayImage16& gray, int threads) {
  if (!rgb.data || !gray.data) return;
  gray.maxVal = rgb.maxVal;
  const int rows = std::min(rgb.height, gray.height);
  const std::size_t columns = static_cast<std::size_t>(std::max(0, std::min(rgb.width, gray.width)));
  if (rows <= 0 || columns == 0) return;
  WithThreads(threads, [&] {
    ParallelFor(0, (rows + kTaskRows - 1) / kTaskRows, [&](int task) {
      const int last = std::min(rows, (task + 1) * kTaskRows);
      for (int i = task * kTaskRows; i < last; ++i) ConvertRowToGray(rgb.data[i], gray.data[i], columns);
    });
  });
}

void RgbImage16::ToGray(GrayImage16& gray) const { ConvertToGray(*this, gray, 0); }

}  // namespace grayedge
