#pragma once

// libtiff on bytes in memory, for both directions: a TIFF is read by
// seeking about the file, and written with its directory patched in at the
// end, so neither a pipe nor a half-written output could carry it directly.

#include <tiffio.h>

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "grayedge/status.h"

namespace grayedge {

// What libtiff said while a handle was open: its first error, kept for the
// reason of the failure; and, once `decoding` is set (the header read), the
// first warning or error of all: a codec that warns ("Bad code word",
// "Premature EOL", "Discarding 3 bytes to avoid buffer overrun", corrupt
// JPEG data) may still hand back the block, but its rows are a guess, not
// the picture, and may hold bytes nothing wrote.
struct TiffMessages {
  std::string error;
  bool decoding = false;
  std::string dataMessage;  // "its data: ..." or "its JPEG data: ..."
};

// Bytes that libtiff reads or writes. For reading: a view of `size` bytes
// at `data` (a mapped file or `owned`). For writing: `owned` grows.
class TiffBytes {
 public:
  TiffBytes() = default;
  ~TiffBytes();
  TiffBytes(const TiffBytes&) = delete;
  TiffBytes& operator=(const TiffBytes&) = delete;

  // The rest of `stream`: a regular file is mapped, anything else (a pipe)
  // is read to its end into memory as it arrives.
  Status ReadFrom(std::FILE* stream);
  // A view of bytes the caller keeps.
  void View(const void* data, std::size_t size);

  const unsigned char* data() const { return data_; }
  std::uint64_t size() const { return size_; }
  std::vector<unsigned char>& written() { return owned_; }

  // The bytes a handle opened by Open reads.
  static TiffBytes& Of(TIFF* tiff) { return *static_cast<TiffBytes*>(TIFFClientdata(tiff)); }
  // Told of `bytes` more decoded: every few MiB, the pages of a mapped file
  // that were read are let go (they come back from the page cache when read
  // again), so that a large file does not stay in the process's memory
  // beside its decoded rows.
  void Decoded(std::uint64_t bytes);

  // Opens a libtiff handle on the bytes: mode "r" reads them, "w" writes
  // into written(). Null on failure, with the reason in `messages`.
  TIFF* Open(const char* mode, TiffMessages& messages, std::uint64_t maxAllocation);

 private:
  friend struct TiffCallbacks;
  // A stream read into reserved address space; nothing when none can be
  // had, to read it into a growing buffer instead.
  std::optional<Status> ReadIntoReserved(std::FILE* stream);
  const unsigned char* data_ = nullptr;
  std::uint64_t size_ = 0;
  std::uint64_t at_ = 0;
  std::vector<unsigned char> owned_;
  void* mapped_ = nullptr;
  std::size_t mappedSize_ = 0;
  bool fileMapped_ = false;  // a file's pages (else memory of our own)
  std::uint64_t decodedSinceDrop_ = 0;
  bool writing_ = false;
};

// A zlib stream (TIFF's Deflate) of `size` bytes at libdeflate's `level`,
// for strips deflated side by side; false when memory runs out.
bool DeflateZlib(const unsigned char* data, std::size_t size, int level,
                 std::vector<unsigned char>& out);

// Closes a handle when it goes out of scope.
struct TiffCloser {
  void operator()(TIFF* tiff) const {
    if (tiff) TIFFClose(tiff);
  }
};

}  // namespace grayedge
