#include "loader/webp_writer.h"

#include <webp/encode.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "loader/image_text.h"

namespace grayedge {

namespace {

// Straight to the stream, or, when `held` is set, into it first (for the
// XMP chunk added after).
struct WriteTarget {
  std::FILE* stream;
  int error = 0;  // errno of a failed write
  std::vector<unsigned char>* held = nullptr;
};

int WriteToStream(const std::uint8_t* data, std::size_t size, const WebPPicture* picture) {
  auto* target = static_cast<WriteTarget*>(picture->custom_ptr);
  if (target->held) {
    try {
      target->held->insert(target->held->end(), data, data + size);
    } catch (const std::bad_alloc&) {
      return 0;
    }
    return 1;
  }
  if (size == 0 || std::fwrite(data, 1, size, target->stream) == size) return 1;
  target->error = errno ? errno : EIO;
  return 0;
}

void PutLittle(std::vector<unsigned char>& out, std::uint32_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<unsigned char>(v >> (8 * i)));
}

// The file libwebp wrote (RIFF, then VP8, VP8L or VP8X and its chunks),
// in the extended form with an XMP chunk at its end.
std::vector<unsigned char> WithXmp(const std::vector<unsigned char>& webp, const std::string& xmp,
                                   int width, int height, bool alpha) {
  std::vector<unsigned char> body(webp.begin() + 12, webp.end());  // after RIFF size WEBP
  std::vector<unsigned char> out = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'E', 'B', 'P'};
  if (body.size() >= 18 && std::memcmp(body.data(), "VP8X", 4) == 0) {
    body[8] |= 0x04;  // XMP present
  } else {
    out.insert(out.end(), {'V', 'P', '8', 'X'});
    PutLittle(out, 10, 4);
    out.push_back(static_cast<unsigned char>(0x04 | (alpha ? 0x10 : 0)));
    PutLittle(out, 0, 3);
    PutLittle(out, static_cast<std::uint32_t>(width - 1), 3);
    PutLittle(out, static_cast<std::uint32_t>(height - 1), 3);
  }
  out.insert(out.end(), body.begin(), body.end());
  out.insert(out.end(), {'X', 'M', 'P', ' '});
  PutLittle(out, static_cast<std::uint32_t>(xmp.size()), 4);
  out.insert(out.end(), xmp.begin(), xmp.end());
  if (xmp.size() % 2) out.push_back(0);
  const std::uint32_t riff = static_cast<std::uint32_t>(out.size() - 8);
  for (int i = 0; i < 4; ++i) out[4 + i] = static_cast<unsigned char>(riff >> (8 * i));
  return out;
}

// Fills the picture's ARGB plane from the rows; gray goes into all three
// colour channels (WebP has no gray form), and a second channel is alpha.
void FillArgb(const SampleRows& rows, WebPPicture& picture) {
  for (int y = 0; y < rows.height; ++y) {
    std::uint32_t* out = picture.argb + static_cast<std::size_t>(y) * picture.argb_stride;
    const void* in = rows.Row(y);
    for (int x = 0; x < rows.width; ++x) {
      std::uint32_t r, g, b, a = 0xFF;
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
      out[x] = a << 24 | r << 16 | g << 8 | b;
    }
  }
}

struct PictureFree {
  void operator()(WebPPicture* picture) const { WebPPictureFree(picture); }
};

}  // namespace

Status WriteWebp(std::FILE* stream, const SampleRows& rows, int quality, const WriteOptions& text) {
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
  WriteTarget target{stream};
  std::vector<unsigned char> encoded;
  const bool withText = !text.software.empty() || !text.description.empty();
  if (withText) target.held = &encoded;
  picture.writer = WriteToStream;
  picture.custom_ptr = &target;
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
  if (withText) {
    std::vector<unsigned char> file;
    try {
      file = WithXmp(encoded, XmpPacket(text.software, text.description), rows.width, rows.height,
                     rows.channels == 2);
    } catch (const std::bad_alloc&) {
      return OutOfMemory("the WebP file");
    }
    if (std::fwrite(file.data(), 1, file.size(), stream) != file.size()) {
      return SystemError(errno ? errno : EIO);
    }
  }
  if (std::fflush(stream) != 0) return SystemError(errno ? errno : EIO);
  return OkStatus();
}

}  // namespace grayedge
