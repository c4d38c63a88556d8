// WebP through libwebp: lossy, lossless, with or without alpha (kept when
// asked for), always as colour. The file is read to the end of its RIFF container and
// no further, so WebP images can follow one another in a stream.
#include <sys/mman.h>
#include <unistd.h>
#include <webp/decode.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "image/growing_rows.h"
#include "grayedge/parallel.h"
#include "loader/exif_orientation.h"
#include "loader/format_loaders.h"
#include "loader/image_text.h"

namespace grayedge {

namespace {

constexpr std::size_t kRiffHeader = 12;
constexpr std::size_t kReadChunk = std::size_t(1) << 20;

std::uint32_t Little32(const unsigned char* p) {
  return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 |
         std::uint32_t(p[3]) << 24;
}

Status EndsEarly(std::FILE* stream) {
  if (std::ferror(stream)) return SystemError(errno ? errno : EIO);
  return Rejected("WebP data ends early");
}

// Reads on to `wanted` bytes in all, as the data arrives; with `mayEnd`,
// a stream that ends before is no failure.
Status ReadOn(std::FILE* stream, std::vector<unsigned char>& bytes, std::uint64_t wanted,
              bool mayEnd) {
  try {
    while (bytes.size() < wanted) {
      const std::size_t have = bytes.size();
      const std::size_t step =
          static_cast<std::size_t>(std::min<std::uint64_t>(std::max(kReadChunk, have), wanted - have));
      bytes.resize(have + step);
      const std::size_t n = std::fread(bytes.data() + have, 1, step, stream);
      bytes.resize(have + n);
      if (n < step) {
        if (mayEnd && !std::ferror(stream)) break;
        return EndsEarly(stream);
      }
    }
  } catch (const std::bad_alloc&) {
    return OutOfMemory("the WebP file");
  }
  return OkStatus();
}

// The whole RIFF container, read as its data arrives: a header that claims
// more than the stream holds costs no more than what it does hold.
Status ReadContainer(std::FILE* stream, std::vector<unsigned char>& bytes, bool headerOnly) {
  unsigned char header[kRiffHeader];
  const std::size_t got = std::fread(header, 1, kRiffHeader, stream);
  if (got < kRiffHeader) {
    if (got >= 4 && std::memcmp(header, "RIFF", 4) != 0) return Rejected("not a WebP file");
    return EndsEarly(stream);
  }
  if (std::memcmp(header, "RIFF", 4) != 0 || std::memcmp(header + 8, "WEBP", 4) != 0) {
    return Rejected("not a WebP file (no RIFF WEBP header)");
  }
  const std::uint32_t riffSize = Little32(header + 4);
  if (riffSize < 4 + 8) return Rejected("WebP is broken: its container holds no chunk");
  // The size counts from "WEBP"; an odd size is padded to even.
  const std::uint64_t total = 8 + std::uint64_t(riffSize) + (riffSize & 1);
  // For the header, the first chunks (the VP8X, VP8 or VP8L headers sit
  // within the first few dozen bytes).
  const std::uint64_t wanted = headerOnly ? std::min<std::uint64_t>(total, 4096) : total;
  try {
    bytes.assign(header, header + kRiffHeader);
  } catch (const std::bad_alloc&) {
    return OutOfMemory("the WebP file");
  }
  return ReadOn(stream, bytes, wanted, headerOnly);
}

Status Failure(VP8StatusCode code) {
  switch (code) {
    case VP8_STATUS_OUT_OF_MEMORY:
      return OutOfMemory("the WebP image");
    case VP8_STATUS_NOT_ENOUGH_DATA:
      return Rejected("WebP data ends early");
    case VP8_STATUS_UNSUPPORTED_FEATURE:
      return Rejected("WebP uses a feature that is not read");
    case VP8_STATUS_INVALID_PARAM:
    case VP8_STATUS_BITSTREAM_ERROR:
    default:
      return Rejected("WebP is broken: its bitstream cannot be decoded");
  }
}

Status Features(const unsigned char* data, std::size_t size, WebPBitstreamFeatures& features,
                ImageInfo& info) {
  if (VP8StatusCode e = WebPGetFeatures(data, size, &features); e != VP8_STATUS_OK) {
    return Failure(e);
  }
  info = ImageInfo();
  info.format = ImageFormat::kWebp;
  info.width = features.width;
  info.height = features.height;
  info.bitDepth = 8;
  info.maxVal = 255;
  info.alpha = features.has_alpha != 0;
  info.channels = info.alpha ? 4 : 3;
  // ffmpeg's default WebP encoder (libwebp_anim) writes all frames into
  // one animation; its libwebp encoder writes a stream of still images.
  if (features.has_animation) return Rejected("animated WebP: use -c:v libwebp for a frame stream");
  return OkStatus();
}

// The orientation of the container's EXIF chunk and the text of its XMP
// chunk, when it has them among the `size` bytes at hand (the first EXIF
// chunk counts). Chunks are walked by their sizes, each checked against
// what is left.
void ReadChunks(const unsigned char* data, std::size_t size, ImageInfo& info) {
  bool exifSeen = false;
  std::size_t at = kRiffHeader;
  while (size >= at && size - at >= 8) {
    const std::uint32_t length = Little32(data + at + 4);
    const std::size_t body = at + 8;
    if (std::memcmp(data + at, "EXIF", 4) == 0 && !exifSeen) {
      exifSeen = true;
      if (length > size - body) {
        info.exifProblem = "its chunk is cut short";
        return;
      }
      const ExifOrientation o = ReadExifOrientation(data + body, length);
      if (o.value) info.orientation = o.value;
      info.exifProblem = o.problem;
    }
    if (length > size - body) return;
    if (std::memcmp(data + at, "XMP ", 4) == 0) info.text = TextOfXmp(data + body, length);
    at = body + length + (length & 1);
  }
}

// Whether a VP8X header says an EXIF or XMP chunk follows (its flags 0x08
// and 0x04).
bool SaysExifOrXmp(const unsigned char* data, std::size_t size) {
  return size >= kRiffHeader + 9 && std::memcmp(data + kRiffHeader, "VP8X", 4) == 0 &&
         (data[kRiffHeader + 8] & 0x0C) != 0;
}

struct DecoderConfigFree {
  void operator()(WebPDecBuffer* buffer) const { WebPFreeDecBuffer(buffer); }
};

struct IncrementalDecoderFree {
  void operator()(WebPIDecoder* decoder) const { WebPIDelete(decoder); }
};

constexpr std::size_t kFeedBytes = std::size_t(256) << 10;

// Decodes into `block` (set up in `config`) a piece of the data at a time,
// handing each run of rows, as the decoder finishes them, to `take(first,
// end)`. libwebp writes each output row once and never reads it back, so
// `take` may drop the rows' pages. The same pixels as WebPDecode.
template <typename Take>
Status DecodeByRows(const unsigned char* data, std::size_t size, WebPDecoderConfig& config,
                    const Take& take) {
  std::unique_ptr<WebPIDecoder, IncrementalDecoderFree> decoder(
      WebPIDecode(nullptr, 0, &config));
  if (!decoder) return OutOfMemory("the WebP image");
  int done = 0;
  for (std::size_t fed = std::min(size, kFeedBytes);; fed = std::min(size, fed + kFeedBytes)) {
    const VP8StatusCode e = WebPIUpdate(decoder.get(), data, fed);
    if (e != VP8_STATUS_OK && e != VP8_STATUS_SUSPENDED) return Failure(e);
    int lastY = 0;
    if (WebPIDecGetRGB(decoder.get(), &lastY, nullptr, nullptr, nullptr) && lastY > done) {
      if (Status s = take(done, lastY); !s) return s;
      done = lastY;
    }
    if (e == VP8_STATUS_OK) break;
    if (fed == size) return Failure(VP8_STATUS_NOT_ENOUGH_DATA);
  }
  if (done != config.input.height) return Failure(VP8_STATUS_NOT_ENOUGH_DATA);
  return OkStatus();
}

// The block libwebp decodes into: mapped from the system where it can be,
// so that its pages can be let go as their rows are used and the block
// goes back whole when freed (a heap block would stay with the process).
class DecodeBlock {
 public:
  explicit DecodeBlock(std::size_t bytes) : bytes_(std::max<std::size_t>(bytes, 1)) {
#ifdef MADV_DONTNEED
    void* mapped = mmap(nullptr, bytes_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped != MAP_FAILED) {
      data_ = static_cast<unsigned char*>(mapped);
      mapped_ = true;
      return;
    }
#endif
    data_ = new (std::nothrow) unsigned char[bytes_];
  }
  ~DecodeBlock() {
#ifdef MADV_DONTNEED
    if (mapped_) {
      munmap(data_, bytes_);
      return;
    }
#endif
    delete[] data_;
  }
  DecodeBlock(const DecodeBlock&) = delete;
  DecodeBlock& operator=(const DecodeBlock&) = delete;

