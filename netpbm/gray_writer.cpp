// The streaming gray writer: a colour raster written as raw PGM, converted
// block by block so that no whole gray raster is ever held.
#include <algorithm>
#include <vector>

#include "grayedge/gray_conversion.h"
#include "grayedge/parallel.h"
#include "netpbm/writer.h"

namespace grayedge {

namespace {
// Rows converted per task, and bytes per block written.
constexpr int kTaskRows = 16;
constexpr std::size_t kBlockBytes = std::size_t{4} << 20;
}  // namespace

bool WriteGrayTo(const RgbImage& rgb, std::FILE* stream, int threads) {
  if (!rgb.data || !WriteNetpbmHeader(stream, "P5", rgb.width, rgb.height, 255)) return false;
  const std::size_t width = static_cast<std::size_t>(rgb.width);
  if (width == 0 || rgb.height == 0) return std::fflush(stream) == 0;  // no samples to write
  // Whole rows per block, at least one: the gray rows of a block are
  // converted in parallel, then written in one call.
  const int blockRows = static_cast<int>(std::clamp<std::size_t>(
      kBlockBytes / width, 1, static_cast<std::size_t>(rgb.height)));
  std::vector<unsigned char> block(static_cast<std::size_t>(blockRows) * width);
  bool written = true;
  WithThreads(threads, [&] {
    for (int first = 0; first < rgb.height && written; first += blockRows) {
      const int rows = std::min(blockRows, rgb.height - first);
      ParallelFor(0, (rows + kTaskRows - 1) / kTaskRows, [&](int task) {
        const int last = std::min(rows, (task + 1) * kTaskRows);
        for (int i = task * kTaskRows; i < last; ++i) {
          ConvertRowToGray(rgb.data[first + i], block.data() + static_cast<std::size_t>(i) * width,
                           width);
        }
      });
      const std::size_t bytes = static_cast<std::size_t>(rows) * width;
      written = std::fwrite(block.data(), 1, bytes, stream) == bytes;
    }
  });
  return written && std::fflush(stream) == 0;
}

bool RgbImage::WriteGrayTo(std::FILE* stream) const { return grayedge::WriteGrayTo(*this, stream, 0); }

bool RgbImage::WriteGray(const char* fileName) const {
  if (!data) return false;
  const std::uint64_t samples =
      height > 0 && width > 0
          ? static_cast<std::uint64_t>(height) * static_cast<std::uint64_t>(width)
          : 0;
  return WriteFile(fileName, [this](std::FILE* stream) { return WriteGrayTo(stream); }, samples);
}

}  // namespace grayedge
