// PNG through libspng, decoded row by row so that memory follows the data.
#include <spng.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <type_traits>
#include <vector>

#include "loader/depth_scale.h"
#include "loader/decoded_rows.h"
#include "loader/exif_orientation.h"
#include "loader/format_loaders.h"
#include "loader/image_text.h"
#include "image/growing_rows.h"
#include "loader/band_rows.h"

namespace grayedge {

namespace {

// The bytes of the first eXIf chunk, seen as the decoder reads past them:
// libspng drops a block it finds malformed without a word, and one with
// the "Exif\0\0" that some writers put first, which are to be warned of
// or read. Chunks are followed by their lengths; the decoder checks their
// checksums.
class ExifWatch {
 public:
  void See(const unsigned char* p, std::size_t n) {
    for (std::size_t i = 0; i < n;) {
      if (skip_ > 1 && !collecting_) {  // a chunk's data: passed over whole
        const std::size_t passed = static_cast<std::size_t>(std::min<std::uint64_t>(skip_ - 1, n - i));
        skip_ -= passed;
        i += passed;
        continue;
      }
      Step(p[i++]);
    }
  }
  bool found() const { return found_; }
  const std::vector<unsigned char>& bytes() const { return exif_; }

 private:
  void Step(unsigned char c) {
    if (skip_ > 0) {  // the signature, a chunk's data or its checksum
      if (collecting_) exif_.push_back(c);
      if (--skip_ == 0 && collecting_) {
        collecting_ = false;
        skip_ = 4;
      }
      return;
    }
    header_[have_++] = c;
    if (have_ < 8) return;
    have_ = 0;
    const std::uint32_t length = std::uint32_t(header_[0]) << 24 | std::uint32_t(header_[1]) << 16 |
                                 std::uint32_t(header_[2]) << 8 | header_[3];
    const bool exif = std::memcmp(header_ + 4, "eXIf", 4) == 0 && !found_;
    if (exif) found_ = true;
    collecting_ = exif && length > 0 && length <= kMaxPngChunkBytes;
    skip_ = collecting_ ? length : std::uint64_t(length) + 4;
  }
  std::uint64_t skip_ = 8;  // the signature
  unsigned char header_[8] = {};
  int have_ = 0;
  bool collecting_ = false, found_ = false;
  std::vector<unsigned char> exif_;
};

struct PngInput {
  std::FILE* stream;
  ExifWatch exif;
};

int ReadFromStream(spng_ctx*, void* user, void* destination, std::size_t length) {
  auto* input = static_cast<PngInput*>(user);
  const std::size_t got = std::fread(destination, 1, length, input->stream);
  input->exif.See(static_cast<const unsigned char*>(destination), got);
  if (got == length) return 0;
  return std::ferror(input->stream) ? SPNG_IO_ERROR : SPNG_IO_EOF;
}

struct ContextDeleter {
  void operator()(spng_ctx* ctx) const { spng_ctx_free(ctx); }
};
using Context = std::unique_ptr<spng_ctx, ContextDeleter>;

Status Failure(int error) {
  if (error == SPNG_IO_EOF) return Rejected("PNG data ends early");
  if (error == SPNG_IO_ERROR) return SystemError(EIO);
  if (error == SPNG_ESIGNATURE) return Rejected("not a PNG file (bad signature)");
  if (error == SPNG_EMEM) return OutOfMemory("the PNG decoder");
  return Rejected(std::string("PNG is broken: ") + spng_strerror(error));
}

// A decoder reading from `stream`, its header read.
Status Open(PngInput& input, Context& ctx, spng_ihdr& ihdr, ImageInfo& info) {
  ctx.reset(spng_ctx_new(0));
  if (!ctx) return OutOfMemory("the PNG decoder");
  spng_set_crc_action(ctx.get(), SPNG_CRC_ERROR, SPNG_CRC_ERROR);
  spng_set_chunk_limits(ctx.get(), kMaxPngChunkBytes, kMaxPngChunkBytes);
  if (int e = spng_set_png_stream(ctx.get(), ReadFromStream, &input)) return Failure(e);
  if (int e = spng_get_ihdr(ctx.get(), &ihdr)) return Failure(e);

  info = ImageInfo();
  info.format = ImageFormat::kPng;
  info.width = static_cast<int>(ihdr.width);  // the decoder keeps both below 2^31
  info.height = static_cast<int>(ihdr.height);
  info.bitDepth = ihdr.bit_depth;
  info.inPasses = ihdr.interlace_method != SPNG_INTERLACE_NONE;
  const int type = ihdr.color_type;
  info.maxVal = type == SPNG_COLOR_TYPE_INDEXED ? 255 : (1 << ihdr.bit_depth) - 1;
  info.channels = type == SPNG_COLOR_TYPE_GRAYSCALE         ? 1
                  : type == SPNG_COLOR_TYPE_GRAYSCALE_ALPHA ? 2
                  : type == SPNG_COLOR_TYPE_TRUECOLOR_ALPHA ? 4
                                                            : 3;
  return OkStatus();
}

// Whether the image has alpha: a channel, or a tRNS chunk among those before
// the image data (which this reads).
Status ReadAlpha(spng_ctx* ctx, ImageInfo& info) {
  info.alpha = info.channels == 2 || info.channels == 4;
  if (info.alpha) return OkStatus();
  spng_trns trns;
  const int e = spng_get_trns(ctx, &trns);
  if (e == 0) {
    info.alpha = true;
  } else if (e != SPNG_ECHUNKAVAIL) {
    return Failure(e);
  }
  return OkStatus();
}

// The orientation of an eXIf chunk among those read so far (before the
// image data, or after it once the decoder has read to the end).
void ReadOrientation(const ExifWatch& watch, ImageInfo& info) {
  if (!watch.found()) return;
  const ExifOrientation o = ReadExifOrientation(watch.bytes().data(), watch.bytes().size());
  info.orientation = o.value ? o.value : 1;
  info.exifProblem = o.problem;
}

// The text chunks read so far (those before the image data, or after
// spng_decode_chunks all of them), in their order.
Status ReadText(spng_ctx* ctx, ImageInfo& info) {
  std::uint32_t count = 0;
  int e = spng_get_text(ctx, nullptr, &count);
  if (e == SPNG_ECHUNKAVAIL) return OkStatus();
  if (e) return Failure(e);
  std::vector<spng_text> chunks(count);
  if ((e = spng_get_text(ctx, chunks.data(), &count))) return Failure(e);
  info.text.clear();
  for (const spng_text& chunk : chunks) {
    // tEXt and zTXt hold Latin-1, iTXt UTF-8.
    info.text.push_back({Latin1ToUtf8(chunk.keyword, std::strlen(chunk.keyword)),
                         chunk.type == SPNG_ITXT ? std::string(chunk.text, chunk.length)
                                                 : Latin1ToUtf8(chunk.text, chunk.length)});
  }
  return OkStatus();
}

// How rows are decoded and turned into 8-bit gray or RGB.
struct RowFormat {
  int spngFormat;
  int channels;  // of the decoded row
  bool wide;     // 16-bit samples (host order), scaled by the depth rule
  bool alpha = false;  // channel 3 is alpha, tRNS applied, and is kept
};

// With `alpha`, RGBA with the transparency of tRNS too, its alpha kept.
RowFormat ChooseFormat(const spng_ihdr& ihdr, bool colour, bool alpha = false) {
  if (alpha) return {ihdr.bit_depth == 16 ? SPNG_FMT_RGBA16 : SPNG_FMT_RGBA8, 4,
                     ihdr.bit_depth == 16, true};
  if (ihdr.bit_depth == 16) return {SPNG_FMT_RGBA16, 4, true};
  if (colour) return {SPNG_FMT_RGB8, 3, false};
  if (ihdr.color_type == SPNG_COLOR_TYPE_GRAYSCALE) return {SPNG_FMT_G8, 1, false};
  return {SPNG_FMT_RGBA8, 4, false};  // gray and alpha: gray repeated in R, G, B
}

template <typename Scale, typename Out>
void ConvertRow(const std::uint8_t* in, const RowFormat& format, bool colour, int width,
                const Scale& wideScale, Out* out, Out* alpha) {
  const int n = format.channels;
  const int outChannels = colour ? 3 : 1;
  if (alpha) {
    for (int x = 0; x < width; ++x) {
      const std::size_t i = static_cast<std::size_t>(x) * n + 3;
      if (format.wide) {
        std::uint16_t v;
        std::memcpy(&v, in + 2 * i, 2);
        alpha[x] = wideScale(v);
      } else {
        alpha[x] = in[i];
      }
    }
  }
  if (!format.wide && n == outChannels) {
    std::memcpy(out, in, static_cast<std::size_t>(width) * n);
    return;
  }
  for (int x = 0; x < width; ++x) {
    for (int c = 0; c < outChannels; ++c) {
      const std::size_t i = static_cast<std::size_t>(x) * n + c;
      if (format.wide) {
        std::uint16_t v;
        std::memcpy(&v, in + 2 * i, 2);
        out[x * outChannels + c] = wideScale(v);
      } else {
        out[x * outChannels + c] = in[i];
      }
    }
  }
}

// Adam7: the first column and the step of each pass's pixels.
constexpr std::size_t kPassFirstColumn[7] = {0, 4, 0, 2, 0, 1, 0};
constexpr std::size_t kPassColumnStep[7] = {8, 8, 4, 4, 2, 2, 1};

// Pixels first, first + step, ... (`count` of them, `bytes` each) of a row
// next to one another in `out`.
void Gather(const std::uint8_t* row, std::size_t first, std::size_t step, std::size_t count,
            std::size_t bytes, std::uint8_t* out) {
  const auto copy = [&](auto size) {
    const std::uint8_t* in = row + first * bytes;
    for (std::size_t i = 0; i < count; ++i, in += step * bytes, out += size) {
      std::memcpy(out, in, size);
    }
  };
  switch (bytes) {
    case 3:
      return copy(std::integral_constant<std::size_t, 3>());
    case 8:
      return copy(std::integral_constant<std::size_t, 8>());
    default:
      return copy(bytes);
  }
}

// An interlaced colour image loaded as gray: a pixel is final once its pass
// has decoded it, so each pass's pixels of a row are gathered, converted and
// put in their places in the gray row at once, and only gray rows are held
// between passes (not the colour ones, 3 or 8 bytes a pixel).
template <typename Scale, typename Sample>
Status DecodeInterlacedToGray(spng_ctx* ctx, const spng_ihdr& ihdr, const RowFormat& format,
                              std::size_t rowBytes, DecodedRowsOf<Sample>& rows) {
  const std::size_t width = ihdr.width;
  const std::size_t pixelBytes = rowBytes / width;
  const Scale wideScale(65535);
  std::vector<std::uint8_t> decoded, gathered;
  std::vector<Sample> colour, gray;
  try {
    decoded.resize(rowBytes);
    gathered.resize(rowBytes);
    colour.resize(3 * width);
    gray.resize(width);
  } catch (const std::bad_alloc&) {
    return OutOfMemory("the PNG image");
  }
  // Allocated as the passes first reach them.
  std::vector<std::unique_ptr<Sample[]>> grayRows;
  int e = 0;
  do {
    spng_row_info info;
    // After the last row of some images (those one row high among them)
    // the decoder has reached the end only when asked for the next row.
    if ((e = spng_get_row_info(ctx, &info)) == SPNG_EOI) break;
    if (e != 0) return Failure(e);
    if (info.pass < 0 || info.pass > 6) return Rejected("PNG is broken: rows missing");
    if (info.row_num >= grayRows.size()) grayRows.resize(info.row_num + 1);
    auto& row = grayRows[info.row_num];
    if (!row) {
      row.reset(new (std::nothrow) Sample[width]());
      if (!row) return OutOfMemory("the PNG image");
    }
    e = spng_decode_row(ctx, decoded.data(), rowBytes);
    if (e != 0 && e != SPNG_EOI) return Failure(e);
    const std::size_t first = kPassFirstColumn[info.pass], step = kPassColumnStep[info.pass];
    const std::size_t count = (width + step - 1 - first) / step;  // first < step
    // The last pass fills whole rows: converted where they decoded.
    const std::uint8_t* pixels = decoded.data();
    if (step > 1) {
      Gather(decoded.data(), first, step, count, pixelBytes, gathered.data());
      pixels = gathered.data();
    }
    const Sample* rgb = nullptr;
    if constexpr (std::is_same<Sample, std::uint8_t>::value) {
      if (!format.wide && format.channels == 3) rgb = pixels;
    }
    if (!rgb) {
      ConvertRow(pixels, format, true, static_cast<int>(count), wideScale, colour.data(),
                 static_cast<Sample*>(nullptr));
      rgb = colour.data();
    }
    if (step == 1) {
      rows.ConvertPixels(rgb, row.get(), count);
    } else {
      rows.ConvertPixels(rgb, gray.data(), count);
      for (std::size_t i = 0; i < count; ++i) row[first + i * step] = gray[i];
    }
  } while (e == 0);
  if (grayRows.size() != ihdr.height) return Rejected("PNG is broken: rows missing");
  for (const auto& row : grayRows) {
    if (!row) return Rejected("PNG is broken: rows missing");
  }
  for (auto& row : grayRows) {
    if (!rows.Adopt(row.release())) return OutOfMemory("the PNG image");
  }
  return OkStatus();
}

// Rows of 8 bits (GrowingRows, Scale DepthScale) or 16 (GrowingRows16,
// KeepDepth); the alpha channel to `alphaRows` when the format keeps it.
template <typename Scale, typename Rows, typename AlphaRows>
Status DecodeRows(spng_ctx* ctx, const spng_ihdr& ihdr, const RowFormat& format, bool colour,
                  Rows& rows, AlphaRows* alphaRows) {
  std::size_t imageBytes = 0;
  if (int e = spng_decoded_image_size(ctx, format.spngFormat, &imageBytes)) return Failure(e);
  const int flags = SPNG_DECODE_PROGRESSIVE | (format.alpha ? SPNG_DECODE_TRNS : 0);
  if (int e = spng_decode_image(ctx, nullptr, 0, format.spngFormat, flags)) return Failure(e);
  auto addAlpha = [alphaRows]() -> decltype(alphaRows->Add()) {
    return alphaRows ? alphaRows->Add() : nullptr;
  };
  const std::size_t rowBytes = imageBytes / ihdr.height;
  const int width = static_cast<int>(ihdr.width);
  const Scale wideScale(65535);

  if (ihdr.interlace_method == SPNG_INTERLACE_NONE) {
    // Rows already in the output's layout are decoded in place.
    const bool direct = !format.wide && format.channels == (colour ? 3 : 1);
    std::vector<std::uint8_t> decoded(direct ? 0 : rowBytes);
    int e = 0;
    do {
      auto* out = rows.Add();
      auto* alpha = addAlpha();
      if (!out || (alphaRows && !alpha)) return OutOfMemory("the PNG image");
      e = spng_decode_row(ctx, direct ? static_cast<void*>(out) : decoded.data(), rowBytes);
      if (e != 0 && e != SPNG_EOI) return Failure(e);
      if (!direct) ConvertRow(decoded.data(), format, colour, width, wideScale, out, alpha);
      if (!rows.Settle()) return OutOfMemory("the PNG image");
    } while (e == 0 && rows.count() < static_cast<int>(ihdr.height));
    if (e != SPNG_EOI) return Rejected("PNG is broken: rows missing");
    return OkStatus();
  }

  if (rows.graying() && !alphaRows) {
    return DecodeInterlacedToGray<Scale>(ctx, ihdr, format, rowBytes, rows);
  }
  // Interlaced: every pass adds pixels to rows seen before, so decoded rows
  // are kept until the last pass, allocated as the passes first reach them.
  std::vector<std::unique_ptr<std::uint8_t[]>> decoded;
  int e = 0;
  do {
    spng_row_info info;
    // After the last row of some images (those one row high among them)
    // the decoder has reached the end only when asked for the next row.
    if ((e = spng_get_row_info(ctx, &info)) == SPNG_EOI) break;
    if (e != 0) return Failure(e);
    if (info.row_num >= decoded.size()) decoded.resize(info.row_num + 1);
    auto& row = decoded[info.row_num];
    if (!row) {
      row.reset(new (std::nothrow) std::uint8_t[rowBytes]());
      if (!row) return OutOfMemory("the PNG image");
    }
    e = spng_decode_row(ctx, row.get(), rowBytes);
    if (e != 0 && e != SPNG_EOI) return Failure(e);
  } while (e == 0);
  if (decoded.size() != ihdr.height) return Rejected("PNG is broken: rows missing");
  for (auto& row : decoded) {
    if (!row) return Rejected("PNG is broken: rows missing");
    auto* out = rows.Add();
    auto* alpha = addAlpha();
    if (!out || (alphaRows && !alpha)) return OutOfMemory("the PNG image");
    ConvertRow(row.get(), format, colour, width, wideScale, out, alpha);
    row.reset();
    if (!rows.Settle()) return OutOfMemory("the PNG image");
  }
  return OkStatus();
}

// The image's rows, and its alpha when asked, to `image`; then the chunks
// after the image data, to the end chunk: a file cut short or with a
// broken checksum there is rejected like one broken earlier.
template <typename Scale, typename Sample>
Status LoadRows(spng_ctx* ctx, const ExifWatch& watch, const spng_ihdr& ihdr, const ImageInfo& info,
                bool colour, const DecodeOptions& options, bool withAlpha, LoadedImage& image) {
  const std::size_t width = ihdr.width;
  ImageInfo before = info;  // the orientation of an eXIf ahead of the image data
  ReadOrientation(watch, before);
  DecodedRowsOf<Sample> rows(before, colour, options);
  GrowingRowsOf<Sample> alphaRows(width);
  const RowFormat format = ChooseFormat(ihdr, colour, withAlpha);
  if (Status s = DecodeRows<Scale>(ctx, ihdr, format, colour, rows, withAlpha ? &alphaRows : nullptr);
      !s) {
    return s;
  }
  if (int e = spng_decode_chunks(ctx)) return Failure(e);
  ImageInfo withText = info;
  if (Status s = ReadText(ctx, withText); !s) return s;
  ReadOrientation(watch, withText);
  if (withAlpha) {
    if (Status s = TakeAlphaRows(alphaRows, withText, "the PNG image", image); !s) return s;
  }
  return TakeDecodedRows(rows, withText, "the PNG image", image);
}

}  // namespace

Status ReadPngInfo(std::FILE* stream, ImageInfo& info) {
  Context ctx;
  spng_ihdr ihdr;
  ImageInfo read;
  PngInput input{stream, {}};
  if (Status s = Open(input, ctx, ihdr, read); !s) return s;
  if (Status s = ReadAlpha(ctx.get(), read); !s) return s;
  ReadOrientation(input.exif, read);
  if (Status s = ReadText(ctx.get(), read); !s) return s;
  info = read;
  return OkStatus();
}

Status LoadPng(std::FILE* stream, LoadedImage& image, const DecodeOptions& options) {
  Context ctx;
  spng_ihdr ihdr;
  ImageInfo info;
  PngInput input{stream, {}};
  if (Status s = Open(input, ctx, ihdr, info); !s) return s;
  if (std::string over = SizeOverLimit(info.width, info.height); !over.empty()) {
    return Rejected(over);
  }
  if (info.width > kMaxRowWidth) {
    return Rejected("PNG rows of " + std::to_string(info.width) + " pixels are over the limit of " +
                    std::to_string(kMaxRowWidth));
  }
  if (Status s = ReadAlpha(ctx.get(), info); !s) return s;
  const bool colour = ihdr.color_type != SPNG_COLOR_TYPE_GRAYSCALE &&
                      ihdr.color_type != SPNG_COLOR_TYPE_GRAYSCALE_ALPHA;
  const bool withAlpha = options.keepAlpha && info.alpha;
  if (options.keepDepth && ihdr.bit_depth == 16) {
    return LoadRows<KeepDepth, std::uint16_t>(ctx.get(), input.exif, ihdr, info, colour, options, withAlpha,
                                              image);
  }
  return LoadRows<DepthScale, unsigned char>(ctx.get(), input.exif, ihdr, info, colour, options, withAlpha,
                                             image);
}

namespace {

// The rows of a PNG in order, for frames read band by band: each pass opens
// the file anew and decodes progressively, one row held at a time.
class PngRows : public RowDecoder {
 public:
  PngRows(std::string path, const GrayWeights& weights)
      : path_(std::move(path)), weights_(weights) {}
  ~PngRows() override { Close(); }

