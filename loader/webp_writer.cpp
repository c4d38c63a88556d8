#include "loader/webp_writer.h"

#include <webp/encode.h>
#include <webp/mux.h>

#include <cerrno>
#include <memory>
#include <string>
#include <vector>

#include "loader/image_text.h"

namespace grayedge {

namespace {

struct WriteTarget {
  std::FILE* stream;
  int error = 0;  // errno of a failed write
};

// Called by WebPEncode; returning 0 makes it stop and fail. An empty piece counts as written, and
// EIO stands in where the failed write set no errno.
int WriteToStream(const std::uint8_t* data, std::size_t size, const WebPPicture* picture) {
  auto* target = static_cast<WriteTarget*>(picture->custom_ptr);
  if (size == 0 || std::fwrite(data, 1, size, target->stream) == size) return 1;
  target->error = errno ? errno : EIO;
  return 0;
}

// Fills the picture's ARGB plane from the rows; gray goes into all three
// colour channels (WebP has no gray form), and a second channel is alpha.
void FillArgb(const SampleRows& rows, WebPPicture& picture) {
  for (int y = 0; y < rows.height; ++y) {
    // The stride counts pixels, not bytes, and may exceed the width.
    std::uint32_t* out = picture.argb + static_cast<std::size_t>(y) * picture.argb_stride;
    const void* in = rows.Row(y);
    for (int x = 0; x < rows.width; ++x) {
      std::uint32_t r, g, b, a = 0xFF;
      // Samples are interleaved: with two channels, pixel 3 has its gray at 6 and its alpha at 7.
      const std::size_t i = static_cast<std::size_t>(x) * rows.channels;
      if (rows.bitDepth > 8) {
        const auto* s = static_cast<const std::uint16_t*>(in);
        r = EightBits(s[i]);
        g = rows.channels == 3 ? EightBits(s[i + 1]) : r;
        b = rows.channels == 3 ? EightBits(s[i + 2]) : r;
        if (rows.channels == 2) a = EightBits(s[i + 1]);
      } else {
        const auto* s = static_cast<const std::uint8_t*>(in);
        r = s[i];
        g = rows.channels == 3 ? s[i + 1] : r;
        b = rows.channels == 3 ? s[i + 2] : r;
        if (rows.channels == 2) a = s[i + 1];
      }
      // Opaque gray 0x80 becomes 0xFF808080.
      out[x] = a << 24 | r << 16 | g << 8 | b;
    }
  }
}

struct PictureFree {
  void operator()(WebPPicture* picture) const { WebPPictureFree(picture); }
};

struct MuxDelete {
  void operator()(WebPMux* mux) const { WebPMuxDelete(mux); }
};

// The encoded image in a VP8X container with the text's XMP packet, to the
// stream.
Status WriteWithXmp(std::FILE* stream, const WebPMemoryWriter& encoded,
                    const std::vector<ImageText>& text) {
  const WebPData image = {encoded.mem, encoded.size};
  std::unique_ptr<WebPMux, MuxDelete> mux(WebPMuxCreate(&image, 0));
  if (!mux) return OutOfMemory("the WebP container");
  const std::string xmp = XmpPacket(text);
  const WebPData packet = {reinterpret_cast<const std::uint8_t*>(xmp.data()), xmp.size()};
  WebPData assembled = {nullptr, 0};
  if (WebPMuxSetChunk(mux.get(), "XMP ", &packet, 0) != WEBP_MUX_OK ||
      WebPMuxAssemble(mux.get(), &assembled) != WEBP_MUX_OK) {
    WebPDataClear(&assembled);
    return OutOfMemory("the WebP container");
  }
  errno = 0;
  const bool written = std::fwrite(assembled.bytes, 1, assembled.size, stream) == assembled.size;
  WebPDataClear(&assembled);
  if (!written) return SystemError(errno ? errno : EIO);
  return OkStatus();
}

}  // namespace

Status WriteWebp(std::FILE* stream, const SampleRows& rows, int quality,
                 const std::vector<ImageText>& text) {
  if (rows.width <= 0 || rows.height <= 0) {
    return InvalidArgument("a WebP cannot hold an image without pixels");
  }
  if (rows.width > WEBP_MAX_DIMENSION || rows.height > WEBP_MAX_DIMENSION) {
    return InvalidArgument("a WebP holds at most " + std::to_string(WEBP_MAX_DIMENSION) +
                           " pixels a side");
  }
  if (rows.channels < 1 || rows.channels > 3) {
    return InvalidArgument("WebP is written from gray or RGB samples");
  }
  if (quality != kWebpLossless && (quality < 1 || quality > 100)) {
    return InvalidArgument("WebP quality " + std::to_string(quality) + " is not within 1 to 100");
  }
  WebPConfig config;
  // The settings of libwebp's one-call encoders (and so of cv2.imwrite):
  // lossless at effort 70, lossy at the quality asked for.
  const bool lossless = quality == kWebpLossless;
  if (!WebPConfigPreset(&config, WEBP_PRESET_DEFAULT, lossless ? 70.0f : float(quality))) {
    return InvalidArgument("WebP cannot be written: the library's version does not match");
  }
  config.lossless = lossless ? 1 : 0;
  // Gray under transparent pixels is kept as it is, not made up.
  if (rows.channels == 2) config.exact = 1;
  WebPPicture picture;
  if (!WebPPictureInit(&picture)) {
    return InvalidArgument("WebP cannot be written: the library's version does not match");
  }
  picture.use_argb = 1;
  picture.width = rows.width;
  picture.height = rows.height;
  if (!WebPPictureAlloc(&picture)) return OutOfMemory("the WebP encoder");
  std::unique_ptr<WebPPicture, PictureFree> held(&picture);
  FillArgb(rows, picture);
  // Text goes in a container built around the encoded image, so the image
  // is encoded into memory first; without text it streams out as it is made.
  WriteTarget target{stream};
  WebPMemoryWriter memory;
  WebPMemoryWriterInit(&memory);
  const std::unique_ptr<WebPMemoryWriter, void (*)(WebPMemoryWriter*)> heldMemory(&memory,
                                                                            WebPMemoryWriterClear);
  if (text.empty()) {
    picture.writer = WriteToStream;
    picture.custom_ptr = &target;
  } else {
    picture.writer = WebPMemoryWrite;
    picture.custom_ptr = &memory;
  }
  errno = 0;
  if (!WebPEncode(&config, &picture)) {
    if (target.error) return SystemError(target.error);
    if (picture.error_code == VP8_ENC_ERROR_OUT_OF_MEMORY ||
        picture.error_code == VP8_ENC_ERROR_BITSTREAM_OUT_OF_MEMORY) {
      return OutOfMemory("the WebP encoder");
    }
    return InvalidArgument("WebP cannot be written: encoder error " +
                           std::to_string(static_cast<int>(picture.error_code)));
  }
  if (!text.empty()) {
    if (Status s = WriteWithXmp(stream, memory, text); !s) return s;
  }
  if (std::fflush(stream) != 0) return SystemError(errno ? errno : EIO);
  return OkStatus();
}

}  // namespace grayedge
