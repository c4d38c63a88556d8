#include "cli/float_tiff.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <vector>

namespace grayedge::cli {

namespace {

class LittleEndian {
 public:
  void U16(std::uint32_t v) {
    bytes_.push_back(static_cast<unsigned char>(v));
    bytes_.push_back(static_cast<unsigned char>(v >> 8));
  }
  void U32(std::uint32_t v) {
    U16(v & 0xffff);
    U16(v >> 16);
  }
  // An IFD entry: tag, type (3 SHORT, 4 LONG), count, value or offset.
  void Entry(std::uint32_t tag, std::uint32_t type, std::uint32_t count, std::uint32_t value) {
    U16(tag);
    U16(type);
    U32(count);
    if (type == 3 && count == 1) {
      U16(value);
      U16(0);
    } else {
      U32(value);
    }
  }
  std::vector<unsigned char>& bytes() { return bytes_; }

 private:
  std::vector<unsigned char> bytes_;
};

}  // namespace

Status WriteFloatTiff(std::FILE* stream, int width, int height, const float* values) {
  constexpr std::uint64_t kEntries = 11;
  constexpr std::uint64_t kDirectoryEnd = 8 + 2 + kEntries * 12 + 4;
  const std::uint64_t rowBytes = 4ULL * static_cast<std::uint64_t>(width);
  const std::uint64_t rows = static_cast<std::uint64_t>(height);
  const std::uint64_t offsets = kDirectoryEnd, counts = offsets + 4 * rows;
  const std::uint64_t data = counts + 4 * rows;
  if (width <= 0 || height <= 0) return InvalidArgument("a TIFF cannot hold an image without pixels");
  if (data + rowBytes * rows > 0xffffffffULL) {
    return InvalidArgument("the magnitude plane is too large for a TIFF file (4 GiB)");
  }
  LittleEndian out;
  out.bytes().insert(out.bytes().end(), {'I', 'I'});
  out.U16(42);
  out.U32(8);
  out.U16(kEntries);
  const auto w = static_cast<std::uint32_t>(width), h = static_cast<std::uint32_t>(height);
  out.Entry(256, 4, 1, w);  // ImageWidth
  out.Entry(257, 4, 1, h);  // ImageLength
  out.Entry(258, 3, 1, 32);  // BitsPerSample
  out.Entry(259, 3, 1, 1);   // Compression: none
  out.Entry(262, 3, 1, 1);   // PhotometricInterpretation: BlackIsZero
  // StripOffsets and StripByteCounts: the value itself for a single row.
  out.Entry(273, 4, h, h == 1 ? static_cast<std::uint32_t>(data) : static_cast<std::uint32_t>(offsets));
  out.Entry(277, 3, 1, 1);  // SamplesPerPixel
  out.Entry(278, 4, 1, 1);  // RowsPerStrip
  out.Entry(279, 4, h, h == 1 ? static_cast<std::uint32_t>(rowBytes) : static_cast<std::uint32_t>(counts));
  out.Entry(284, 3, 1, 1);  // PlanarConfiguration: contiguous
  out.Entry(339, 3, 1, 3);  // SampleFormat: IEEE floating point
  out.U32(0);               // no further directory
  // Rows beyond the first keep their offset and byte count tables (a
  // single row's are in the entries; the tables are then padding).
  for (std::uint64_t y = 0; y < rows; ++y) out.U32(static_cast<std::uint32_t>(data + y * rowBytes));
  for (std::uint64_t y = 0; y < rows; ++y) out.U32(static_cast<std::uint32_t>(rowBytes));
  if (std::fwrite(out.bytes().data(), 1, out.bytes().size(), stream) != out.bytes().size()) {
    return SystemError(errno ? errno : EIO);
  }
  LittleEndian row;
  for (int y = 0; y < height; ++y) {
    row.bytes().clear();
    for (int x = 0; x < width; ++x) {
      std::uint32_t bits;
      std::memcpy(&bits, values + static_cast<std::size_t>(y) * width + x, sizeof bits);
      row.U32(bits);
    }
    if (std::fwrite(row.bytes().data(), 1, row.bytes().size(), stream) != row.bytes().size()) {
      return SystemError(errno ? errno : EIO);
    }
  }
  return OkStatus();
}

}  // namespace grayedge::cli
