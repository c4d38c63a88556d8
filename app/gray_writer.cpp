/*
 * Writes the gray version of a colour image as a raw PGM. The header goes out first, then each row
 * is converted into one reused buffer and written at once.
 */
#include <vector>

#include "app/gray_weights.h"
#include "image/rgb_image.h"
#include "netpbm/writer.h"

namespace grayedge {

bool RgbImage::WriteGrayTo(std::FILE* stream) const {
  if (!data || !WriteNetpbmHeader(stream, "P5", width, height, 255)) return false;
  std::vector<unsigned char> row(static_cast<std::size_t>(width));
  if (row.empty()) return std::fflush(stream) == 0;  // rows of no pixels write nothing
  for (int i = 0; i < height; ++i) {
    ConvertRowToGray(data[i], row.data(), width);
    // The final flush matters because stdio can report a failed write late.
    if (std::fwrite(row.data(), 1, row.size(), stream) != row.size()) return false;
  }
  return std::fflush(stream) == 0;
}

bool RgbImage::WriteGray(const char* fileName) const {
  if (!data) return false;
  return WriteFile(fileName, [this](std::FILE* stream) { return WriteGrayTo(stream); });
}

}  // namespace grayedge
