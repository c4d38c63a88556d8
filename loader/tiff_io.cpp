/*
 * Gives libtiff a file interface over bytes in memory. ReadFrom maps a regular file or gathers a
 * pipe's bytes, View takes bytes held by the caller, and Open then hands libtiff the object itself
 * as client data, so that its callbacks read, seek and write through the shared position `at_`.
 * Messages raised meanwhile go into the TiffMessages given to Open. The object and those messages
 * must both outlive the TIFF handle. DeflateZlib stands apart and keeps no state between calls.
 */
#include "loader/tiff_io.h"

#include "grayedge/image_limits.h"

#include <libdeflate.h>
#include <sys/mman.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstring>
#include <new>
#include <optional>

namespace grayedge {

namespace {

constexpr std::size_t kFirstChunk = std::size_t(1) << 16;
constexpr std::size_t kReadChunk = std::size_t(1) << 20;

// Silent until the loader sets `decoding`, so warnings about the header do not condemn the
// picture; after that the first message stays and later ones are dropped.
void NoteDecodingMessage(TiffMessages& messages, const char* module, const char* text) {
  if (!messages.decoding || !messages.dataMessage.empty()) return;
  const bool jpeg = module && (std::strcmp(module, "JPEGLib") == 0 ||
                               std::strcmp(module, "JPEGPreDecode") == 0);
  messages.dataMessage = std::string(jpeg ? "its JPEG data: " : "its data: ") + text;
}

// `user` is the TiffMessages that Open registered. Text past 511 characters is cut, and a later
// error does not replace the first unless the loader has cleared it.
int OnTiffError(TIFF*, void* user, const char* module, const char* format, va_list args) {
  auto* messages = static_cast<TiffMessages*>(user);
  char text[512];
  std::vsnprintf(text, sizeof text, format, args);
  if (messages->error.empty()) messages->error = text;
  NoteDecodingMessage(*messages, module, text);
  return 1;  // handled: nothing is printed
}

// A warning leaves `error` alone: it matters only once data is being decoded.
int OnTiffWarning(TIFF*, void* user, const char* module, const char* format, va_list args) {
  auto* messages = static_cast<TiffMessages*>(user);
  char text[512];
  std::vsnprintf(text, sizeof text, format, args);
  NoteDecodingMessage(*messages, module, text);
  return 1;  // handled: nothing is printed
}

}  // namespace

struct TiffCallbacks {
  // Gives a short count at the end: with 100 bytes and the position at 90, a request for 20 copies
  // 10. Seek may leave the position past the end, which reads as 0 bytes.
  static tmsize_t Read(thandle_t handle, void* buffer, tmsize_t size) {
    auto* b = static_cast<TiffBytes*>(handle);
    if (size <= 0 || b->at_ >= b->size_) return 0;
    const std::uint64_t n = std::min<std::uint64_t>(static_cast<std::uint64_t>(size),
                                                    b->size_ - b->at_);
    std::memcpy(buffer, b->data_ + b->at_, n);
    b->at_ += n;
    return static_cast<tmsize_t>(n);
  }

  static tmsize_t Write(thandle_t handle, void* buffer, tmsize_t size) {
    auto* b = static_cast<TiffBytes*>(handle);
    if (!b->writing_ || size < 0) return -1;
    const std::uint64_t end = b->at_ + static_cast<std::uint64_t>(size);
    try {
      // After a seek past the end, resize fills the gap with zeros. Writing inside the existing
      // bytes, as when a directory offset is patched, leaves the size unchanged.
      if (end > b->owned_.size()) b->owned_.resize(end);
    } catch (const std::bad_alloc&) {
      // The exception must stop here, since the caller is libtiff's C code.
      return -1;
    }
    if (size) std::memcpy(b->owned_.data() + b->at_, buffer, static_cast<std::size_t>(size));
    b->at_ = end;
    return size;
  }