  Status Restart() override {
    Close();
    stream_ = std::fopen(path_.c_str(), "rb");
    if (!stream_) return SystemError(errno);
    ImageInfo info;
    input_ = PngInput{stream_, {}};
    if (Status s = Open(input_, ctx_, ihdr_, info); !s) return s;
    colour_ = ihdr_.color_type != SPNG_COLOR_TYPE_GRAYSCALE &&
              ihdr_.color_type != SPNG_COLOR_TYPE_GRAYSCALE_ALPHA;
    format_ = ChooseFormat(ihdr_, colour_);
    std::size_t imageBytes = 0;
    if (int e = spng_decoded_image_size(ctx_.get(), format_.spngFormat, &imageBytes)) {
      return Failure(e);
    }
    if (int e = spng_decode_image(ctx_.get(), nullptr, 0, format_.spngFormat,
                                  SPNG_DECODE_PROGRESSIVE)) {
      return Failure(e);
    }
    rowBytes_ = imageBytes / ihdr_.height;
    try {
      decoded_.resize(rowBytes_);
      colourRow_.resize(colour_ ? 3 * static_cast<std::size_t>(ihdr_.width) : 0);
      colourRow16_.resize(colour_ ? 3 * static_cast<std::size_t>(ihdr_.width) : 0);
    } catch (const std::bad_alloc&) {
      return OutOfMemory("a PNG row");
    }
    ended_ = false;
    return OkStatus();
  }

