/*
 * Writes samples of up to 16 bits as a raw raster, behind a Netpbm header built here or one the
 * caller supplies. WriteNetpbm16 formats the header and passes on to WriteSamples16, which asks
 * `rowAt` for the rows in order, packs them into one reused block and writes it out each time it
 * is filled.
 */
#include "netpbm/writer16.h"

#include <algorithm>
#include <vector>

#include "netpbm/writer.h"

namespace grayedge {

bool WriteNetpbm16(std::FILE* stream, const char* magic, int width, int height, int maxVal,
                   std::size_t rowSamples, const std::function<const std::uint16_t*(int)>& rowAt) {
  if (width < 0 || height < 0) return false;
  return WriteSamples16(stream, NetpbmHeader(magic, width, height, maxVal), height, maxVal,
                        rowSamples, rowAt);
}

bool WriteSamples16(std::FILE* stream, const std::string& header, int height, int maxVal,
                    std::size_t rowSamples, const std::function<const std::uint16_t*(int)>& rowAt) {
  // Checked before the header goes out, so a refused value leaves the stream untouched.
  if (maxVal < 1 || maxVal > 65535) return false;
  if (std::fwrite(header.data(), 1, header.size(), stream) != header.size()) return false;
  const std::size_t bytesPerSample = maxVal > 255 ? 2 : 1;
  const std::size_t rowBytes = rowSamples * bytesPerSample;
  // Rows gathered into blocks of about 1 MiB per write.
  const std::size_t blockRows =
      rowBytes == 0 ? 1 : std::max<std::size_t>(1, (std::size_t{1} << 20) / rowBytes);
  // Rows of 1000 two-byte samples give 1048576 / 2000 = 524 rows a block; a lower image gets a
  // buffer for just its own rows.
  std::vector<unsigned char> block(
      std::min(blockRows, static_cast<std::size_t>(std::max(height, 0))) * rowBytes);
  for (int first = 0; first < height && rowBytes; first += static_cast<int>(blockRows)) {
    const int count = static_cast<int>(std::min<std::size_t>(blockRows, height - first));
    for (int i = 0; i < count; ++i) {
      const std::uint16_t* in = rowAt(first + i);
      unsigned char* out = block.data() + static_cast<std::size_t>(i) * rowBytes;
      if (bytesPerSample == 2) {
        for (std::size_t k = 0; k < rowSamples; ++k) {
          // Shifting fixes the byte order whatever the machine's own: 0x1234 is stored as 0x12,
          // 0x34.
          out[2 * k] = static_cast<unsigned char>(in[k] >> 8);
          out[2 * k + 1] = static_cast<unsigned char>(in[k]);
        }
      } else {
        // `rowAt` must keep its samples within maxVal: 300 would be stored as 44.
        for (std::size_t k = 0; k < rowSamples; ++k) out[k] = static_cast<unsigned char>(in[k]);
      }
    }
    const std::size_t bytes = static_cast<std::size_t>(count) * rowBytes;
    if (std::fwrite(block.data(), 1, bytes, stream) != bytes) return false;
  }
  // Brings out a write error that stdio's buffer has held back so far.
  return std::fflush(stream) == 0;
}

}  // namespace grayedge
