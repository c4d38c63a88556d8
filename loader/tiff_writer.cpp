#include "loader/tiff_writer.h"

#include <libdeflate.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "grayedge/parallel.h"
#include "loader/tiff_io.h"

namespace grayedge {

namespace {

// Strips of about this many bytes: large enough for deflate to find its
// matches, small enough that a reader needs little memory for one, and
// many enough in a large image to deflate side by side.
constexpr std::size_t kStripBytes = std::size_t(1) << 18;

// Horizontal differencing (TIFF predictor 2) of one row in place: each
// sample less the same channel's sample of the pixel before.
void Predict(unsigned char* row, int width, int channels, int bits) {
  const std::size_t samples = static_cast<std::size_t>(width) * channels;
  if (bits == 16) {
    auto* wide = reinterpret_cast<std::uint16_t*>(row);
    for (std::size_t i = samples; i-- > static_cast<std::size_t>(channels);) {
      wide[i] = static_cast<std::uint16_t>(wide[i] - wide[i - channels]);
    }
    return;
  }
  for (std::size_t i = samples; i-- > static_cast<std::size_t>(channels);) {
    row[i] = static_cast<unsigned char>(row[i] - row[i - channels]);
  }
}

// A zlib stream of `size` bytes at libtiff's default level (6); false when
// memory runs out.
bool Deflate(const unsigned char* data, std::size_t size, std::vector<unsigned char>& out) {
  libdeflate_compressor* compressor = libdeflate_alloc_compressor(6);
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

Status Failed(const TiffMessages& messages) {
  return InvalidArgument("TIFF cannot be written: " +
                         (messages.error.empty() ? std::string("libtiff failed") : messages.error));
}

}  // namespace

Status WriteTiff(std::FILE* stream, const SampleRows& rows) {
  if (rows.width <= 0 || rows.height <= 0) {
    return InvalidArgument("a TIFF cannot hold an image without pixels");
  }
  if (rows.channels < 1 || rows.channels > 3) {
    return InvalidArgument("TIFF is written from gray or RGB samples");
  }
  TiffBytes bytes;
  TiffMessages messages;
  {
    std::unique_ptr<TIFF, TiffCloser> tiff(bytes.Open("w", messages, 0));
    if (!tiff) return Failed(messages);
    TIFF* t = tiff.get();
    const int bits = rows.bitDepth > 8 ? 16 : 8;
    const std::size_t rowBytes = rows.RowBytes();
    const std::uint32_t rowsPerStrip = static_cast<std::uint32_t>(
        std::max<std::size_t>(1, std::min<std::size_t>(kStripBytes / rowBytes, rows.height)));
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, static_cast<std::uint32_t>(rows.width));
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, static_cast<std::uint32_t>(rows.height));
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, static_cast<std::uint16_t>(rows.channels));
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, static_cast<std::uint16_t>(bits));
    TIFFSetField(t, TIFFTAG_SAMPLEFORMAT, SAMPLEFORMAT_UINT);
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC,
                 rows.channels == 3 ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISBLACK);
    if (rows.channels == 2) {  // gray and its alpha, not premultiplied
      const std::uint16_t extra[1] = {EXTRASAMPLE_UNASSALPHA};
      TIFFSetField(t, TIFFTAG_EXTRASAMPLES, static_cast<std::uint16_t>(1), extra);
    }
    TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(t, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT);
    TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_ADOBE_DEFLATE);
    TIFFSetField(t, TIFFTAG_PREDICTOR, PREDICTOR_HORIZONTAL);
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, rowsPerStrip);
    // The strips are gathered in order (the row source may be a scaling
    // view that is not thread-safe), then predicted and deflated side by
    // side, and written in order as raw strips: the file is libtiff's
    // Deflate with the horizontal predictor, as its own codec would write it.
    const int strips = static_cast<int>((rows.height + rowsPerStrip - 1) / rowsPerStrip);
    std::vector<std::vector<unsigned char>> packed;
    std::vector<unsigned char> samples;
    try {
      packed.resize(static_cast<std::size_t>(strips));
      samples.resize(rowBytes * static_cast<std::size_t>(rows.height));
    } catch (const std::bad_alloc&) {
      return OutOfMemory("the TIFF encoder");
    }
    for (int y = 0; y < rows.height; ++y) {
      std::memcpy(samples.data() + rowBytes * static_cast<std::size_t>(y), rows.Row(y), rowBytes);
    }
    std::atomic<bool> failed{false};
    ParallelFor(0, strips, [&](int index) {
      const std::size_t first = static_cast<std::size_t>(index) * rowsPerStrip;
      const std::size_t count =
          std::min<std::size_t>(rowsPerStrip, static_cast<std::size_t>(rows.height) - first);
      unsigned char* strip = samples.data() + rowBytes * first;
      for (std::size_t i = 0; i < count; ++i) {
        Predict(strip + rowBytes * i, rows.width, rows.channels, bits);
      }
      if (!Deflate(strip, rowBytes * count, packed[static_cast<std::size_t>(index)])) {
        failed = true;
      }
    });
    if (failed) return OutOfMemory("the TIFF encoder");
    for (int index = 0; index < strips; ++index) {
      std::vector<unsigned char>& bytes = packed[static_cast<std::size_t>(index)];
      if (TIFFWriteRawStrip(t, static_cast<std::uint32_t>(index), bytes.data(),
                            static_cast<tmsize_t>(bytes.size())) < 0) {
        return Failed(messages);
      }
      std::vector<unsigned char>().swap(bytes);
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

}  // namespace grayedge