  Status NextRow(unsigned char* bytes, std::uint16_t* words) override {
    if (ended_) return Rejected("PNG is broken: rows missing");
    const int e = spng_decode_row(ctx_.get(), decoded_.data(), rowBytes_);
    if (e != 0 && e != SPNG_EOI) return Failure(e);
    ended_ = e == SPNG_EOI;
    const int width = static_cast<int>(ihdr_.width);
    if (words) {
      const KeepDepth scale(65535);
      std::uint16_t* out = colour_ ? colourRow16_.data() : words;
      ConvertRow(decoded_.data(), format_, colour_, width, scale, out, static_cast<std::uint16_t*>(nullptr));
      if (colour_) ConvertRowToGray(colourRow16_.data(), words, ihdr_.width, weights_);
    } else {
      static const DepthScale scale(65535);
      unsigned char* out = colour_ ? colourRow_.data() : bytes;
      ConvertRow(decoded_.data(), format_, colour_, width, scale, out, static_cast<unsigned char*>(nullptr));
      if (colour_) ConvertRowToGray(colourRow_.data(), bytes, ihdr_.width, weights_);
    }
    return OkStatus();
  }

  Status Finish() override {
    if (!ended_) return Rejected("PNG is broken: rows missing");
    if (int e = spng_decode_chunks(ctx_.get())) return Failure(e);
    return OkStatus();
  }

