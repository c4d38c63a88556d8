/*
 * Serves bands of consecutive rows from a raw Netpbm file, as bytes or as 16-bit words. Open
 * parses the header through a stdio stream, notes where the raster starts and keeps a separate
 * descriptor; it has to succeed before Read can be used. Read turns row numbers into file offsets,
 * splits the band into pieces for parallel tasks and hands back pointers to rows in member
 * buffers. Those buffers are reused, so the next Read overwrites the rows of the last one.
 */
#include "loader/netpbm_rows.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "common/per_thread.h"
#include "grayedge/gray_conversion.h"
#include "grayedge/parallel.h"
#include "loader/depth_scale.h"

namespace grayedge {

namespace {

// Bytes of the file a task of Read reads at once.
constexpr long long kPieceBytes = 1LL << 20;

// Loops because pread may return fewer bytes than asked. It leaves the descriptor's file position
// alone, which is what lets the parallel tasks of Read share one descriptor.
Status ReadAt(int fd, unsigned char* to, long long bytes, long long offset) {
  while (bytes > 0) {
    const ssize_t got = pread(fd, to, static_cast<std::size_t>(std::min(bytes, 1LL << 30)),
                              static_cast<off_t>(offset));
    if (got < 0) {
      if (errno == EINTR) continue;
      return SystemError(errno);
    }
    if (got == 0) return Rejected("raster ends before all its samples");
    to += got;
    bytes -= got;
    offset += got;
  }
  return OkStatus();
}

}  // namespace

NetpbmRows::~NetpbmRows() {
  if (fd_ >= 0) close(fd_);
}

Status NetpbmRows::Open(const char* path, bool keepDepth, bool keepColour) {
  if (Status s = Open(path, keepDepth, kLConeWeights); !s) return s;
  // Set after the other Open, which resets it to false. With fewer than 3 channels (gray, or gray
  // with alpha) there is no colour to keep, so the rows stay gray.
  keepColour_ = keepColour && info_.channels >= 3;
  return OkStatus();
}

Status NetpbmRows::Open(const char* path, bool keepDepth, const GrayWeights& weights) {
  keepColour_ = false;
  std::FILE* stream = std::fopen(path, "rb");
  if (!stream) return SystemError(errno);
  ImageInfo info;
  Status status = ReadImageInfo(stream, info);
  // The stream's position after the header is taken as the first byte of the raster, so it must be
  // fetched before the stream is closed.
  const long long offset = status.ok() ? static_cast<long long>(ftello(stream)) : 0;
  std::fclose(stream);
  if (!status) return status;
  const bool netpbm = info.format == ImageFormat::kPgm || info.format == ImageFormat::kPpm ||
                      info.format == ImageFormat::kPam;
  // Read finds a row by multiplying its number by a fixed row size in whole bytes per sample.
  // Plain samples vary in length and packed bitmaps hold eight pixels a byte, so neither fits.
  if (!netpbm || info.plain || info.bitDepth == 1) {
    return Rejected(std::string(FormatName(info.format)) +
                    (info.plain ? " (plain)" : info.bitDepth == 1 ? " (bitmap)" : "") +
                    " is not read in bands (raw Netpbm, PNG, JPEG and TIFF are)");
  }
  if (info.width <= 0 || info.height <= 0) return Rejected("the image has no pixels");
  const int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return SystemError(errno);
  samplesPerPixel_ = info.channels;
  bytesPerSample_ = info.maxVal > 255 ? 2 : 1;
  const long long rowBytes = static_cast<long long>(info.width) * samplesPerPixel_ * bytesPerSample_;
  struct stat st;
  if (fstat(fd, &st) != 0) {
    // Saved first, because close may overwrite errno.
    const int error = errno;
    close(fd);
    return SystemError(error);
  }
  // A regular file is measured before anything is read; a raster shorter
  // than the header says is refused at once.
  if (S_ISREG(st.st_mode) &&
      static_cast<long long>(st.st_size) - offset < rowBytes * info.height) {
    close(fd);
    return Rejected(std::string(FormatName(info.format)) + " raster ends before all its samples");
  }
  if (fd_ >= 0) close(fd_);
  fd_ = fd;
  info_ = info;
  // Both conditions count: a file with maximum value 255 gives bytes even when keepDepth is set.
  deep_ = keepDepth && info.maxVal > 255;
  weights_ = weights;
  rasterOffset_ = offset;
  return OkStatus();
}

namespace {

// One piece of rows: raw samples to gray.
template <typename Out>
struct RowConversion {
  // Held by reference, like the weights, so a conversion must not outlive the reader's members;
  // Read builds one for each row.
  const ImageInfo& info;
  int samplesPerPixel, bytesPerSample;
  const GrayWeights& weights;
  const DepthScale* scale;  // to 8 bits, or null to keep the samples
  bool keepColour;          // colour rows given as they are, not in gray
  bool colour() const { return info.channels >= 3; }

