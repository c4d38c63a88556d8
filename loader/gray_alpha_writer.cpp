/*
 * Writes a gray raster and its alpha plane as pairs of samples, gray first. One template serves
 * both sample sizes: it checks rasters, format and quality before any output, then has rows built
 * one at a time for the PAM writer here or for the shared encoders. The rows share one buffer, so
 * a consumer must be done with a row before it asks for the next. PAM keeps the raster's own
 * maximum value, while the other formats get 16-bit samples stretched onto 0..65535.
 */
#include "loader/gray_alpha_writer.h"

#include <cerrno>
#include <cstdint>
#include <string>
#include <type_traits>
#include <vector>

#include "loader/encode_rows.h"
#include "loader/sample_rows.h"
#include "netpbm/pam_header.h"

namespace grayedge {

namespace {

// Rows of gray and alpha, interleaved a pixel at a time; 16-bit samples of
// another maximum than 65535 go onto 0..65535 (v * 65535 / maxVal, rounded)
// unless `keepScale`, for PAM, which states the maximum.
template <typename Raster>
class Interleaved {
 public:
  using Sample = typename std::remove_pointer<typename std::remove_pointer<decltype(Raster::data)>::type>::type;
  // Keeps references to both rasters, which must outlive this object. The width must already be
  // known not to be negative, since it sizes the buffer; Mismatch sees to that.
  Interleaved(const Raster& gray, const Raster& alpha, bool keepScale)
      : gray_(gray), alpha_(alpha), row_(2 * static_cast<std::size_t>(gray.width)) {
    const int maxVal = sizeof(Sample) == 1 ? 255 : gray.maxVal;
    rescale_ = sizeof(Sample) == 2 && !keepScale && maxVal != 65535;
    maxVal_ = static_cast<std::uint32_t>(maxVal);
  }
  // Overwrites and returns the same buffer at each call, so the pointer holds row y only until the
  // next call.
  const Sample* Row(int y) const {
    for (int x = 0; x < gray_.width; ++x) {
      row_[2 * x] = Scaled(gray_.data[y][x]);
      row_[2 * x + 1] = Scaled(alpha_.data[y][x]);
    }
    return row_.data();
  }