 private:
  PngInput input_{nullptr, {}};  // what the decoder reads through
  void Close() {
    ctx_.reset();
    if (stream_) std::fclose(stream_);
    stream_ = nullptr;
  }

  std::string path_;
  GrayWeights weights_;
  std::FILE* stream_ = nullptr;
  Context ctx_;
  spng_ihdr ihdr_{};
  bool colour_ = false;
  RowFormat format_{};
  std::size_t rowBytes_ = 0;
  std::vector<std::uint8_t> decoded_;
  std::vector<unsigned char> colourRow_;
  std::vector<std::uint16_t> colourRow16_;
  bool ended_ = false;
};

}  // namespace

std::unique_ptr<RowDecoder> PngRowDecoder(const char* path, bool keepDepth,
                                          const GrayWeights& weights, ImageInfo& info,
                                          bool& deep, Status& status) {
  if (info.inPasses) {
    status = Rejected("PNG (interlaced) is not read in bands: its rows come in passes");
    return nullptr;
  }
  if (info.width > kMaxRowWidth) {
    status = Rejected("PNG rows of " + std::to_string(info.width) +
                      " pixels are over the limit of " + std::to_string(kMaxRowWidth));
    return nullptr;
  }
  auto rows = std::make_unique<PngRows>(path, weights);
  status = rows->Restart();
  if (!status) return nullptr;
  deep = keepDepth && info.bitDepth == 16;
  return rows;
}

}  // namespace grayedge
