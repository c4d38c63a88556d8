#pragma once

#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <vector>

namespace grayedge {

// Bytes left in a regular file, or -1 when the stream cannot be measured
// (a pipe, a terminal).
inline long long BytesLeft(std::FILE* stream) {
  struct stat info;
  if (fstat(fileno(stream), &info) != 0 || !S_ISREG(info.st_mode)) return -1;
  const long position = std::ftell(stream);
  if (position < 0) return -1;
  return std::max<long long>(0, static_cast<long long>(info.st_size) - position);
}

// Reads n bytes into `buffer`, resized to n. From a stream that was not
// measured the buffer grows only as the data arrives, so a header's claim
// costs no more than the bytes that came. False when the stream ends first.
inline bool ReadBlock(std::FILE* stream, std::vector<std::uint8_t>& buffer, std::size_t n,
                      bool measured) {
  if (measured || buffer.capacity() >= n) {
    buffer.resize(n);
    return std::fread(buffer.data(), 1, n, stream) == n;
  }
  std::size_t have = 0;
  while (have < n) {
    const std::size_t want = std::min(n, std::max<std::size_t>(2 * have, 1 << 20));
    buffer.resize(want);
    if (std::fread(buffer.data() + have, 1, want - have, stream) != want - have) return false;
    have = want;
  }
  return true;
}

enum class BlockRead { kDone, kEnded, kStopped };

// Reads `height` rows of `rowBytes` bytes in blocks of whole rows of about
// 1 MiB (a read of one row at a time costs a system call for every 4 KiB of
// the stream's buffer) and hands each block to take(rows, count), which
// returns false to stop. kEnded when the stream ends first; from a stream
// that was not `measured` the block grows only as the data arrives.
template <typename Take>
BlockRead ReadRowBlocks(std::FILE* stream, int height, std::size_t rowBytes, bool measured,
                        Take take) {
  const std::size_t blockRows =
      rowBytes ? std::max<std::size_t>(1, (std::size_t{1} << 20) / rowBytes)
               : static_cast<std::size_t>(std::max(height, 1));
  std::vector<std::uint8_t> block;
  for (int first = 0; first < height;) {
    const std::size_t count = std::min(blockRows, static_cast<std::size_t>(height - first));
    if (!ReadBlock(stream, block, count * rowBytes, measured)) return BlockRead::kEnded;
    if (!take(static_cast<const std::uint8_t*>(block.data()), count)) return BlockRead::kStopped;
    first += static_cast<int>(count);
  }
  return BlockRead::kDone;
}

}  // namespace grayedge
