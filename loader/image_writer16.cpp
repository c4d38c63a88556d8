// The 16-bit rasters as files: Netpbm at their own maximum value, PNG and
// TIFF at 16 bits, JPEG and WebP at 8.
#include <cerrno>
#include <cstdint>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "grayedge/gray_conversion.h"
#include "grayedge/image_writer.h"
#include "loader/depth_scale.h"
#include "loader/encode_rows.h"
#include "loader/gray_alpha_writer.h"
#include "netpbm/pam_header.h"
#include "netpbm/writer16.h"

namespace grayedge {

namespace {

// Writes 16-bit gray and RGB rasters to an open stream. Each WriteImage overload checks the raster
// and the quality option first, then clears errno and branches on the format. Netpbm formats pull
// rows one at a time through a callback and keep the raster's own maximum value; their bool result
// becomes a Status here, with EIO standing in when errno was left at 0. Other formats go to
// EncodeWide, where WideRows rescales each row as the encoder asks for it. Gray with an alpha
// plane leaves for WriteGrayAndAlpha before any of this.
Status Written(bool ok) { return ok ? OkStatus() : SystemError(errno ? errno : EIO); }

// Why the raster cannot be written, or "": no rows, a maximum value no
// file can state, or a sample above it (the file would be invalid).
template <typename Raster>
std::string Unwritable(const Raster& image, std::size_t rowSamples) {
  // Zero width or height passes as long as data is set; the loops below then find no sample to
  // test.
  if (!image.data || image.height < 0 || image.width < 0) return "the image holds no raster";
  if (image.maxVal < 1 || image.maxVal > 65535) {
    return "maximum value " + std::to_string(image.maxVal) + " is outside 1..65535";
  }
  for (int y = 0; y < image.height; ++y) {
    // rowSamples counts samples, not pixels: RGB callers pass 3 * width, so all three channels are
    // tested.
    for (std::size_t i = 0; i < rowSamples; ++i) {
      if (image.data[y][i] > image.maxVal) {
        return "sample " + std::to_string(image.data[y][i]) + " is above the maximum value " +
               std::to_string(image.maxVal);
      }
    }
  }
  return "";
}

// A PAM of the raster's own kind at its maximum value.
bool WritePam16(std::FILE* stream, int width, int height, int depth, int maxVal,
                std::uint16_t* const* rows) {
  // Any depth but 1 is labelled RGB, so callers must pass 1 or 3.
  return WriteSamples16(stream,
                        FormatPamHeader(width, height, depth, maxVal,
                                        depth == 1 ? "GRAYSCALE" : "RGB"),
                        height, maxVal, static_cast<std::size_t>(width) * depth,
                        [rows](int y) -> const std::uint16_t* { return rows[y]; });
}

// The rows of a 16-bit raster for the encoders: 16 bits on 0..65535 for
// PNG and TIFF, 8 bits for JPEG and WebP, scaled from the raster's maxVal.
class WideRows {
 public:
  WideRows(std::uint16_t* const* rows, int width, int height, int channels, int maxVal,
           bool sixteen)
      : rows_(rows), width_(width), height_(height), channels_(channels), maxVal_(maxVal),
        sixteen_(sixteen) {
    const std::size_t samples = static_cast<std::size_t>(width) * channels;
    if (sixteen) {
      // At 65535 the samples already have the full range, so wide_ stays empty and Row hands out
      // the raster's own row without a copy.
      if (maxVal != 65535) wide_.resize(samples);
    } else {
      scale_.reset(new DepthScale(maxVal));
      narrow_.resize(samples);
    }
  }
  // The result points back at this object, which must therefore stay alive and in place while an
  // encoder uses the rows.
  SampleRows Rows() const {
    SampleRows rows;
    rows.width = width_;
    rows.height = height_;
    rows.channels = channels_;
    rows.bitDepth = sixteen_ ? 16 : 8;
    rows.user = this;
    rows.row = [](const void* user, int y) -> const void* {
      return static_cast<const WideRows*>(user)->Row(y);
    };
    return rows;
  }

 private:
  // A converted row lives in a buffer that the next call overwrites, so a caller must finish with
  // one row before asking for another, and two threads cannot share the object.
  const void* Row(int y) const {
    const std::uint16_t* in = rows_[y];
    if (!sixteen_) {
      for (std::size_t i = 0; i < narrow_.size(); ++i) narrow_[i] = (*scale_)(in[i]);
      return narrow_.data();
    }
    if (maxVal_ == 65535) return in;
    const std::uint64_t m = static_cast<std::uint64_t>(maxVal_);
    for (std::size_t i = 0; i < wide_.size(); ++i) {
      // Adding m / 2 rounds to nearest: with maxVal 1023, sample 512 gives (33553920 + 511) / 1023
      // = 32800, and 1023 gives exactly 65535. The result fits 16 bits only because Unwritable has
      // refused samples above maxVal. The 64-bit factor keeps the product out of int, which it
      // could overflow.
      wide_[i] = static_cast<std::uint16_t>((in[i] * std::uint64_t(65535) + m / 2) / m);
    }
    return wide_.data();
  }

