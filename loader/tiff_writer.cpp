#include "loader/tiff_writer.h"


#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "grayedge/image_writer.h"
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

// The floating-point predictor (TIFF predictor 3) of one row of 32-bit
// samples in place: the row's bytes regrouped by significance, the most
// significant of every sample first, then each byte less the one `channels`
// before it. `scratch` holds the row meanwhile.
void PredictFloats(unsigned char* row, int width, int channels, std::vector<unsigned char>& scratch) {
  const std::size_t samples = static_cast<std::size_t>(width) * channels, bytes = 4 * samples;
  scratch.assign(row, row + bytes);
  const std::uint32_t one = 1;
  unsigned char first;
  std::memcpy(&first, &one, 1);
  const bool little = first == 1;
  for (std::size_t i = 0; i < samples; ++i) {
    for (std::size_t b = 0; b < 4; ++b) row[(little ? 3 - b : b) * samples + i] = scratch[4 * i + b];
  }
  for (std::size_t i = bytes; i-- > static_cast<std::size_t>(channels);) {
    row[i] = static_cast<unsigned char>(row[i] - row[i - channels]);
  }
}


Status Failed(const TiffMessages& messages) {
  return InvalidArgument("TIFF cannot be written: " +
                         (messages.error.empty() ? std::string("libtiff failed") : messages.error));
}

// The rows as one image of `bits` (8, 16 or 32) a sample: unsigned
// integers with the horizontal predictor, or with 32 bits IEEE floats with
// the floating-point predictor.
Status Encode(std::FILE* stream, const SampleRows& rows, int bits,
              const std::vector<ImageText>& text = {}) {
  TiffBytes bytes;
  TiffMessages messages;
  {
    std::unique_ptr<TIFF, TiffCloser> tiff(bytes.Open("w", messages, 0));
    if (!tiff) return Failed(messages);
    TIFF* t = tiff.get();
    const bool floats = bits == 32;
    const std::size_t rowBytes = static_cast<std::size_t>(rows.width) *
                                 static_cast<std::size_t>(rows.channels) * (bits / 8);
    const std::uint32_t rowsPerStrip = static_cast<std::uint32_t>(
        std::max<std::size_t>(1, std::min<std::size_t>(kStripBytes / rowBytes, rows.height)));
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, static_cast<std::uint32_t>(rows.width));
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, static_cast<std::uint32_t>(rows.height));
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, static_cast<std::uint16_t>(rows.channels));
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, static_cast<std::uint16_t>(bits));
    TIFFSetField(t, TIFFTAG_SAMPLEFORMAT, floats ? SAMPLEFORMAT_IEEEFP : SAMPLEFORMAT_UINT);
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC,
                 rows.channels == 3 ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISBLACK);
    if (rows.channels == 2) {  // gray and its alpha, not premultiplied
      const std::uint16_t extra[1] = {EXTRASAMPLE_UNASSALPHA};
      TIFFSetField(t, TIFFTAG_EXTRASAMPLES, static_cast<std::uint16_t>(1), extra);
    }
    TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(t, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT);
    TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_ADOBE_DEFLATE);
    TIFFSetField(t, TIFFTAG_PREDICTOR, floats ? PREDICTOR_FLOATINGPOINT : PREDICTOR_HORIZONTAL);
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, rowsPerStrip);
    if (const std::string* software = FindText(text, kSoftwareKey)) {
      TIFFSetField(t, TIFFTAG_SOFTWARE, software->c_str());
    }
    if (const std::string* description = FindText(text, kDescriptionKey)) {
      TIFFSetField(t, TIFFTAG_IMAGEDESCRIPTION, description->c_str());
    }
    // The strips are gathered in order (the row source may be a scaling
    // view that is not thread-safe), then predicted and deflated side by
    // side, and written in order as raw strips: the file is libtiff's
    // Deflate with the predictor, as its own codec would write it.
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
      std::vector<unsigned char> scratch;
      for (std::size_t i = 0; i < count; ++i) {
        if (floats) {
          PredictFloats(strip + rowBytes * i, rows.width, rows.channels, scratch);
        } else {
          Predict(strip + rowBytes * i, rows.width, rows.channels, bits);
        }
      }
      if (!DeflateZlib(strip, rowBytes * count, 6, packed[static_cast<std::size_t>(index)])) {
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

}  // namespace

Status WriteTiff(std::FILE* stream, const SampleRows& rows, const std::vector<ImageText>& text) {
  if (rows.width <= 0 || rows.height <= 0) {
    return InvalidArgument("a TIFF cannot hold an image without pixels");
  }
  if (rows.channels < 1 || rows.channels > 3) {
    return InvalidArgument("TIFF is written from gray or RGB samples");
  }
  return Encode(stream, rows, rows.bitDepth > 8 ? 16 : 8, text);
}

Status WriteFloatTiff(std::FILE* stream, int width, int height, const float* values) {
  if (width <= 0 || height <= 0 || !values) {
    return InvalidArgument("a TIFF cannot hold an image without pixels");
  }
  const auto rowAt = [values, width](int y) -> const void* {
    return values + static_cast<std::size_t>(y) * static_cast<std::size_t>(width);
  };
  return Encode(stream, MakeSampleRows(width, height, 1, 32, rowAt), 32);
}

}  // namespace grayedge