 private:
  Sample Scaled(Sample v) const {
    if (!rescale_) return v;
    // Adding half the maximum rounds to nearest: with maximum 1023, 512 gives (33553920 + 511) /
    // 1023 = 32800. The sum fits 32 bits as long as v is not above the maximum, which Mismatch has
    // checked: the largest case, 65534 * 65535 + 32767, is 4294803457.
    return static_cast<Sample>((static_cast<std::uint32_t>(v) * 65535u + maxVal_ / 2) / maxVal_);
  }
  const Raster& gray_;
  const Raster& alpha_;
  bool rescale_ = false;
  std::uint32_t maxVal_ = 255;
  mutable std::vector<Sample> row_;
};

template <typename Raster>
std::string Mismatch(const Raster& gray, const Raster& alpha) {
  if (!gray.data || gray.height < 0 || gray.width < 0) return "the image holds no raster";
  if (!alpha.data || alpha.height != gray.height || alpha.width != gray.width) {
    return "the alpha plane is not of the image's size";
  }
  // Only 16-bit rasters are scanned. Both planes are held to the gray's maximum, because that is
  // the one the rows are scaled by or the PAM header states; the alpha raster's own maximum is not
  // consulted.
  if (sizeof(**gray.data) == 2) {
    if (gray.maxVal < 1 || gray.maxVal > 65535) {
      return "maximum value " + std::to_string(gray.maxVal) + " is outside 1..65535";
    }
    for (const Raster* plane : {&gray, &alpha}) {
      for (int y = 0; y < gray.height; ++y) {
        for (int x = 0; x < gray.width; ++x) {
          if (plane->data[y][x] > gray.maxVal) {
            return "sample " + std::to_string(plane->data[y][x]) + " is above the maximum value " +
                   std::to_string(gray.maxVal);
          }
        }
      }
    }
  }
  return "";
}

template <typename Raster>
Status WritePamGrayAlpha(std::FILE* stream, const Raster& gray, const Interleaved<Raster>& rows,
                         int maxVal) {
  const std::string header = FormatPamHeader(gray.width, gray.height, 2, maxVal, "GRAYSCALE_ALPHA");
  if (std::fwrite(header.data(), 1, header.size(), stream) != header.size()) {
    return SystemError(errno ? errno : EIO);
  }
  // The width of a stored sample follows the maximum value, not the raster's type: a 16-bit raster
  // with maximum 200 is written at one byte a sample. Above 255 the high byte comes first, so 1000
  // becomes 0x03 0xE8.
  const bool wide = maxVal > 255;
  std::vector<unsigned char> bytes(2 * static_cast<std::size_t>(gray.width) * (wide ? 2 : 1));
  for (int y = 0; y < gray.height; ++y) {
    const auto* row = rows.Row(y);
    for (std::size_t i = 0; i < 2 * static_cast<std::size_t>(gray.width); ++i) {
      if (wide) {
        bytes[2 * i] = static_cast<unsigned char>(row[i] >> 8);
        bytes[2 * i + 1] = static_cast<unsigned char>(row[i] & 0xFF);
      } else {
        bytes[i] = static_cast<unsigned char>(row[i]);
      }
    }
    // An image of width 0 has no row bytes, and its file ends after the header.
    if (!bytes.empty() && std::fwrite(bytes.data(), 1, bytes.size(), stream) != bytes.size()) {
      return SystemError(errno ? errno : EIO);
    }
  }
  // Bytes may still sit in the stream's buffer, so a full disk may show only at this flush.
  return std::fflush(stream) == 0 ? OkStatus() : SystemError(errno ? errno : EIO);
}

template <typename Raster>
Status Write(std::FILE* stream, const Raster& gray, const Raster& alpha, FileFormat format,
             const WriteOptions& options) {
  if (std::string why = Mismatch(gray, alpha); !why.empty()) return InvalidArgument(why);
  if (!HoldsAlpha(format)) return InvalidArgument("the format holds no alpha");
  if (Status s = CheckQuality(options); !s) return s;
  // Cleared so that a failed write reports its own error, or EIO if it set none, rather than a
  // value left from earlier.
  errno = 0;
  const bool wide = sizeof(**gray.data) == 2;
  try {
    if (format == FileFormat::kPam) {
      const Interleaved<Raster> rows(gray, alpha, true);
      return WritePamGrayAlpha(stream, gray, rows, wide ? gray.maxVal : 255);
    }
    const Interleaved<Raster> rows(gray, alpha, false);
    // Refers to rows on this stack frame, which stays alive until EncodeRows has returned.
    const auto rowAt = [&rows](int y) -> const void* { return rows.Row(y); };
    return EncodeRows(stream, MakeSampleRows(gray.width, gray.height, 2, wide ? 16 : 8, rowAt),
                      format, options);
  } catch (const std::bad_alloc&) {
    return OutOfMemory("the encoder");
  }
}

}  // namespace

bool HoldsAlpha(FileFormat format) {
  return format == FileFormat::kPng || format == FileFormat::kTiff ||
         format == FileFormat::kWebp || format == FileFormat::kPam;
}

Status WriteGrayAndAlpha(std::FILE* stream, const GrayImage& gray, const GrayImage& alpha,
                         FileFormat format, const WriteOptions& options) {
  return Write(stream, gray, alpha, format, options);
}

Status WriteGrayAndAlpha(std::FILE* stream, const GrayImage16& gray, const GrayImage16& alpha,
                         FileFormat format, const WriteOptions& options) {
  return Write(stream, gray, alpha, format, options);
}

}  // namespace grayedge
