#include "loader/tiff_writer.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "grayedge/image_writer.h"
#include "loader/tiff_io.h"

namespace grayedge {

namespace {

// Strips of about this many bytes: large enough for deflate to find its
// matches, small enough that a reader needs little memory for one.
constexpr std::size_t kStripBytes = std::size_t(1) << 18;

Status Failed(const TiffMessages& messages) {
  return InvalidArgument("TIFF cannot be written: " +
                         (messages.error.empty() ? std::string("libtiff failed") : messages.error));
}

// The rows as one image of `bits` a sample in `sampleFormat`, strips
// through `predictor` and deflate.
Status Encode(std::FILE* stream, const SampleRows& rows, int bits, std::uint16_t sampleFormat,
              std::uint16_t predictor) {
  TiffBytes bytes;
  TiffMessages messages;
  std::vector<unsigned char> strip;
  {
    std::unique_ptr<TIFF, TiffCloser> tiff(bytes.Open("w", messages, 0));
    if (!tiff) return Failed(messages);
    TIFF* t = tiff.get();
    const std::size_t rowBytes =
        static_cast<std::size_t>(rows.width) * static_cast<std::size_t>(rows.channels) * (bits / 8);
    const std::uint32_t rowsPerStrip = static_cast<std::uint32_t>(
        std::max<std::size_t>(1, std::min<std::size_t>(kStripBytes / rowBytes, rows.height)));
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, static_cast<std::uint32_t>(rows.width));
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, static_cast<std::uint32_t>(rows.height));
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, static_cast<std::uint16_t>(rows.channels));
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, static_cast<std::uint16_t>(bits));
    TIFFSetField(t, TIFFTAG_SAMPLEFORMAT, sampleFormat);
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC,
                 rows.channels == 3 ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISBLACK);
    if (rows.channels == 2) {  // gray and its alpha, not premultiplied
      const std::uint16_t extra[1] = {EXTRASAMPLE_UNASSALPHA};
      TIFFSetField(t, TIFFTAG_EXTRASAMPLES, static_cast<std::uint16_t>(1), extra);
    }
    TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(t, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT);
    TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_ADOBE_DEFLATE);
    TIFFSetField(t, TIFFTAG_PREDICTOR, predictor);
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, rowsPerStrip);
    try {
      strip.resize(rowBytes * rowsPerStrip);
    } catch (const std::bad_alloc&) {
      return OutOfMemory("the TIFF encoder");
    }
    // Whole strips at once: the predictor (which works in place, hence the
    // copy) and deflate run over one block.
    for (int y = 0, index = 0; y < rows.height; ++index) {
      const int count = std::min<int>(static_cast<int>(rowsPerStrip), rows.height - y);
      for (int i = 0; i < count; ++i) {
        std::memcpy(strip.data() + rowBytes * i, rows.Row(y + i), rowBytes);
      }
      if (TIFFWriteEncodedStrip(t, static_cast<std::uint32_t>(index), strip.data(),
                                static_cast<tmsize_t>(rowBytes * count)) < 0) {
        return Failed(messages);
      }
      y += count;
    }
    if (!TIFFWriteDirectory(t)) return Failed(messages);
  }
  if (!messages.error.empty()) return Failed(messages);
  const std::vector<unsigned char>& out = bytes.written();
  errno = 0;
  if (std::fwrite(out.data(), 1, out.size(), stream) != out.size() || std::fflush(stream) != 0) {
    return SystemError(errno ? errno : EIO);
  }
  return OkStatus();
}

}  // namespace

Status WriteTiff(std::FILE* stream, const SampleRows& rows) {
  if (rows.width <= 0 || rows.height <= 0) {
    return InvalidArgument("a TIFF cannot hold an image without pixels");
  }
  if (rows.channels < 1 || rows.channels > 3) {
    return InvalidArgument("TIFF is written from gray or RGB samples");
  }
  return Encode(stream, rows, rows.bitDepth > 8 ? 16 : 8, SAMPLEFORMAT_UINT, PREDICTOR_HORIZONTAL);
}

Status WriteFloatTiff(std::FILE* stream, int width, int height, const float* values) {
  if (width <= 0 || height <= 0 || !values) {
    return InvalidArgument("a TIFF cannot hold an image without pixels");
  }
  const auto rowAt = [values, width](int y) -> const void* {
    return values + static_cast<std::size_t>(y) * static_cast<std::size_t>(width);
  };
  const SampleRows rows = MakeSampleRows(width, height, 1, 32, rowAt);  // for Encode alone
  return Encode(stream, rows, 32, SAMPLEFORMAT_IEEEFP, PREDICTOR_FLOATINGPOINT);
}

}  // namespace grayedge
