/*
 * Finds the Orientation entry of an Exif block held in memory. ReadExifOrientation drops an
 * optional prefix, learns the byte order from the header and walks the first directory through a
 * Reader; CheckOrientation then judges the number found. Failures come back as text in problem
 * with value left at 0, while a block without the tag gives 0 and no problem.
 */
#include "loader/exif_orientation.h"

#include <cstdint>
#include <cstring>
#include <string>

namespace grayedge {

namespace {

constexpr std::uint16_t kOrientationTag = 0x0112;
constexpr std::uint16_t kShortType = 3;
constexpr std::size_t kEntryBytes = 12;

// Reads within [data, data + size) only; every read says whether it fit.
class Reader {
 public:
  Reader(const unsigned char* data, std::size_t size, bool bigEndian)
      : data_(data), size_(size), big_(bigEndian) {}
  bool U16(std::size_t at, std::uint16_t& value) const {
    // Subtracting after the first test cannot wrap, whereas at + 2 could for an offset near the
    // top of std::size_t. On failure value keeps what it had.
    if (at > size_ || size_ - at < 2) return false;
    const unsigned char* p = data_ + at;
    value = big_ ? static_cast<std::uint16_t>(p[0] << 8 | p[1])
                 : static_cast<std::uint16_t>(p[1] << 8 | p[0]);
    return true;
  }
  bool U32(std::size_t at, std::uint32_t& value) const {
    if (at > size_ || size_ - at < 4) return false;
    const unsigned char* p = data_ + at;
    value = big_ ? std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 |
                       std::uint32_t(p[2]) << 8 | p[3]
                 : std::uint32_t(p[3]) << 24 | std::uint32_t(p[2]) << 16 |
                       std::uint32_t(p[1]) << 8 | p[0];
    return true;
  }

 private:
  const unsigned char* data_;
  std::size_t size_;
  bool big_;
};

ExifOrientation Problem(const std::string& why) {
  ExifOrientation o;
  o.problem = why;
  return o;
}

}  // namespace

// Takes long long so that a wide tag value is compared before it is narrowed to int.
ExifOrientation CheckOrientation(long long value) {
  if (value >= 1 && value <= 8) {
    ExifOrientation o;
    o.value = static_cast<int>(value);
    return o;
  }
  return Problem("its orientation " + std::to_string(value) + " is not one of 1 to 8");
}

ExifOrientation ReadExifOrientation(const unsigned char* data, std::size_t size) {
  static const unsigned char kPrefix[6] = {'E', 'x', 'i', 'f', 0, 0};
  if (size >= sizeof kPrefix && std::memcmp(data, kPrefix, sizeof kPrefix) == 0) {
    data += sizeof kPrefix;
    size -= sizeof kPrefix;
  }
  if (size < 8) return Problem("its header is cut short");
  bool big;
  if (data[0] == 'I' && data[1] == 'I') {
    big = false;
  } else if (data[0] == 'M' && data[1] == 'M') {
    big = true;
  } else {
    return Problem("its byte order is neither II nor MM");
  }
  const Reader r(data, size, big);
  std::uint16_t magic = 0, count = 0;
  std::uint32_t first = 0;
  // Neither read can fail, as size is at least 8 here, so their results are not looked at.
  r.U16(2, magic);
  r.U32(4, first);
  if (magic != 42) return Problem("its header lacks the number 42");
  if (!r.U16(first, count)) return Problem("its first directory lies outside the block");
  for (std::uint32_t i = 0; i < count; ++i) {
    // Two bytes of count, then 12 per entry: with first = 8, entry 0 is at 10 and entry 1 at 22.
    const std::size_t entry = std::size_t(first) + 2 + i * kEntryBytes;
    std::uint16_t tag = 0, type = 0, value = 0;
    std::uint32_t values = 0;
    // A short fills the first two of the entry's four value bytes in either byte order, hence U16
    // at entry + 8.
    if (!r.U16(entry, tag) || !r.U16(entry + 2, type) || !r.U32(entry + 4, values) ||
        !r.U16(entry + 8, value)) {
      return Problem("its first directory is cut short");
    }
    if (tag != kOrientationTag) continue;
    if (type != kShortType || values != 1) return Problem("its orientation is not one short number");
    return CheckOrientation(value);
  }
  return ExifOrientation();
}

}  // namespace grayedge
