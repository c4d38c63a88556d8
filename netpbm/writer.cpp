#include "netpbm/writer.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include <cerrno>

#include "grayedge/messages.h"
#include "grayedge/gray_image.h"
#include "grayedge/rgb_image.h"

namespace grayedge {

namespace {
constexpr const char* kCommentLine = "#this is a pgm file in binaray format";

// Samples are single bytes: a maximum outside 1..255 would make a file no
// reader takes, or one that claims two-byte samples.
bool WritableMaxVal(int maxVal) {
  if (1 <= maxVal && maxVal <= 255) return true;
  Message("Cannot write a PPM with maximum value %d (it must be 1 to 255)!\n", maxVal);
  errno = EINVAL;
  return false;
}
}  // namespace

bool WriteNetpbmHeader(std::FILE* stream, const char* magic, int width, int height, int maxVal) {
  // The empty raster has no size a file could state.
  if (width < 0 || height < 0) return false;
  return std::fprintf(stream, "%s\n%s\n%d %d\n%d\n", magic, kCommentLine, width, height, maxVal) >=
         0;
}

bool WriteNetpbm(std::FILE* stream, const char* magic, int width, int height, int maxVal,
                 unsigned char* const* rows, std::size_t rowBytes) {
  if (!rows || !WriteNetpbmHeader(stream, magic, width, height, maxVal)) return false;
  // Rows gathered into blocks of about 1 MiB per write, not one call per
  // row; rows of 1 MiB or more are written from where they are.
  const std::size_t blockRows =
      rowBytes == 0 ? 1 : std::max<std::size_t>(1, (std::size_t{1} << 20) / rowBytes);
  std::vector<unsigned char> block(
      blockRows > 1 ? std::min(blockRows, static_cast<std::size_t>(std::max(height, 0))) * rowBytes
                    : 0);
  for (int first = 0; first < height && rowBytes; first += static_cast<int>(blockRows)) {
    const int count = static_cast<int>(std::min<std::size_t>(blockRows, height - first));
    const unsigned char* source = rows[first];
    if (!block.empty()) {
      for (int i = 0; i < count; ++i) {
        std::memcpy(block.data() + i * rowBytes, rows[first + i], rowBytes);
      }
      source = block.data();
    }
    const std::size_t bytes = static_cast<std::size_t>(count) * rowBytes;
    if (std::fwrite(source, 1, bytes, stream) != bytes) return false;
  }
  return std::fflush(stream) == 0;
}

bool GrayImage::WriteTo(std::FILE* stream) const {
  return WriteNetpbm(stream, "P5", width, height, 255, data, static_cast<std::size_t>(width));
}

bool GrayImage::Write(const char* fileName) const {
  if (!data) return false;
  return WriteFile(fileName, [this](std::FILE* stream) { return WriteTo(stream); });
}

bool RgbImage::WriteTo(std::FILE* stream) const {
  if (!WritableMaxVal(maxVal)) return false;
  return WriteNetpbm(stream, "P6", width, height, maxVal, data,
                     3 * static_cast<std::size_t>(width));
}

bool RgbImage::Write(const char* fileName) const {
  if (!data) return false;
  if (!WritableMaxVal(maxVal)) return false;  // before any file exists
  return WriteFile(fileName, [this](std::FILE* stream) { return WriteTo(stream); });
}

}  // namespace grayedge
