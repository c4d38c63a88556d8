/*
 * Builds a new row table, owned by the caller, from the samples after a header. Both readers first
 * compare the least size the raster can have with the bytes left in the stream. Raw samples then
 * go block by block into growing rows, while plain ones are parsed into one flat buffer and copied
 * into rows at the end. A failure prints one line and gives null.
 */
#include "netpbm/raster_reader.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "grayedge/messages.h"
#include "image/row_storage.h"
#include "image/growing_rows.h"
#include "grayedge/image_limits.h"
#include "netpbm/header_reader.h"
#include "common/stream_blocks.h"

namespace grayedge {

namespace {

void ReportShort(const char* kind) { Message("%s raster ends before all its samples!\n", kind); }
void ReportNoMemory(const char* kind) { Message("Out of memory for the %s raster!\n", kind); }

// Checks the raster's size against what the stream can hold before anything
// is allocated. `minBytes` is the least number of bytes the raster takes;
// `left` is what BytesLeft gave.
bool RasterFits(long long left, int height, std::size_t rowBytes, std::size_t minBytes,
                const char* kind) {
  // Rows of no bytes make minBytes 0, so the stream's size cannot bound the height and this limit
  // must.
  if (rowBytes == 0 && height > kMaxEmptyRows) {
    Message("%s raster has too many empty rows!\n", kind);
    return false;
  }
  // A negative `left` means the size is unknown, as for a pipe; a shortage then shows only while
  // reading.
  if (left >= 0 && minBytes > static_cast<unsigned long long>(left)) {
    ReportShort(kind);
    return false;
  }
  return true;
}

unsigned char** RowsFromBuffer(const std::vector<unsigned char>& buffer, int height,
                               std::size_t rowBytes, const char* kind) {
  unsigned char** rows = AllocateRows(height, rowBytes);
  if (!rows) {
    ReportNoMemory(kind);
    return nullptr;
  }
  for (int i = 0; i < height; ++i) {
    // An empty buffer's data() may be null, which memcpy must not get even for zero bytes.
    if (rowBytes) std::memcpy(rows[i], buffer.data() + i * rowBytes, rowBytes);
  }
  return rows;
}

}  // namespace

unsigned char** ReadRawRaster(std::FILE* stream, int height, std::size_t rowBytes,
                              const char* kind) {
  // The product below would wrap. No stream can supply that many bytes, so the raster counts as
  // short.
  if (height > 0 && rowBytes > SIZE_MAX / static_cast<std::size_t>(height)) {
    ReportShort(kind);
    return nullptr;
  }
  const std::size_t total = rowBytes * static_cast<std::size_t>(height);
  const long long left = BytesLeft(stream);
  if (!RasterFits(left, height, rowBytes, total, kind)) return nullptr;
  // Rows are allocated as their blocks arrive, so a short pipe costs only
  // the rows it filled.
  GrowingRows rows(rowBytes);
  const BlockRead read = ReadRowBlocks(
      stream, height, rowBytes, left >= 0, [&](const std::uint8_t* block, std::size_t count) {
        for (std::size_t i = 0; i < count; ++i) {
          unsigned char* row = rows.Add();
          if (!row) return false;
          if (rowBytes) std::memcpy(row, block + i * rowBytes, rowBytes);
        }
        return true;
      });
  if (read == BlockRead::kEnded) {
    ReportShort(kind);
    return nullptr;
  }
  // A result other than kDone or kEnded, as when Add gives null, is reported as lack of memory,
  // and so is a null table.
  unsigned char** table = read == BlockRead::kDone ? rows.ReleaseTable() : nullptr;
  if (!table) ReportNoMemory(kind);
  return table;
}

namespace {

enum class SampleResult { kOk, kEnded, kNotANumber };

// One decimal number after white space, reduced to its low 8 bits.
SampleResult ReadPlainSample(std::FILE* stream, unsigned char& sample) {
  int c;
  do {
    c = std::getc(stream);
  } while (IsNetpbmSpace(c));
  if (c == EOF) return SampleResult::kEnded;
  bool negative = false;
  if (c == '+' || c == '-') {
    negative = c == '-';
    c = std::getc(stream);
  }
  if (c < '0' || c > '9') return c == EOF ? SampleResult::kEnded : SampleResult::kNotANumber;
  unsigned value = 0;
  // Masking at each digit keeps the value right modulo 256 and stops long numbers from
  // overflowing: "300" goes 3, 30, 300 & 0xFF = 44.
  for (; c >= '0' && c <= '9'; c = std::getc(stream)) value = (value * 10 + (c - '0')) & 0xFF;
  // The byte that ended the number goes back, since it may begin the next one: "12-5" gives 12 and
  // then 251.
  if (c != EOF) std::ungetc(c, stream);
  sample = static_cast<unsigned char>(negative ? (0x100 - value) & 0xFF : value);
  return SampleResult::kOk;
}

}  // namespace

unsigned char** ReadPlainRaster(std::FILE* stream, int height, int width, const char* kind) {
  const std::size_t rowBytes = static_cast<std::size_t>(width);
  const std::size_t count = rowBytes * static_cast<std::size_t>(height);
  // Every sample but the last takes a digit and a separator.
  const std::size_t minBytes = count ? 2 * count - 1 : 0;
  if (!RasterFits(BytesLeft(stream), height, rowBytes, minBytes, kind)) return nullptr;

  std::vector<unsigned char> samples;
  // On a pipe the count is only the header's claim, so at most 1 MiB is reserved up front and the
  // vector grows with the samples that arrive.
  samples.reserve(std::min<std::size_t>(count, 1 << 20));
  for (std::size_t k = 0; k < count; ++k) {
    unsigned char sample = 0;
    switch (ReadPlainSample(stream, sample)) {
      case SampleResult::kOk:
        samples.push_back(sample);
        break;
      case SampleResult::kEnded:
        ReportShort(kind);
        return nullptr;
      case SampleResult::kNotANumber:
        Message("%s sample is not a number!\n", kind);
        return nullptr;
    }
  }
  return RowsFromBuffer(samples, height, rowBytes, kind);
}

}  // namespace grayedge
