// TIFF through libtiff: the first image of the file, strips or tiles, in
// rows that are allocated as they decode.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "image/growing_rows.h"
#include "loader/depth_scale.h"
#include "loader/exif_orientation.h"
#include "loader/format_loaders.h"
#include "loader/image_text.h"
#include "loader/tiff_io.h"

namespace grayedge {

namespace {

// How the stored samples become 8-bit gray or RGB.
enum class Kind { kGray, kInverted, kPalette, kRgb };

struct Layout {
  std::uint32_t width = 0, height = 0;
  std::uint16_t bits = 0, samples = 0, planar = PLANARCONFIG_CONTIG, photometric = 0;
  bool tiled = false;
  std::uint32_t tileWidth = 0, tileLength = 0;
  Kind kind = Kind::kGray;
  bool colour = false;
  int alphaSample = -1;  // which sample of a pixel is alpha (an extra one), -1 for none
};

// Data that decodes with a warning or an error is refused, as a JPEG file
// that warns is.
Status DamagedData(const TiffMessages& messages) {
  return Rejected("TIFF is broken: " + messages.dataMessage);
}

Status Broken(const TiffMessages& messages, const char* otherwise) {
  if (!messages.dataMessage.empty()) return DamagedData(messages);
  if (messages.error.empty()) return Rejected(std::string("TIFF is broken: ") + otherwise);
  return Rejected("TIFF is broken: " + messages.error);
}

// True when the header, or the first directory it points to, would lie past
// the end of the bytes: a file cut short, since writers put the directory
// after the image data.
bool EndsEarly(const TiffBytes& bytes) {
  const unsigned char* d = bytes.data();
  const std::uint64_t size = bytes.size();
  if (size < 8) return true;
  const bool little = d[0] == 'I';
  auto number = [&](std::uint64_t at, int width) {
    std::uint64_t v = 0;
    for (int i = 0; i < width; ++i) {
      v |= std::uint64_t(d[at + (little ? i : width - 1 - i)]) << (8 * i);
    }
    return v;
  };
  const bool big = number(2, 2) == 43;  // BigTIFF: 8-byte offsets at byte 8
  if (big && size < 16) return true;
  const std::uint64_t directory = big ? number(8, 8) : number(4, 4);
  return directory >= size || size - directory < (big ? 8u : 2u);
}

// True when a strip or tile lies, wholly or in part, past the end of the
// `size` bytes: the file was cut short.
bool BlocksPastEnd(TIFF* t, std::uint64_t size) {
  const std::uint32_t blocks = TIFFIsTiled(t) ? TIFFNumberOfTiles(t) : TIFFNumberOfStrips(t);
  for (std::uint32_t i = 0; i < blocks; ++i) {
    const std::uint64_t offset = TIFFGetStrileOffset(t, i);
    const std::uint64_t count = TIFFGetStrileByteCount(t, i);
    if (offset > size || count > size - offset) return true;
  }
  return false;
}

// The Software and ImageDescription tags, as text entries. ASCII tags may
// hold any bytes: those that are not UTF-8 are taken as Latin-1.
void ReadText(TIFF* t, ImageInfo& info) {
  const std::pair<ttag_t, const char*> tags[] = {{TIFFTAG_SOFTWARE, kSoftwareKey},
                                                 {TIFFTAG_IMAGEDESCRIPTION, kDescriptionKey}};
  for (const auto& [tag, key] : tags) {
    const char* value = nullptr;
    if (TIFFGetField(t, tag, &value) && value) {
      info.text.push_back({key, Utf8Text(value, std::strlen(value))});
    }
  }
}

// Rows a strip (at least 1, at most the image's), and whether a strip is
// small enough to decode whole: a larger one is read row by row, so that no
// claim of the header costs memory before its data has decoded.
std::uint32_t RowsPerStrip(TIFF* t, std::uint32_t height) {
  std::uint32_t rows = 0;
  TIFFGetFieldDefaulted(t, TIFFTAG_ROWSPERSTRIP, &rows);
  return std::max<std::uint32_t>(1, std::min(rows, height));
}

bool StripsDecodeWhole(TIFF* t, std::uint32_t height) {
  const tmsize_t scanline = TIFFScanlineSize(t);
  return scanline > 0 && static_cast<std::uint64_t>(scanline) * RowsPerStrip(t, height) <=
                             static_cast<std::uint64_t>(kMaxTiffStripBuffer);
}

// Opens the file's first image and reads what its header says.
Status OpenTiff(TiffBytes& bytes, TiffMessages& messages, std::unique_ptr<TIFF, TiffCloser>& tiff,
                ImageInfo& info, Layout& layout) {
  tiff.reset(bytes.Open("r", messages, kMaxTiffAllocation));
  if (!tiff) {
    if (EndsEarly(bytes)) return Rejected("TIFF data ends early");
    return Broken(messages, "its header cannot be read");
  }
  TIFF* t = tiff.get();
  Layout l;
  std::uint16_t sampleFormat = SAMPLEFORMAT_UINT;
  if (!TIFFGetField(t, TIFFTAG_IMAGEWIDTH, &l.width) ||
      !TIFFGetField(t, TIFFTAG_IMAGELENGTH, &l.height)) {
    return Broken(messages, "it has no image size");
  }
  TIFFGetFieldDefaulted(t, TIFFTAG_BITSPERSAMPLE, &l.bits);
  TIFFGetFieldDefaulted(t, TIFFTAG_SAMPLESPERPIXEL, &l.samples);
  TIFFGetFieldDefaulted(t, TIFFTAG_PLANARCONFIG, &l.planar);
  TIFFGetFieldDefaulted(t, TIFFTAG_SAMPLEFORMAT, &sampleFormat);
  if (!TIFFGetField(t, TIFFTAG_PHOTOMETRIC, &l.photometric)) {
    l.photometric = l.samples >= 3 ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISBLACK;
  }
  std::uint16_t extraCount = 0;
  std::uint16_t* extraTypes = nullptr;
  TIFFGetFieldDefaulted(t, TIFFTAG_EXTRASAMPLES, &extraCount, &extraTypes);
  std::uint16_t compression = COMPRESSION_NONE;
  TIFFGetFieldDefaulted(t, TIFFTAG_COMPRESSION, &compression);
  bool ycbcr = false;

  info = ImageInfo();
  info.format = ImageFormat::kTiff;
  info.width = static_cast<int>(std::min<std::uint32_t>(l.width, 0x7FFFFFFF));
  info.height = static_cast<int>(std::min<std::uint32_t>(l.height, 0x7FFFFFFF));
  info.bitDepth = l.bits;
  info.channels = l.samples;
  info.maxVal = l.bits >= 1 && l.bits <= 16 ? (1 << l.bits) - 1 : 0;
  if (std::uint16_t orientation = 0; TIFFGetField(t, TIFFTAG_ORIENTATION, &orientation)) {
    const ExifOrientation o = CheckOrientation(orientation);
    if (o.value) info.orientation = o.value;
    info.exifProblem = o.problem;
  } else if (messages.error.find("\"Orientation\"") != std::string::npos) {
    // libtiff drops a value outside 1 .. 8 and says so; the image reads on.
    info.exifProblem = "its Orientation tag is not one of 1 to 8";
    messages.error.clear();
  }
  for (std::uint16_t i = 0; i < extraCount; ++i) {
    if (extraTypes[i] == EXTRASAMPLE_ASSOCALPHA || extraTypes[i] == EXTRASAMPLE_UNASSALPHA) {
      info.alpha = true;
      // The extra samples follow the colour ones.
      if (l.alphaSample < 0) l.alphaSample = l.samples - extraCount + i;
    }
  }

  switch (l.photometric) {
    case PHOTOMETRIC_MINISBLACK:
      l.kind = Kind::kGray;
      break;
    case PHOTOMETRIC_MINISWHITE:
      l.kind = Kind::kInverted;
      break;
    case PHOTOMETRIC_PALETTE:
      l.kind = Kind::kPalette;
      l.colour = true;
      info.channels = 3;
      info.maxVal = 255;
      break;
    case PHOTOMETRIC_RGB:
      l.kind = Kind::kRgb;
      l.colour = true;
      break;
    case PHOTOMETRIC_YCBCR:
      if (compression != COMPRESSION_JPEG) {
        return Rejected("TIFF in YCbCr without JPEG compression is not read");
      }
      // libjpeg turns the samples into RGB as they decode.
      TIFFSetField(t, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);
      l.kind = Kind::kRgb;
      l.colour = true;
      l.planar = PLANARCONFIG_CONTIG;
      ycbcr = true;
      break;
    case PHOTOMETRIC_SEPARATED:
      return Rejected("TIFF in CMYK or other inks is not read");
    default:
      return Rejected("TIFF colour space " + std::to_string(l.photometric) + " is not read");
  }
  if (sampleFormat != SAMPLEFORMAT_UINT && sampleFormat != SAMPLEFORMAT_VOID) {
    return Rejected(sampleFormat == SAMPLEFORMAT_IEEEFP ? "TIFF of floating-point samples is not read"
                                                        : "TIFF of signed samples is not read");
  }
  const bool paletteBits = l.kind == Kind::kPalette && l.bits <= 8 && 8 % l.bits == 0;
  const bool grayBits = l.kind != Kind::kPalette && l.kind != Kind::kRgb &&
                        (l.bits == 16 || (l.bits <= 8 && 8 % l.bits == 0));
  const bool rgbBits = l.kind == Kind::kRgb && (l.bits == 8 || l.bits == 16);
  if (!paletteBits && !grayBits && !rgbBits) {
    return Rejected("TIFF of " + std::to_string(l.bits) + "-bit samples is not read");
  }
  const int needed = l.kind == Kind::kRgb ? 3 : 1;
  if (l.samples < needed) {
    return Rejected("TIFF has " + std::to_string(l.samples) + " samples a pixel, too few for its colour space");
  }
  // A palette's alpha, or one that overlaps the colour samples, is not one
  // this loader can keep.
  // (JPEG-coded YCbCr rows come out as RGB, without their extra samples.)
  if (l.kind == Kind::kPalette || ycbcr || l.alphaSample < needed) l.alphaSample = -1;
  l.tiled = TIFFIsTiled(t) != 0;
  if (l.tiled) {
    TIFFGetField(t, TIFFTAG_TILEWIDTH, &l.tileWidth);
    TIFFGetField(t, TIFFTAG_TILELENGTH, &l.tileLength);
    if (l.tileWidth == 0 || l.tileLength == 0) return Broken(messages, "tiles without a size");
  }
  // Separate colour planes come in passes over the whole image only where
  // their strips are read row by row (DecodeStrips); tiles and whole strips
  // complete their rows a tile row or a strip at a time.
  info.inPasses = l.kind == Kind::kRgb && l.planar == PLANARCONFIG_SEPARATE && !l.tiled &&
                  !StripsDecodeWhole(t, l.height);
  ReadText(t, info);
  layout = l;
  return OkStatus();
}

// 8-bit results for every stored value: the depth rule, inverted for
// MINISWHITE; for a palette, three bytes an index.
std::vector<std::uint8_t> ValueTable(TIFF* t, const Layout& l, Status& status) {
  const std::size_t values = std::size_t(1) << l.bits;
  std::vector<std::uint8_t> table;
  if (l.kind == Kind::kPalette) {
    std::uint16_t *red = nullptr, *green = nullptr, *blue = nullptr;
    if (!TIFFGetField(t, TIFFTAG_COLORMAP, &red, &green, &blue)) {
      status = Rejected("TIFF palette image has no colour map");
      return table;
    }
    // Some writers store 8-bit entries in the 16-bit map; libtiff's own
    // reader and ImageMagick take a map with no entry above 255 as such.
    bool eightBit = true;
    for (std::size_t i = 0; i < values; ++i) {
      if (red[i] > 255 || green[i] > 255 || blue[i] > 255) eightBit = false;
    }
    const DepthScale wide(65535);
    table.resize(values * 3);
    for (std::size_t i = 0; i < values; ++i) {
      const std::uint16_t rgb[3] = {red[i], green[i], blue[i]};
      for (int c = 0; c < 3; ++c) {
        table[3 * i + c] = eightBit ? static_cast<std::uint8_t>(rgb[c]) : wide(rgb[c]);
      }
    }
    return table;
  }
  const DepthScale scale(static_cast<int>(values - 1));
  table.resize(values);
  for (std::size_t v = 0; v < values; ++v) {
    const std::uint8_t s = scale(static_cast<unsigned>(v));
    table[v] = l.kind == Kind::kInverted ? static_cast<std::uint8_t>(255 - s) : s;
  }
  return table;
}

// Stored value number `index` of a row of `bits`-bit samples (rows start
// on a byte; sub-byte samples are packed from the high bit down).
inline unsigned SampleAt(const std::uint8_t* row, std::size_t index, int bits) {
  if (bits == 8) return row[index];
  if (bits == 16) {
    std::uint16_t v;
    std::memcpy(&v, row + 2 * index, 2);
    return v;
  }
  const std::size_t bit = index * static_cast<std::size_t>(bits);
  return (row[bit >> 3] >> (8 - bits - (bit & 7))) & ((1u << bits) - 1);
}

// Turns `count` pixels of stored samples (`stride` samples a pixel, from
// pixel `firstPixel`) into output channel `channel` of `out`, or
// all output channels when `channel` is -1.
void ConvertSamples(const std::uint8_t* in, std::size_t firstPixel, std::size_t count,
                    int stride, int bits, const Layout& l, const std::vector<std::uint8_t>& table,
                    int channel, std::uint8_t* out) {
  const int outChannels = l.colour ? 3 : 1;
  if (bits == 8 && l.kind == Kind::kRgb && stride == 3 && channel < 0) {
    std::memcpy(out, in + firstPixel * 3, count * 3);
    return;
  }
  if (bits == 8 && l.kind == Kind::kGray && stride == 1) {
    std::memcpy(out, in + firstPixel, count);
    return;
  }
  for (std::size_t x = 0; x < count; ++x) {
    const std::size_t pixel = (firstPixel + x) * static_cast<std::size_t>(stride);
    std::uint8_t* o = out + x * outChannels;
    if (l.kind == Kind::kPalette) {
      const unsigned v = SampleAt(in, pixel, bits);
      std::memcpy(o, &table[3 * v], 3);
    } else if (l.kind == Kind::kRgb) {
      if (channel >= 0) {
        o[channel] = table[SampleAt(in, pixel, bits)];
      } else {
        for (int c = 0; c < 3; ++c) o[c] = table[SampleAt(in, pixel + c, bits)];
      }
    } else {
      o[0] = table[SampleAt(in, pixel, bits)];
    }
  }
}

// 16-bit samples as they are (MINISWHITE inverted), for a load that keeps
// the file's depth.
void CopyWideSamples(const std::uint8_t* in, std::size_t count, int stride, const Layout& l,
                     int channel, std::uint16_t* out) {
  const int outChannels = l.colour ? 3 : 1;
  for (std::size_t x = 0; x < count; ++x) {
    const std::size_t pixel = x * static_cast<std::size_t>(stride);
    for (int c = 0; c < outChannels; ++c) {
      if (channel >= 0 && c != channel) continue;
      std::uint16_t v;
      std::memcpy(&v, in + 2 * (pixel + (channel >= 0 ? 0 : c)), 2);
      out[x * outChannels + c] = l.kind == Kind::kInverted ? static_cast<std::uint16_t>(65535 - v) : v;
    }
  }
}

// Rows that are complete: converted to gray when the load wants gray.
template <typename Sample>
bool Settle(DecodedRowsOf<Sample>& rows) {
  return rows.Settle();
}
template <typename Sample>
bool Settle(GrowingRowsOf<Sample>&) {
  return true;
}

// The planes that the strips or tiles are read from. `firstPlane`: the plane
// the first output channel comes from, when the planes are separate (their
// rows are complete only once the last plane is in); `stride`: the stored
// samples from one pixel to the next.
struct Planes {
  int count;
  int first;
  int stride;
};

Planes PlanesOf(const Layout& l, int firstPlane) {
  if (l.planar != PLANARCONFIG_SEPARATE) return {1, 0, l.samples};
  return {l.kind == Kind::kRgb ? 3 : 1, firstPlane, 1};
}

// Decodes the strips into `rows`; convert(in, count, stride, channel, out)
// turns `count` stored pixels into output samples.
template <typename Rows, typename Convert>
Status DecodeStrips(TIFF* t, const Layout& l, const Convert& convert, TiffMessages& messages,
                    Rows& rows, int firstPlane = 0) {
  // Named, not bound: the decoding lambda below captures them.
  const Planes layout = PlanesOf(l, firstPlane);
  const int planes = layout.count, first = layout.first, stride = layout.stride;
  const tmsize_t scanline = TIFFScanlineSize(t);
  if (scanline <= 0) return Broken(messages, "rows of no size");
  // Even row by row, one row is held whole before its data decodes: as with
  // tiles, a header claiming more (many samples a pixel) is refused.
  if (static_cast<std::uint64_t>(scanline) > kMaxTiffStripBuffer) {
    return Rejected("TIFF rows of " + std::to_string(scanline) + " bytes are over the limit of " +
                    std::to_string(kMaxTiffStripBuffer) + " bytes a row");
  }
  const std::uint32_t rowsPerStrip = RowsPerStrip(t, l.height);
  // Small strips decode whole (the predictor and the codec run over one
  // block); a larger one row by row.
  const bool wholeStrips = StripsDecodeWhole(t, l.height);
  const std::uint64_t stripBytes = static_cast<std::uint64_t>(scanline) * rowsPerStrip;
  // Not cleared: the decoder fills what is read from it.
  const std::size_t bufferBytes = wholeStrips ? stripBytes : static_cast<std::size_t>(scanline);
  std::unique_ptr<std::uint8_t[]> buffer(new (std::nothrow) std::uint8_t[bufferBytes]);
  if (!buffer) return OutOfMemory("the TIFF image");
  // The rows from y on of one plane, `count` of them (a strip's, or one).
  const auto decode = [&](int plane, std::uint32_t y, std::uint32_t& count) -> Status {
    const int channel = planes > 1 ? plane : -1;
    const auto stored = static_cast<std::uint16_t>(first + plane);
    count = 1;
    if (wholeStrips) {
      const tstrip_t strip = TIFFComputeStrip(t, y, stored);
      count = std::min(rowsPerStrip - y % rowsPerStrip, l.height - y);
      // A strip that decodes short leaves rows unfilled: refused too.
      const tmsize_t wanted = static_cast<tmsize_t>(count) * scanline;
      if (TIFFReadEncodedStrip(t, strip, buffer.get(), wanted) != wanted) {
        return Broken(messages, "a strip cannot be decoded");
      }
    } else if (TIFFReadScanline(t, buffer.get(), y, stored) < 0) {
      return Broken(messages, "a row cannot be decoded");
    }
    if (!messages.dataMessage.empty()) return DamagedData(messages);
    for (std::uint32_t i = 0; i < count; ++i) {
      decltype(rows.Add()) out;
      if (plane == 0) {
        out = rows.Add();
        if (!out) return OutOfMemory("the TIFF image");
      } else {
        out = rows.row(static_cast<int>(y + i));
      }
      convert(buffer.get() + i * static_cast<std::size_t>(scanline), l.width, stride, channel, out);
    }
    TiffBytes::Of(t).Decoded(static_cast<std::uint64_t>(count) * scanline);
    return OkStatus();
  };
  // Separate planes in whole strips: each strip of rows from every plane in
  // turn, so that its rows are complete, and converted, before the next
  // strip's (not the whole image held in colour until the last plane).
  // Strips read row by row go plane after plane: a coded strip decodes
  // only forwards.
  if (planes > 1 && wholeStrips) {
    for (std::uint32_t y = 0, count = 0; y < l.height; y += count) {
      for (int plane = 0; plane < planes; ++plane) {
        if (Status s = decode(plane, y, count); !s) return s;
      }
      if (!Settle(rows)) return OutOfMemory("the TIFF image");
    }
    return OkStatus();
  }
  for (int plane = 0; plane < planes; ++plane) {
    for (std::uint32_t y = 0, count = 0; y < l.height; y += count) {
      if (Status s = decode(plane, y, count); !s) return s;
      if (planes == 1 && !Settle(rows)) return OutOfMemory("the TIFF image");
    }
  }
  return OkStatus();
}

template <typename Rows, typename Convert>
Status DecodeTiles(TIFF* t, const Layout& l, const Convert& convert, TiffMessages& messages,
                   Rows& rows, int firstPlane = 0) {
  const auto [planes, first, stride] = PlanesOf(l, firstPlane);
  const tmsize_t tileBytes = TIFFTileSize(t);
  const tmsize_t tileRow = TIFFTileRowSize(t);
  if (tileBytes <= 0 || tileRow <= 0) return Broken(messages, "tiles of no size");
  if (static_cast<std::uint64_t>(tileBytes) > kMaxTiffStripBuffer ||
      l.tileWidth > static_cast<std::uint32_t>(kMaxRowWidth)) {
    return Rejected("TIFF tiles of " + std::to_string(l.tileWidth) + " x " +
                    std::to_string(l.tileLength) + " are over the limit of " +
                    std::to_string(kMaxTiffStripBuffer) + " bytes a tile");
  }
  std::unique_ptr<std::uint8_t[]> tile(new (std::nothrow)
                                          std::uint8_t[static_cast<std::size_t>(tileBytes)]);
  if (!tile) return OutOfMemory("the TIFF image");
  const int outChannels = l.colour ? 3 : 1;
  for (std::uint32_t top = 0; top < l.height; top += l.tileLength) {
    const std::uint32_t count = std::min(l.tileLength, l.height - top);
    for (int plane = 0; plane < planes; ++plane) {
      if (plane == 0) {
        for (std::uint32_t i = 0; i < count; ++i) {
          if (!rows.Add()) return OutOfMemory("the TIFF image");
        }
      }
      for (std::uint32_t left = 0; left < l.width; left += l.tileWidth) {
        if (TIFFReadTile(t, tile.get(), left, top, 0, static_cast<std::uint16_t>(first + plane)) !=
            tileBytes) {
          return Broken(messages, "a tile cannot be decoded");
        }
        if (!messages.dataMessage.empty()) return DamagedData(messages);
        const std::uint32_t across = std::min(l.tileWidth, l.width - left);
        for (std::uint32_t i = 0; i < count; ++i) {
          auto* out = rows.row(static_cast<int>(top + i)) +
                      static_cast<std::size_t>(left) * outChannels;
          convert(tile.get() + i * static_cast<std::size_t>(tileRow), across, stride,
                  planes > 1 ? plane : -1, out);
        }
      }
    }
    if (!Settle(rows)) return OutOfMemory("the TIFF image");
    TiffBytes::Of(t).Decoded(static_cast<std::uint64_t>(count) * tileRow *
                             ((l.width + l.tileWidth - 1) / l.tileWidth) * planes);
  }
  return OkStatus();
}

// The alpha samples, one a pixel, in a second pass over the strips or
// tiles: 16-bit ones as they are for a load at the file's depth, the
// others by the depth rule (never inverted, whatever the colour space).
// Associated alpha comes with its colours as stored, premultiplied.
template <typename Rows>
Status DecodeAlpha(TIFF* t, const Layout& colourLayout, TiffMessages& messages, Rows& rows) {
  Layout l = colourLayout;
  l.kind = Kind::kGray;
  l.colour = false;
  const bool separate = l.planar == PLANARCONFIG_SEPARATE;
  const int offset = separate ? 0 : l.alphaSample;
  const int plane = separate ? l.alphaSample : 0;
  const DepthScale scale((1 << l.bits) - 1);
  auto take = [&](const std::uint8_t* in, std::size_t count, int stride, int, auto* out) {
    for (std::size_t x = 0; x < count; ++x) {
      const unsigned v = SampleAt(in, x * static_cast<std::size_t>(stride) + offset, l.bits);
      if constexpr (sizeof(*out) == 2) {
        out[x] = static_cast<std::uint16_t>(v);
      } else {
        out[x] = scale(v);
      }
    }
  };
  return l.tiled ? DecodeTiles(t, l, take, messages, rows, plane)
                 : DecodeStrips(t, l, take, messages, rows, plane);
}

}  // namespace

Status ReadTiffInfo(std::FILE* stream, ImageInfo& info) {
  TiffBytes bytes;
  if (Status s = bytes.ReadFrom(stream); !s) return s;
  TiffMessages messages;
  std::unique_ptr<TIFF, TiffCloser> tiff;
  Layout layout;
  ImageInfo read;
  // Samples this loader refuses are refused here too, for the same reason.
  if (Status status = OpenTiff(bytes, messages, tiff, read, layout); !status) return status;
  info = read;
  return OkStatus();
}

namespace {

// The image's rows through `convert` into `rows`, and with keepAlpha its
// alpha beside them, handed to `image`.
template <typename Sample, typename Convert>
Status DecodeInto(TIFF* t, const Layout& l, const ImageInfo& info, const DecodeOptions& options,
                  TiffMessages& messages, const Convert& convert, DecodedRowsOf<Sample>& rows,
                  LoadedImage& image) {
  const Status status = l.tiled ? DecodeTiles(t, l, convert, messages, rows)
                                : DecodeStrips(t, l, convert, messages, rows);
  if (!status) return status;
  if (options.keepAlpha && l.alphaSample >= 0) {
    GrowingRowsOf<Sample> alphaRows(l.width);
    if (Status s = DecodeAlpha(t, l, messages, alphaRows); !s) return s;
    if (Status s = TakeAlphaRows(alphaRows, info, "the TIFF image", image); !s) return s;
  }
  return TakeDecodedRows(rows, info, "the TIFF image", image);
}

Status Decode(TIFF* t, const Layout& l, const ImageInfo& info, const DecodeOptions& options,
              TiffMessages& messages, LoadedImage& image) {
  if (std::string over = SizeOverLimit(l.width, l.height); !over.empty()) return Rejected(over);
  messages.decoding = true;
  if (l.width > static_cast<std::uint32_t>(kMaxRowWidth)) {
    return Rejected("TIFF rows of " + std::to_string(l.width) + " pixels are over the limit of " +
                    std::to_string(kMaxRowWidth));
  }
  if (options.keepDepth && l.bits == 16 && l.kind != Kind::kPalette) {
    // 16-bit gray or RGB at its depth, as a 16-bit PNG loads.
    DecodedRows16 rows(info, l.colour, options);
    auto copy = [&l](const std::uint8_t* in, std::size_t count, int stride, int channel,
                     std::uint16_t* out) { CopyWideSamples(in, count, stride, l, channel, out); };
    return DecodeInto(t, l, info, options, messages, copy, rows, image);
  }
  Status status;
  const std::vector<std::uint8_t> table = ValueTable(t, l, status);
  if (!status) return status;
  auto convert = [&l, &table](const std::uint8_t* in, std::size_t count, int stride, int channel,
                              std::uint8_t* out) {
    ConvertSamples(in, 0, count, stride, l.bits, l, table, channel, out);
  };
  DecodedRows rows(info, l.colour, options);
  return DecodeInto(t, l, info, options, messages, convert, rows, image);
}

Status LoadFrom(TiffBytes& bytes, LoadedImage& image, const DecodeOptions& options) {
  TiffMessages messages;
  std::unique_ptr<TIFF, TiffCloser> tiff;
  Layout l;
  ImageInfo info;
  if (Status s = OpenTiff(bytes, messages, tiff, info, l); !s) return s;
  const Status status = Decode(tiff.get(), l, info, options, messages, image);
  // A block that cannot be decoded because the file stops inside it is a
  // file cut short, as the other formats say it.
  if (!status && status.code == Status::Code::kRejected &&
      status.reason.rfind("TIFF is broken: ", 0) == 0 && BlocksPastEnd(tiff.get(), bytes.size())) {
    return Rejected("TIFF data ends early");
  }
  return status;
}

}  // namespace

Status LoadTiff(std::FILE* stream, LoadedImage& image, const DecodeOptions& options) {
  TiffBytes bytes;
  if (Status s = bytes.ReadFrom(stream); !s) return s;
  return LoadFrom(bytes, image, options);
}

Status LoadTiffBytes(const void* data, std::size_t size, LoadedImage& image,
                     const DecodeOptions& options) {
  TiffBytes bytes;
  bytes.View(data, size);
  return LoadFrom(bytes, image, options);
}

}  // namespace grayedge