  std::uint16_t* const* rows_;
  int width_, height_, channels_, maxVal_;
  bool sixteen_;
  // Set only for 8-bit output; Row dereferences it only when sixteen_ is false.
  std::unique_ptr<DepthScale> scale_;
  mutable std::vector<unsigned char> narrow_;
  mutable std::vector<std::uint16_t> wide_;
};

Status EncodeWide(std::FILE* stream, std::uint16_t* const* data, int width, int height,
                  int channels, int maxVal, FileFormat format, const WriteOptions& options) {
  // Covers the row buffers allocated by the WideRows constructor as well as the encoding itself,
  // so running out of memory in either comes back as a Status.
  try {
    const bool sixteen = format == FileFormat::kPng || format == FileFormat::kTiff;
    const WideRows rows(data, width, height, channels, maxVal, sixteen);
    return EncodeRows(stream, rows.Rows(), format, options);
  } catch (const std::bad_alloc&) {
    return OutOfMemory("the encoder");
  }
}

}  // namespace

Status WriteImage(std::FILE* stream, const GrayImage16& image, FileFormat format,
                  const WriteOptions& options) {
  if (options.alpha16 && HoldsAlpha(format)) {
    return WriteGrayAndAlpha(stream, image, *options.alpha16, format, options);
  }
  // A negative width becomes a huge value here, but Unwritable returns on the sign of image.width
  // before using it.
  const std::size_t width = static_cast<std::size_t>(image.width);
  if (std::string why = Unwritable(image, width); !why.empty()) return InvalidArgument(why);
  if (Status s = CheckQuality(options); !s) return s;
  // Written reads errno after a failure, so a value left by an earlier call would be reported as
  // the cause.
  errno = 0;
  switch (format) {
    case FileFormat::kPgm:
      return Written(
          WriteNetpbm16(stream, "P5", image.width, image.height, image.maxVal, width,
                        [&image](int y) -> const std::uint16_t* { return image.data[y]; }));
    case FileFormat::kPpm: {
      // One buffer serves every row; a gray sample of 7 becomes the triple 7, 7, 7, so the maximum
      // value carries over unchanged.
      std::vector<std::uint16_t> row(3 * width);
      return Written(WriteNetpbm16(stream, "P6", image.width, image.height, image.maxVal, 3 * width,
                                   [&](int y) -> const std::uint16_t* {
                                     for (std::size_t x = 0; x < width; ++x) {
                                       row[3 * x] = row[3 * x + 1] = row[3 * x + 2] =
                                           image.data[y][x];
                                     }
                                     return row.data();
                                   }));
    }
    case FileFormat::kPam:
      return Written(WritePam16(stream, image.width, image.height, 1, image.maxVal, image.data));
    // A format without a case above reaches the encoders, so a new Netpbm form needs its own case.
    default:
      break;
  }
  return EncodeWide(stream, image.data, image.width, image.height, 1, image.maxVal, format,
                    options);
}

Status WriteImage(std::FILE* stream, const RgbImage16& image, FileFormat format,
                  const WriteOptions& options) {
  const std::size_t width = static_cast<std::size_t>(image.width);
  if (std::string why = Unwritable(image, 3 * width); !why.empty()) return InvalidArgument(why);
  if (Status s = CheckQuality(options); !s) return s;
  errno = 0;
  switch (format) {
    case FileFormat::kPgm: {
      std::vector<std::uint16_t> row(width);
      return Written(WriteNetpbm16(stream, "P5", image.width, image.height, image.maxVal, width,
                                   [&](int y) -> const std::uint16_t* {
                                     // The gray row is written under image.maxVal, so the
                                     // conversion has to stay on the raster's own scale.
                                     ConvertRowToGray(image.data[y], row.data(), width);
                                     return row.data();
                                   }));
    }
    case FileFormat::kPpm:
      return Written(
          WriteNetpbm16(stream, "P6", image.width, image.height, image.maxVal, 3 * width,
                        [&image](int y) -> const std::uint16_t* { return image.data[y]; }));
    case FileFormat::kPam:
      return Written(WritePam16(stream, image.width, image.height, 3, image.maxVal, image.data));
    default:
      break;
  }
  return EncodeWide(stream, image.data, image.width, image.height, 3, image.maxVal, format,
                    options);
}

}  // namespace grayedge
