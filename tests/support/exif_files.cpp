/*
 * Builds Exif blocks and small image files in memory as byte strings. The two TIFF layouts go
 * through one appender that writes numbers in either byte order, while the JPEG, PNG and WebP
 * functions splice a finished block into an existing file. The splices cut at fixed offsets
 * without parsing, so the input must have the plain layout they assume.
 */
#include "tests/support/exif_files.h"

#include <cstdint>
#include <vector>

namespace grayedge::test {

namespace {

// Appends numbers in one byte order.
struct Bytes {
  bool big = false;
  std::string s;
  void U8(unsigned v) { s.push_back(static_cast<char>(v & 0xFF)); }
  void U16(unsigned v) {
    if (big) {
      U8(v >> 8), U8(v);
    } else {
      U8(v), U8(v >> 8);
    }
  }
  void U32(std::uint32_t v) {
    if (big) {
      U16(v >> 16), U16(v & 0xFFFF);
    } else {
      U16(v & 0xFFFF), U16(v >> 16);
    }
  }
  void Header(std::uint32_t firstDirectory) {
    s += big ? "MM" : "II";
    U16(42);
    U32(firstDirectory);
  }
  // A directory entry of one value that fits in its 4 bytes.
  void Entry(unsigned tag, unsigned type, std::uint32_t count, std::uint32_t value) {
    U16(tag), U16(type), U32(count);
    // A lone 16-bit value sits in the first two of the four bytes. Big-endian 6 must be 00 06 00
    // 00; written through U32 it would be 00 00 00 06 and read as 0.
    if (type == 3 && count == 1) {
      U16(value), U16(0);
    } else {
      U32(value);
    }
  }
};

// The CRC-32 that PNG uses, bit by bit with the reflected polynomial.
std::uint32_t Crc32(const std::string& bytes) {
  std::uint32_t crc = 0xFFFFFFFFu;
  for (unsigned char c : bytes) {
    crc ^= c;
    for (int k = 0; k < 8; ++k) crc = crc & 1 ? 0xEDB88320u ^ (crc >> 1) : crc >> 1;
  }
  return ~crc;
}

std::string Big32(std::uint32_t v) {
  Bytes b;
  b.big = true;
  b.U32(v);
  return b.s;
}

std::string Little32(std::uint32_t v) {
  Bytes b;
  b.U32(v);
  return b.s;
}

std::string Little24(std::uint32_t v) { return Little32(v).substr(0, 3); }

}  // namespace

std::string ExifBlock(int orientation, bool bigEndian) {
  Bytes b;
  b.big = bigEndian;
  b.Header(8);
  b.U16(2);
  b.Entry(0x010F, 2, 4, 0);  // Make, "\0\0\0\0" in place
  b.Entry(0x0112, 3, 1, static_cast<std::uint32_t>(orientation));
  b.U32(0);  // no next directory
  return b.s;
}

std::string WithJpegExif(const std::string& jpeg, const std::string& exif) {
  // The explicit length 6 keeps the two zero bytes, where a plain C string would end.
  const std::string body = std::string("Exif\0\0", 6) + exif;
  // The segment length counts its own two bytes but not the marker: a 38-byte block gives 6 + 38 +
  // 2 = 46. It must fit in 16 bits.
  const std::size_t length = body.size() + 2;
  std::string segment = "\xFF\xE1";
  segment.push_back(static_cast<char>(length >> 8));
  segment.push_back(static_cast<char>(length & 0xFF));
  return jpeg.substr(0, 2) + segment + body + jpeg.substr(2);
}

std::string WithPngExif(const std::string& png, const std::string& exif, bool atEnd) {
  const std::size_t afterHeader = 8 + 8 + 13 + 4;  // signature, IHDR
  const std::size_t at = atEnd ? png.size() - 12 : afterHeader;  // IEND: 12 bytes
  const std::string typed = "eXIf" + exif;
  // The length field counts the data alone, while the CRC also covers the chunk type.
  const std::string chunk = Big32(static_cast<std::uint32_t>(exif.size())) + typed + Big32(Crc32(typed));
  return png.substr(0, at) + chunk + png.substr(at);
}

std::string WithWebpExif(const std::string& webp, const std::string& exif, int width, int height) {
  // The image chunk (VP8 or VP8L) as it stands, after RIFF size WEBP.
  const std::string image = webp.substr(12);
  std::string vp8x = "VP8X" + Little32(10);
  vp8x += '\x08';  // EXIF present
  vp8x += std::string(3, '\0');
  // The canvas size is stored less one, in 24 bits each.
  vp8x += Little24(static_cast<std::uint32_t>(width - 1)) + Little24(static_cast<std::uint32_t>(height - 1));
  std::string exifChunk = "EXIF" + Little32(static_cast<std::uint32_t>(exif.size())) + exif;
  // RIFF chunks start at even offsets; the padding byte is not counted in the chunk's own size.
  if (exif.size() % 2) exifChunk += '\0';
  const std::string body = "WEBP" + vp8x + image + exifChunk;
  return "RIFF" + Little32(static_cast<std::uint32_t>(body.size())) + body;
}

std::string OrientedTiff(int width, int height, const std::string& rgb, int orientation) {
  Bytes b;
  const std::uint32_t entries = 11;
  const std::uint32_t directory = 8;
  // With 11 entries this is 8 + 2 + 132 + 4 = 146, so the pixels start at 152. `entries` must
  // match the Entry calls below.
  const std::uint32_t bitsAt = directory + 2 + entries * 12 + 4;
  const std::uint32_t dataAt = bitsAt + 6;
  b.Header(directory);
  b.U16(entries);
  b.Entry(256, 3, 1, static_cast<std::uint32_t>(width));
  b.Entry(257, 3, 1, static_cast<std::uint32_t>(height));
  // Three 16-bit values need 6 bytes, so the entry holds their offset instead.
  b.Entry(258, 3, 3, bitsAt);             // BitsPerSample 8, 8, 8
  b.Entry(259, 3, 1, 1);                  // no compression
  b.Entry(262, 3, 1, 2);                  // RGB
  b.Entry(273, 4, 1, dataAt);             // the one strip
  b.Entry(274, 3, 1, static_cast<std::uint32_t>(orientation));
  b.Entry(277, 3, 1, 3);                  // samples per pixel
  b.Entry(278, 3, 1, static_cast<std::uint32_t>(height));
  b.Entry(279, 4, 1, static_cast<std::uint32_t>(rgb.size()));
  b.Entry(284, 3, 1, 1);                  // contiguous
  b.U32(0);
  b.U16(8), b.U16(8), b.U16(8);
  return b.s + rgb;
}

}  // namespace grayedge::test
