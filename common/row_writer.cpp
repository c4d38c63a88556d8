/*
 * Writes a header and a raster's rows by gathered writes: WriteRows fills an array of pieces that
 * point at the caller's bytes, and WriteAllPieces sends it each time it is full and once more at
 * the end. The stream is flushed before the first piece goes out, since writes to the descriptor
 * bypass its buffer. Without a descriptor, or without memory for the array, the same bytes go
 * through fwrite.
 */
#include "common/row_writer.h"

#include <limits.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <new>

namespace grayedge {

namespace {

#ifdef IOV_MAX
constexpr std::size_t kMostPieces = IOV_MAX;
#else
constexpr std::size_t kMostPieces = 1024;
#endif

// Writes all the pieces, however few bytes each call takes (a pipe, a
// signal).
bool WriteAllPieces(int fd, iovec* pieces, std::size_t count) {
  while (count) {
    const int now = static_cast<int>(std::min(count, kMostPieces));
    const ssize_t written = writev(fd, pieces, now);
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (written == 0) {
      // A write of zero bytes sets no errno, so one is set here; trying again could loop for ever.
      errno = EIO;
      return false;
    }
    std::size_t left = static_cast<std::size_t>(written);
    // With pieces of 10, 100 and 100 bytes and 130 written, two are skipped and the third goes on
    // from its byte 20 with 80 left.
    while (count && left >= pieces->iov_len) {
      left -= pieces->iov_len;
      ++pieces;
      --count;
    }
    if (left) {
      pieces->iov_base = static_cast<char*>(pieces->iov_base) + left;
      pieces->iov_len -= left;
    }
  }
  return true;
}

}  // namespace

bool WriteRows(std::FILE* stream, const std::string& header, const unsigned char* const* rows,
               int height, std::size_t rowBytes) {
  const int fd = fileno(stream);
  const std::size_t count = rowBytes ? static_cast<std::size_t>(std::max(height, 0)) : 0;
  const std::size_t most = std::min(count + 1, kMostPieces);
  std::unique_ptr<iovec[]> pieces(fd < 0 ? nullptr : new (std::nothrow) iovec[most]);
  if (!pieces) {
    if (std::fwrite(header.data(), 1, header.size(), stream) != header.size()) return false;
    for (std::size_t y = 0; y < count; ++y) {
      if (std::fwrite(rows[y], 1, rowBytes, stream) != rowBytes) return false;
    }
    return std::fflush(stream) == 0;
  }
  // What the stream holds comes first.
  if (std::fflush(stream) != 0) return false;
  std::size_t used = 0;
  if (!header.empty()) pieces[used++] = {const_cast<char*>(header.data()), header.size()};
  for (std::size_t y = 0; y < count; ++y) {
    if (used == most) {
      if (!WriteAllPieces(fd, pieces.get(), used)) return false;
      used = 0;
    }
    pieces[used++] = {const_cast<unsigned char*>(rows[y]), rowBytes};
  }
  return WriteAllPieces(fd, pieces.get(), used);
}

}  // namespace grayedge
