// Every Netpbm form, at any depth, to 8-bit gray or RGB rows, or to 16-bit
// rows as stored. It shares the header reader, the block reads and the
// limits with the members' readers (netpbm/), but not their rules for
// samples: see netpbm/netpbm_reader.h.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <type_traits>
#include <vector>

#include "loader/depth_scale.h"
#include "loader/decoded_rows.h"
#include "loader/format_loaders.h"
#include "image/growing_rows.h"
#include "netpbm/header_reader.h"
#include "netpbm/pam_header.h"
#include "common/stream_blocks.h"

namespace grayedge {

namespace {

// What the header says, and how the raster is laid out.
struct Layout {
  ImageInfo info;
  const char* name = "PGM";
  int depth = 1;        // samples per pixel in the file
  bool pbm = false;     // PBM bits: 1 is black
  bool packed = false;  // P4: eight pixels a byte, rows padded to a byte
  bool colour = false;  // loads as RGB
};

int BitsFor(int maxVal) { return maxVal > 255 ? 16 : 8; }

Status ReadPamLayout(std::FILE* stream, Layout& layout) {
  PamHeader pam;
  const std::string reason = ReadPamHeader(stream, pam);
  if (!reason.empty()) return Rejected(reason);
  ImageInfo& info = layout.info;
  info.format = ImageFormat::kPam;
  info.width = pam.width;
  info.height = pam.height;
  info.maxVal = pam.maxVal;
  info.channels = pam.depth;
  layout.name = "PAM";
  layout.depth = pam.depth;
  if (pam.maxVal < 1 || pam.maxVal > 65535) {
    return Rejected("PAM maximum value " + std::to_string(pam.maxVal) + " is outside 1..65535");
  }
  info.bitDepth = BitsFor(pam.maxVal);

  struct TupleType {
    const char* name;
    int depth;
    bool colour, alpha, bitmap;
  };
  static const TupleType kTypes[] = {
      {"GRAYSCALE", 1, false, false, false},    {"GRAYSCALE_ALPHA", 2, false, true, false},
      {"RGB", 3, true, false, false},           {"RGB_ALPHA", 4, true, true, false},
      {"BLACKANDWHITE", 1, false, false, true}, {"BLACKANDWHITE_ALPHA", 2, false, true, true},
  };
  const TupleType* type = nullptr;
  if (pam.tupleType.empty()) {
    // No tuple type: taken by its depth, as other readers do (the first
    // four types have depths 1 to 4).
    if (pam.depth >= 1 && pam.depth <= 4) type = &kTypes[pam.depth - 1];
  } else {
    for (const TupleType& t : kTypes) {
      if (pam.tupleType == t.name) type = &t;
    }
    if (!type) return Rejected("PAM tuple type " + pam.tupleType.substr(0, 40) + " is not read");
  }
  if (!type || type->depth != pam.depth) {
    return Rejected("PAM depth " + std::to_string(pam.depth) + " does not fit tuple type " +
                    (pam.tupleType.empty() ? std::string("(none)") : pam.tupleType.substr(0, 40)));
  }
  if (type->bitmap && pam.maxVal != 1) {
    return Rejected("PAM BLACKANDWHITE maximum value must be 1");
  }
  layout.colour = type->colour;
  info.alpha = type->alpha;
  return OkStatus();
}

Status ReadLayout(std::FILE* stream, Layout& layout) {
  // P7 is told apart before the header reader, which takes P1 to P6.
  const int p = std::getc(stream);
  const int magic = p == 'P' ? std::getc(stream) : EOF;
  if (magic == '7') {
    if (Status s = ReadPamLayout(stream, layout); !s) return s;
  } else {
    if (p != 'P' || magic < '1' || magic > '6') {
      return Rejected("not a Netpbm file (unknown magic number)");
    }
    // Only one byte can be pushed back: the header reader starts after the 'P'.
    std::ungetc(magic, stream);
    NetpbmHeader header;
    const HeaderError error = ParseNetpbmHeader(stream, NetpbmKind::kEveryForm, header, true);
    const ImageFormat format = (magic == '1' || magic == '4')   ? ImageFormat::kPbm
                               : (magic == '2' || magic == '5') ? ImageFormat::kPgm
                                                                : ImageFormat::kPpm;
    layout.name = FormatName(format);
    if (error == HeaderError::kNotOfKind) {
      return Rejected("not a Netpbm file (unknown magic number)");
    }
    if (error != HeaderError::kNone) return Rejected(HeaderErrorReason(error, layout.name));
    ImageInfo& info = layout.info;
    info.format = format;
    info.plain = header.plain;
    info.width = header.width;
    info.height = header.height;
    info.maxVal = header.maxVal;
    layout.pbm = header.bitmap;
    layout.packed = header.bitmap && !header.plain;
    layout.colour = header.pixmap;
    layout.depth = info.channels = header.pixmap ? 3 : 1;
    if (header.maxVal < 1 || header.maxVal > 65535) {
      return Rejected(std::string(layout.name) + " maximum value " + std::to_string(header.maxVal) +
                      " is outside 1..65535");
    }
    info.bitDepth = header.bitmap ? 1 : BitsFor(header.maxVal);
  }
  const ImageInfo& info = layout.info;
  if (info.width < 0 || info.height < 0) {
    return Rejected(std::string(layout.name) + " size is negative");
  }
  return OkStatus();
}

// Writes one row of output (8-bit through DepthScale, or 16-bit through
// KeepDepth) from `width` pixels of `depth` samples, taken by `sample(i)`;
// the alpha sample, if any, goes to `alpha` when it is given.
template <typename Scale, typename Sample, typename Out>
void ConvertRow(const Layout& layout, const Scale& scale, Sample sample, Out* out, Out* alpha) {
  const int width = layout.info.width;
  const int depth = layout.depth;
  if (alpha) {
    for (int x = 0; x < width; ++x) alpha[x] = scale(sample(std::size_t(x) * depth + depth - 1));
  }
  if (layout.colour) {
    for (int x = 0; x < width; ++x) {
      for (int c = 0; c < 3; ++c) out[3 * x + c] = scale(sample(std::size_t(x) * depth + c));
    }
  } else {
    for (int x = 0; x < width; ++x) out[x] = scale(sample(std::size_t(x) * depth));
  }
}

std::string Short(const Layout& layout) {
  return std::string(layout.name) + " raster ends before all its samples";
}

std::string AboveMax(const Layout& layout, unsigned v) {
  return std::string(layout.name) + " sample " + std::to_string(v) +
         " is above the maximum value " + std::to_string(layout.info.maxVal);
}

// The alpha samples of a PAM _ALPHA type go to `alphaRows` when it is given.
template <typename Scale, typename Rows, typename AlphaRows>
Status ReadRawRows(std::FILE* stream, const Layout& layout, const Scale& scale, Rows& rows,
                   AlphaRows* alphaRows) {
  const ImageInfo& info = layout.info;
  const std::size_t width = static_cast<std::size_t>(info.width);
  const std::size_t bytesPerSample = info.maxVal > 255 ? 2 : 1;
  const std::size_t rowBytes =
      layout.packed ? (width + 7) / 8
                    : width * static_cast<std::size_t>(layout.depth) * bytesPerSample;
  const long long left = BytesLeft(stream);
  if (left >= 0 &&
      rowBytes * static_cast<std::size_t>(info.height) > static_cast<unsigned long long>(left)) {
    return Rejected(Short(layout));
  }
  const bool copies = std::is_same<Scale, DepthScale>::value &&
      !layout.packed && info.maxVal == 255 && layout.depth == (layout.colour ? 3 : 1);
  const std::size_t samples = layout.packed ? 0 : rowBytes / bytesPerSample;
  Status status = OkStatus();
  // One row of the file to one row of output; false, with `status` set,
  // when a sample is above the maximum or memory runs out.
  const auto takeRow = [&](const std::uint8_t* in) {
    if (!copies && !layout.packed) {
      for (std::size_t i = 0; i < samples; ++i) {
        const unsigned v = bytesPerSample == 1 ? in[i] : (in[2 * i] << 8 | in[2 * i + 1]);
        if (!scale.Valid(v)) {
          status = Rejected(AboveMax(layout, v));
          return false;
        }
      }
    }
    const auto outOfMemory = [&] {
      status = OutOfMemory(std::string("the ") + layout.name + " raster");
      return false;
    };
    if (copies) {
      // Samples as stored (no alpha among them): straight from the block.
      if constexpr (std::is_same<Scale, DepthScale>::value) {
        if (!rows.AddCopy(in)) return outOfMemory();
      }
      return true;
    }
    auto* out = rows.Add();
    auto* alpha = alphaRows ? alphaRows->Add() : nullptr;
    if (!out || (alphaRows && !alpha)) return outOfMemory();
    if (layout.packed) {
      for (std::size_t x = 0; x < width; ++x) out[x] = (in[x >> 3] >> (7 - (x & 7)) & 1) ? 0 : 255;
    } else if (bytesPerSample == 1) {
      ConvertRow(
          layout, scale, [&](std::size_t i) { return in[i]; }, out, alpha);
    } else {
      ConvertRow(
          layout, scale, [&](std::size_t i) { return in[2 * i] << 8 | in[2 * i + 1]; }, out,
          alpha);
    }
    return rows.Settle() || outOfMemory();
  };
  const BlockRead read = ReadRowBlocks(
      stream, info.height, rowBytes, left >= 0, [&](const std::uint8_t* block, std::size_t count) {
        for (std::size_t r = 0; r < count; ++r) {
          if (!takeRow(block + r * rowBytes)) return false;
        }
        return true;
      });
  if (read == BlockRead::kEnded) return Rejected(Short(layout));
  return status;
}

// The first byte after white space and '#' comments (to the line's end).
int SkipToToken(std::FILE* stream) {
  for (;;) {
    int c = std::getc(stream);
    if (c == '#') {
      while (c != '\n' && c != EOF) c = std::getc(stream);
    }
    if (!IsNetpbmSpace(c)) return c;
  }
}

enum class PlainResult { kOk, kEnded, kNotANumber };

// One plain sample: for PBM a single '0' or '1', otherwise decimal digits
// (values past 65535 are held as 65536, above any maximum). The byte after
// the number is pushed back, so nothing past the raster is consumed.
PlainResult ReadPlainSample(std::FILE* stream, bool pbm, unsigned& value) {
  int c = SkipToToken(stream);
  if (c == EOF) return PlainResult::kEnded;
  if (pbm) {
    if (c != '0' && c != '1') return PlainResult::kNotANumber;
    value = c == '1' ? 0 : 1;  // black becomes 0 once scaled
    return PlainResult::kOk;
  }
  if (c < '0' || c > '9') return PlainResult::kNotANumber;
  unsigned v = 0;
  for (; c >= '0' && c <= '9'; c = std::getc(stream)) v = std::min(v * 10 + (c - '0'), 65536u);
  if (c != EOF) std::ungetc(c, stream);
  value = v;
  return PlainResult::kOk;
}

template <typename Scale, typename Rows, typename AlphaRows>
Status ReadPlainRows(std::FILE* stream, const Layout& layout, const Scale& scale, Rows& rows,
                     AlphaRows* alphaRows) {
  const ImageInfo& info = layout.info;
  const std::size_t perRow = static_cast<std::size_t>(info.width) * layout.depth;
  const std::size_t count = perRow * static_cast<std::size_t>(info.height);
  // Every sample takes a byte, and but for PBM a separator before the next.
  const std::size_t minBytes = layout.pbm ? count : (count ? 2 * count - 1 : 0);
  const long long left = BytesLeft(stream);
  if (left >= 0 && minBytes > static_cast<unsigned long long>(left)) {
    return Rejected(Short(layout));
  }
  std::vector<std::uint16_t> samples;
  for (int y = 0; y < info.height; ++y) {
    samples.clear();
    for (std::size_t i = 0; i < perRow; ++i) {
      unsigned v = 0;
      switch (ReadPlainSample(stream, layout.pbm, v)) {
        case PlainResult::kOk:
          break;
        case PlainResult::kEnded:
          return Rejected(Short(layout));
        case PlainResult::kNotANumber:
          return Rejected(std::string(layout.name) + " sample is not a number");
      }
      if (!scale.Valid(v)) return Rejected(AboveMax(layout, v));
      samples.push_back(static_cast<std::uint16_t>(v));
    }
    auto* out = rows.Add();
    auto* alpha = alphaRows ? alphaRows->Add() : nullptr;
    if (!out || (alphaRows && !alpha)) {
      return OutOfMemory(std::string("the ") + layout.name + " raster");
    }
    ConvertRow(
        layout, scale, [&](std::size_t i) { return samples[i]; }, out, alpha);
    if (!rows.Settle()) return OutOfMemory(std::string("the ") + layout.name + " raster");
  }
  return OkStatus();
}

template <typename Scale, typename Rows, typename AlphaRows>
Status ReadRows(std::FILE* stream, const Layout& layout, Rows& rows, AlphaRows* alphaRows) {
  const Scale scale(layout.info.maxVal);
  return layout.info.plain ? ReadPlainRows(stream, layout, scale, rows, alphaRows)
                           : ReadRawRows(stream, layout, scale, rows, alphaRows);
}

// The rows at the chosen depth, and the alpha plane when it is wanted, to
// `image`.
template <typename Scale, typename Sample>
Status LoadRows(std::FILE* stream, const Layout& layout, const DecodeOptions& options, bool withAlpha,
                const std::string& what, LoadedImage& image) {
  const std::size_t width = static_cast<std::size_t>(layout.info.width);
  DecodedRowsOf<Sample> rows(layout.info, layout.colour, options);
  GrowingRowsOf<Sample> alphaRows(width);
  if (Status s = ReadRows<Scale>(stream, layout, rows, withAlpha ? &alphaRows : nullptr); !s) {
    return s;
  }
  if (withAlpha) {
    if (Status s = TakeAlphaRows(alphaRows, layout.info, what, image); !s) return s;
  }
  return TakeDecodedRows(rows, layout.info, what, image);
}

}  // namespace

Status ReadNetpbmInfo(std::FILE* stream, ImageInfo& info) {
  Layout layout;
  const Status status = ReadLayout(stream, layout);
  if (status) info = layout.info;
  return status;
}

Status LoadNetpbm(std::FILE* stream, LoadedImage& image, const DecodeOptions& options) {
  Layout layout;
  if (Status s = ReadLayout(stream, layout); !s) return s;
  const ImageInfo& info = layout.info;
  if (std::string over = SizeOverLimit(info.width, info.height); !over.empty()) {
    return Rejected(over);
  }
  const std::string what = std::string("the ") + layout.name + " raster";
  const bool withAlpha = options.keepAlpha && info.alpha;
  if (options.keepDepth && info.maxVal > 255) {
    return LoadRows<KeepDepth, std::uint16_t>(stream, layout, options, withAlpha, what, image);
  }
  return LoadRows<DepthScale, unsigned char>(stream, layout, options, withAlpha, what, image);
}

}  // namespace grayedge