  static toff_t Seek(thandle_t handle, toff_t offset, int whence) {
    auto* b = static_cast<TiffBytes*>(handle);
    const std::uint64_t size = b->writing_ ? b->owned_.size() : b->size_;
    std::uint64_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? b->at_ : size;
    // libtiff passes negative offsets from SEEK_CUR and SEEK_END as large
    // unsigned values; the sum wraps to the intended position.
    const std::uint64_t at = base + offset;
    // From position 100, an offset of -20 wraps to 80. An offset of -120 wraps to just under 2^64,
    // over the 2^62 bound, and is refused as a position before the start.
    if (whence == SEEK_SET) {
      if (offset > (std::uint64_t(1) << 62)) return static_cast<toff_t>(-1);
    } else if (at > (std::uint64_t(1) << 62)) {
      return static_cast<toff_t>(-1);
    }
    b->at_ = at;
    return at;
  }

  // Closing the handle frees nothing: the bytes stay with TiffBytes, so written() can be taken
  // afterwards.
  static int Close(thandle_t) { return 0; }

  static toff_t Size(thandle_t handle) {
    auto* b = static_cast<TiffBytes*>(handle);
    return b->writing_ ? b->owned_.size() : b->size_;
  }

  // Reading straight from the bytes, without a copy into libtiff's buffers.
  static int Map(thandle_t handle, void** base, toff_t* size) {
    auto* b = static_cast<TiffBytes*>(handle);
    // No mapping while writing, because `owned_` may move whenever it grows.
    if (b->writing_) return 0;
    *base = const_cast<unsigned char*>(b->data_);
    *size = b->size_;
    return 1;
  }