  // Returns the first sample above the maximum value, or -1.
  long Convert(const unsigned char* raw, Out* out, std::vector<Out>& rgb) const {
    const int width = info.width;
    const auto maxVal = static_cast<unsigned>(info.maxVal);
    const int channels = colour() ? 3 : 1;
    const bool gray = colour() && !keepColour;
    if (gray) rgb.resize(static_cast<std::size_t>(width) * 3);
    Out* to = gray ? rgb.data() : out;
    for (int x = 0; x < width; ++x) {
      for (int c = 0; c < channels; ++c) {
        // Input steps by samplesPerPixel, output by channels, which drops alpha. With 4 samples a
        // pixel, the third colour of pixel 2 is read from 2 * 4 + 2 = 10 and stored at 2 * 3 + 2 =
        // 8. Dropped alpha samples are not compared with the maximum either.
        const std::size_t i = static_cast<std::size_t>(x) * samplesPerPixel + c;
        // Two-byte samples are stored high byte first: bytes 1 and 2 give 258.
        const unsigned v = bytesPerSample == 2 ? (unsigned{raw[2 * i]} << 8 | raw[2 * i + 1]) : raw[i];
        if (v > maxVal) return static_cast<long>(v);
        to[static_cast<std::size_t>(x) * channels + c] =
            scale ? static_cast<Out>((*scale)(v)) : static_cast<Out>(v);
      }
    }
    // The weights apply to samples already brought to the output depth, not to those of the file.
    if (gray) ConvertRowToGray(rgb.data(), out, static_cast<std::size_t>(width), weights);
    return -1;
  }
};

}  // namespace

Status NetpbmRows::Read(int first, int count, const unsigned char* const*& bytes,
                        const std::uint16_t* const*& words) {
  // The sum is widened so that a large first plus count cannot overflow int and slip past the
  // check.
  if (fd_ < 0 || first < 0 || count <= 0 || static_cast<long long>(first) + count > info_.height) {
    return InvalidArgument("rows outside the image");
  }
  // Counts samples in an output row, whereas rowBytes measures the row in the file, including any
  // alpha.
  const std::size_t width = static_cast<std::size_t>(info_.width) * channels();
  const long long rowBytes = static_cast<long long>(info_.width) * samplesPerPixel_ * bytesPerSample_;
  // Gray 8-bit rows of maximum value 255 are read straight into place.
  const bool direct = !deep_ && samplesPerPixel_ == 1 && bytesPerSample_ == 1 && info_.maxVal == 255;
  try {
    const std::size_t samples = static_cast<std::size_t>(count) * width;
    if (deep_) {
      // Grows but never shrinks, so later bands reuse the memory. The row pointers are rebuilt on
      // every call because growing can move the buffer.
      if (words_.size() < samples) words_.resize(samples);
      wordRows_.resize(static_cast<std::size_t>(count));
      for (int r = 0; r < count; ++r) wordRows_[static_cast<std::size_t>(r)] = words_.data() + r * width;
    } else {
      if (bytes_.size() < samples) bytes_.resize(samples);
      byteRows_.resize(static_cast<std::size_t>(count));
      for (int r = 0; r < count; ++r) byteRows_[static_cast<std::size_t>(r)] = bytes_.data() + r * width;
    }
  } catch (const std::bad_alloc&) {
    return OutOfMemory("a band of rows");
  }
  // A row of 3000 bytes gives 1048576 / 3000 = 349 rows a piece, and a band of 1000 rows takes
  // (1000 + 348) / 349 = 3 pieces, the last with 302 rows. A row longer than kPieceBytes still
  // gets a piece of its own.
  const int piece = static_cast<int>(std::max(1LL, kPieceBytes / rowBytes));
  const int pieces = (count + piece - 1) / piece;
  // Each task writes only its own slot, so no lock is needed.
  std::vector<Status> results(static_cast<std::size_t>(pieces));
  std::unique_ptr<DepthScale> scale;
  if (!deep_ && info_.maxVal != 255) scale = std::make_unique<DepthScale>(info_.maxVal);
  struct Scratch {
    std::vector<unsigned char> raw;
    std::vector<unsigned char> rgb8;
    std::vector<std::uint16_t> rgb16;
  };
  PerThread<Scratch> scratch;
  const char* name = FormatName(info_.format);
  ParallelFor(0, pieces, [&](int p) {
    const int r0 = p * piece, r1 = std::min(count, r0 + piece);
    // r0 counts from the start of the band, so first is added to get the row in the image.
    const long long offset = rasterOffset_ + (static_cast<long long>(first) + r0) * rowBytes;
    const long long length = static_cast<long long>(r1 - r0) * rowBytes;
    Status& result = results[static_cast<std::size_t>(p)];
    if (direct) {
      result = ReadAt(fd_, bytes_.data() + static_cast<std::size_t>(r0) * width, length, offset);
      return;
    }
    Scratch& s = scratch.local();
    try {
      s.raw.resize(static_cast<std::size_t>(length));
    } catch (const std::bad_alloc&) {
      result = OutOfMemory("a band of rows");
      return;
    }
    result = ReadAt(fd_, s.raw.data(), length, offset);
    if (!result) return;
    for (int r = r0; r < r1; ++r) {
      const unsigned char* raw = s.raw.data() + static_cast<std::size_t>(r - r0) * rowBytes;
      long above;
      if (deep_) {
        RowConversion<std::uint16_t> c{info_, samplesPerPixel_, bytesPerSample_, weights_, nullptr,
                                       keepColour_};
        above = c.Convert(raw, words_.data() + static_cast<std::size_t>(r) * width, s.rgb16);
      } else {
        RowConversion<unsigned char> c{info_, samplesPerPixel_, bytesPerSample_, weights_,
                                       scale.get(), keepColour_};
        above = c.Convert(raw, bytes_.data() + static_cast<std::size_t>(r) * width, s.rgb8);
      }
      if (above >= 0) {
        result = Rejected(std::string(name) + " sample " + std::to_string(above) +
                          " is above the maximum value " + std::to_string(info_.maxVal));
        return;
      }
    }
  });
  // Scanned in row order, so the failure reported is that of the topmost failing piece, whichever
  // task finished first.
  for (Status& s : results) {
    if (!s) {
      // ReadAt does not know the format, so its message starts with "raster" and gets the name
      // here; the message about a sample above the maximum already carries it.
      if (s.code == Status::Code::kRejected && s.reason.rfind("raster", 0) == 0) {
        s.reason = std::string(name) + " " + s.reason;
      }
      return s;
    }
  }
  // Exactly one of the two is set, which tells the caller the sample size. On an error return
  // neither is touched.
  bytes = deep_ ? nullptr : byteRows_.data();
  words = deep_ ? wordRows_.data() : nullptr;
  return OkStatus();
}

}  // namespace grayedge