  unsigned char* get() const { return data_; }

  // Lets the whole pages within [begin, end) go; they read as zeros if
  // touched again.
  void Drop(unsigned char* begin, unsigned char* end) const {
#ifdef MADV_DONTNEED
    if (!mapped_) return;
    const std::uintptr_t page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
    const std::uintptr_t first =
        (reinterpret_cast<std::uintptr_t>(begin) + page - 1) / page * page;
    const std::uintptr_t last = reinterpret_cast<std::uintptr_t>(end) / page * page;
    if (last > first) madvise(reinterpret_cast<void*>(first), last - first, MADV_DONTNEED);
#else
    (void)begin;
    (void)end;
#endif
  }

 private:
  std::size_t bytes_;
  unsigned char* data_ = nullptr;
  bool mapped_ = false;
};

}  // namespace

Status ReadWebpInfo(std::FILE* stream, ImageInfo& info) {
  std::vector<unsigned char> bytes;
  if (Status s = ReadContainer(stream, bytes, true); !s) return s;
  WebPBitstreamFeatures features;
  ImageInfo read;
  if (Status s = Features(bytes.data(), bytes.size(), features, read); !s) return s;
  // The EXIF and XMP chunks come after the image data: read on to them.
  if (SaysExifOrXmp(bytes.data(), bytes.size())) {
    const std::uint32_t riffSize = Little32(bytes.data() + 4);
    if (Status s = ReadOn(stream, bytes, 8 + std::uint64_t(riffSize) + (riffSize & 1), true); !s) {
      return s;
    }
  }
  ReadChunks(bytes.data(), bytes.size(), read);
  info = read;
  return OkStatus();
}

Status LoadWebpBytes(const void* bytes, std::size_t size, LoadedImage& image,
                     const DecodeOptions& options) {
  const auto* data = static_cast<const unsigned char*>(bytes);
  if (size < kRiffHeader || std::memcmp(data, "RIFF", 4) != 0 ||
      std::memcmp(data + 8, "WEBP", 4) != 0) {
    return Rejected(size < kRiffHeader && size >= 4 && std::memcmp(data, "RIFF", 4) == 0
                        ? "WebP data ends early"
                        : "not a WebP file (no RIFF WEBP header)");
  }
  WebPDecoderConfig config;
  if (!WebPInitDecoderConfig(&config)) return Rejected("WebP decoder of another version");
  ImageInfo info;
  if (Status s = Features(data, size, config.input, info); !s) return s;
  ReadChunks(data, size, info);
  if (std::string over = SizeOverLimit(info.width, info.height); !over.empty()) {
    return Rejected(over);
  }
  const std::size_t width = static_cast<std::size_t>(info.width);
  const bool withAlpha = options.keepAlpha && info.alpha;
  const std::size_t pixelBytes = withAlpha ? 4 : 3;
  const std::size_t rowBytes = pixelBytes * width;
  // Decoded into one block (libwebp writes rows of one stride), which the
  // rows are then copied out of. Its pages are touched only as the decoder
  // fills them.
  const DecodeBlock block(rowBytes * info.height);
  if (!block.get()) return OutOfMemory("the WebP image");
  config.output.colorspace = withAlpha ? MODE_RGBA : MODE_RGB;
  // The lossy decoder can filter on a thread of its own beside the decoding
  // (the same pixels, a third less time), where the thread limit leaves one.
  config.options.use_threads = ResolveThreads(0) > 1 ? 1 : 0;
  config.output.is_external_memory = 1;
  config.output.u.RGBA.rgba = block.get();
  config.output.u.RGBA.stride = static_cast<int>(rowBytes);
  config.output.u.RGBA.size = rowBytes * info.height;
  std::unique_ptr<WebPDecBuffer, DecoderConfigFree> output(&config.output);
  DecodedRows rows(info, true, options);
  std::size_t stride = 0;
  if (unsigned char* given = withAlpha ? nullptr : rows.GivenBlock(stride)) {
    // Straight into the caller's rows, when they lie at one stride.
    if (stride > static_cast<std::size_t>(INT_MAX)) return OutOfMemory("the WebP image");
    config.output.u.RGBA.rgba = given;
    config.output.u.RGBA.stride = static_cast<int>(stride);
    config.output.u.RGBA.size = stride * (info.height - 1) + rowBytes;
    const Status status = DecodeByRows(data, size, config, [&](int first, int end) {
      rows.Filled(end - first);
      return OkStatus();
    });
    if (!status) return status;
    return TakeDecodedRows(rows, info, "the WebP image", image);
  }
  if (!withAlpha) {
    // Each run of rows copied out (or converted to gray) as it decodes, its
    // pages in the block dropped, so that the frame is not held twice.
    const Status status = DecodeByRows(data, size, config, [&](int first, int end) {
      unsigned char* const begin = block.get() + rowBytes * first;
      for (int y = first; y < end; ++y) {
        if (!rows.AddCopy(block.get() + rowBytes * y)) return OutOfMemory("the WebP image");
      }
      block.Drop(begin, block.get() + rowBytes * end);
      return OkStatus();
    });
    if (!status) return status;
    return TakeDecodedRows(rows, info, "the WebP image", image);
  }
  if (VP8StatusCode e = WebPDecode(data, size, &config); e != VP8_STATUS_OK) return Failure(e);
  GrowingRows alphaRows(width);
  for (int y = 0; y < info.height; ++y) {
    const unsigned char* decoded = block.get() + rowBytes * y;
    unsigned char* row = rows.Add();
    unsigned char* alpha = alphaRows.Add();
    if (!row || !alpha) return OutOfMemory("the WebP image");
    for (std::size_t x = 0; x < width; ++x) {
      std::memcpy(row + 3 * x, decoded + 4 * x, 3);
      alpha[x] = decoded[4 * x + 3];
    }
    if (!rows.Settle()) return OutOfMemory("the WebP image");
  }
  if (Status s = TakeAlphaRows(alphaRows, info, "the WebP image", image); !s) return s;
  return TakeDecodedRows(rows, info, "the WebP image", image);
}

Status LoadWebp(std::FILE* stream, LoadedImage& image, const DecodeOptions& options) {
  std::vector<unsigned char> bytes;
  if (Status s = ReadContainer(stream, bytes, false); !s) return s;
  return LoadWebpBytes(bytes.data(), bytes.size(), image, options);
}

}  // namespace grayedge