  static void Unmap(thandle_t, void*, toff_t) {}
};

// Releases either kind of mapping, a file's or the reserved memory; viewed bytes stay with their
// owner.
TiffBytes::~TiffBytes() {
  if (mapped_) munmap(mapped_, mappedSize_);
}

void TiffBytes::Decoded(std::uint64_t bytes) {
  constexpr std::uint64_t kDropEvery = std::uint64_t(4) << 20;
  decodedSinceDrop_ += bytes;
  // Only a file's pages can be dropped: anonymous memory would come back as zeros, losing the
  // stream. Calls of 3 MiB and 2 MiB reach the 4 MiB mark together, and the count restarts.
  if (!mapped_ || !fileMapped_ || decodedSinceDrop_ < kDropEvery) return;
  decodedSinceDrop_ = 0;
  // A private read-only mapping holds no changes, so nothing is lost.
  madvise(mapped_, mappedSize_, MADV_DONTNEED);
}

void TiffBytes::View(const void* data, std::size_t size) {
  data_ = static_cast<const unsigned char*>(data);
  size_ = size;
  at_ = 0;
}

// Gives nullopt only before any byte is taken from the stream, so the caller can still read it
// from the same place.
std::optional<Status> TiffBytes::ReadIntoReserved(std::FILE* stream) {
#ifdef MAP_NORESERVE
  // Address space for the largest stream taken and a byte more (which tells
  // a stream over it), of which only the pages the data fills are used: the
  // file is never copied as it grows.
  const std::size_t reserve = static_cast<std::size_t>(kMaxTiffStreamBytes) + 1;
  void* reserved = mmap(nullptr, reserve, PROT_READ | PROT_WRITE,
                        MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (reserved == MAP_FAILED) return std::nullopt;
  // Recorded before reading, so that the destructor unmaps it on the error returns too.
  mapped_ = reserved;
  mappedSize_ = reserve;
  auto* bytes = static_cast<unsigned char*>(reserved);
  std::size_t have = 0;
  while (have < reserve) {
    const std::size_t got =
        std::fread(bytes + have, 1, std::min(kReadChunk, reserve - have), stream);
    have += got;
    if (got == 0) break;
  }
  if (std::ferror(stream)) return SystemError(errno ? errno : EIO);
  if (have > kMaxTiffStreamBytes) {
    return Rejected("TIFF from a stream is over the limit of " +
                    std::to_string(kMaxTiffStreamBytes) + " bytes");
  }
  View(bytes, have);
  return OkStatus();
#else
  (void)stream;
  return std::nullopt;
#endif
}

Status TiffBytes::ReadFrom(std::FILE* stream) {
  const int fd = fileno(stream);
  struct stat info;
  const off_t start = fd >= 0 ? ftello(stream) : -1;
  // With nothing left after `start`, the ordinary read below handles the stream.
  if (start >= 0 && fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size > start) {
    // Mapped from offset 0 because mmap wants a page-aligned offset; the view then skips the
    // `start` bytes already consumed.
    void* mapped = mmap(nullptr, static_cast<std::size_t>(info.st_size), PROT_READ, MAP_PRIVATE,
                        fd, 0);
    if (mapped != MAP_FAILED) {
      mapped_ = mapped;
      mappedSize_ = static_cast<std::size_t>(info.st_size);
      fileMapped_ = true;
      View(static_cast<unsigned char*>(mapped) + start,
           static_cast<std::size_t>(info.st_size - start));
      fseeko(stream, 0, SEEK_END);  // the stream stands after the image, as a read leaves it
      return OkStatus();
    }
  }
  // Read as the data arrives: memory follows what the stream really holds.
  if (std::optional<Status> read = ReadIntoReserved(stream)) return *read;
  try {
    std::size_t have = 0;
    for (;;) {
      if (owned_.size() == have) {
        if (have >= kMaxTiffStreamBytes) {
          return Rejected("TIFF from a stream is over the limit of " +
                          std::to_string(kMaxTiffStreamBytes) + " bytes");
        }
        // From 64 KiB, doubling: small files stay cheap, large ones take
        // few copies.
        owned_.resize(static_cast<std::size_t>(
            std::min<std::uint64_t>(kMaxTiffStreamBytes, have + std::max(kFirstChunk, have))));
      }
      const std::size_t got = std::fread(owned_.data() + have, 1, owned_.size() - have, stream);
      have += got;
      if (got == 0) break;
    }
    if (std::ferror(stream)) return SystemError(errno ? errno : EIO);
    owned_.resize(have);
    owned_.shrink_to_fit();
  } catch (const std::bad_alloc&) {
    return OutOfMemory("the TIFF file");
  }
  // Taken last, since resizing and shrinking may move the storage.
  View(owned_.data(), owned_.size());
  return OkStatus();
}

TIFF* TiffBytes::Open(const char* mode, TiffMessages& messages, std::uint64_t maxAllocation) {
  writing_ = mode[0] == 'w';
  at_ = 0;
  TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
  if (!options) return nullptr;
  TIFFOpenOptionsSetErrorHandlerExtR(options, OnTiffError, &messages);
  TIFFOpenOptionsSetWarningHandlerExtR(options, OnTiffWarning, &messages);
  // Zero sets no limit on a single allocation.
  if (maxAllocation) {
    TIFFOpenOptionsSetMaxSingleMemAlloc(options, static_cast<tmsize_t>(maxAllocation));
  }
  TIFF* tiff = TIFFClientOpenExt("", mode, this, TiffCallbacks::Read, TiffCallbacks::Write,
                                 TiffCallbacks::Seek, TiffCallbacks::Close, TiffCallbacks::Size,
                                 TiffCallbacks::Map, TiffCallbacks::Unmap, options);
  TIFFOpenOptionsFree(options);
  return tiff;
}

// Each call has its own compressor, so calls with separate `out` buffers can run in parallel.
// `out` is first sized to the worst case, then cut to the bytes written.
bool DeflateZlib(const unsigned char* data, std::size_t size, int level,
                 std::vector<unsigned char>& out) {
  libdeflate_compressor* compressor = libdeflate_alloc_compressor(level);
  if (!compressor) return false;
  bool ok = true;
  try {
    out.resize(libdeflate_zlib_compress_bound(compressor, size));
    const std::size_t written =
        libdeflate_zlib_compress(compressor, data, size, out.data(), out.size());
    ok = written > 0;
    out.resize(written);
  } catch (const std::bad_alloc&) {
    ok = false;
  }
  libdeflate_free_compressor(compressor);
  return ok;
}

}  // namespace grayedge
