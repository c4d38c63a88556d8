// TIFF files read by band: the strips or tiles that hold a chunk's rows,
// decoded by offset whenever a pass asks for them (BigTIFF too).
#include <tiffio.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "grayedge/image_limits.h"
#include "loader/band_rows.h"
#include "loader/depth_scale.h"
#include "loader/tiff_io.h"

namespace grayedge {

namespace {

Status Broken(const TiffMessages& messages, const char* otherwise) {
  if (!messages.dataMessage.empty()) return Rejected("TIFF is broken: " + messages.dataMessage);
  return Rejected("TIFF is broken: " + (messages.error.empty() ? std::string(otherwise) : messages.error));
}

class TiffRows : public BandRows {
 public:
  // The layouts read by band: one plane of unsigned 8- or 16-bit samples,
  // gray (black is 0) or RGB, with any extra samples after them.
  Status Open(const char* path, bool keepDepth, const GrayWeights& weights) {
    std::FILE* stream = std::fopen(path, "rb");
    if (!stream) return SystemError(errno);
    Status status = bytes_.ReadFrom(stream);
    std::fclose(stream);
    if (!status) return status;
    tiff_.reset(bytes_.Open("r", messages_, kMaxTiffAllocation));
    if (!tiff_) return Broken(messages_, "its header cannot be read");
    TIFF* t = tiff_.get();
    std::uint32_t width = 0, height = 0;
    std::uint16_t bits = 0, samples = 0, planar = PLANARCONFIG_CONTIG, photometric = 0,
                  format = SAMPLEFORMAT_UINT;
    if (!TIFFGetField(t, TIFFTAG_IMAGEWIDTH, &width) ||
        !TIFFGetField(t, TIFFTAG_IMAGELENGTH, &height)) {
      return Broken(messages_, "it has no image size");
    }
    TIFFGetFieldDefaulted(t, TIFFTAG_BITSPERSAMPLE, &bits);
    TIFFGetFieldDefaulted(t, TIFFTAG_SAMPLESPERPIXEL, &samples);
    TIFFGetFieldDefaulted(t, TIFFTAG_PLANARCONFIG, &planar);
    TIFFGetFieldDefaulted(t, TIFFTAG_SAMPLEFORMAT, &format);
    if (!TIFFGetField(t, TIFFTAG_PHOTOMETRIC, &photometric)) {
      photometric = samples >= 3 ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISBLACK;
    }
    const bool gray = photometric == PHOTOMETRIC_MINISBLACK && samples >= 1;
    const bool rgb = photometric == PHOTOMETRIC_RGB && samples >= 3;
    if (!(gray || rgb) || (bits != 8 && bits != 16) || format != SAMPLEFORMAT_UINT ||
        (planar != PLANARCONFIG_CONTIG && samples > 1)) {
      return Rejected(
          "TIFF of this layout is not read in bands (8- or 16-bit gray or RGB in one plane is)");
    }
    if (width == 0 || height == 0 || width > 0x7FFFFFFFu || height > 0x7FFFFFFFu) {
      return Rejected("TIFF size is outside what is read in bands");
    }
    if (width > static_cast<std::uint32_t>(kMaxRowWidth)) {
      return Rejected("TIFF rows of " + std::to_string(width) + " pixels are over the limit of " +
                      std::to_string(kMaxRowWidth));
    }
    info_ = ImageInfo();
    info_.format = ImageFormat::kTiff;
    info_.width = static_cast<int>(width);
    info_.height = static_cast<int>(height);
    info_.bitDepth = bits;
    info_.channels = samples;
    info_.maxVal = (1 << bits) - 1;
    deep_ = keepDepth && bits == 16;
    colour_ = rgb;
    samples_ = samples;
    wide_ = bits == 16;
    weights_ = weights;
    tiled_ = TIFFIsTiled(t) != 0;
    if (tiled_) {
      TIFFGetField(t, TIFFTAG_TILEWIDTH, &tileWidth_);
      TIFFGetField(t, TIFFTAG_TILELENGTH, &blockRows_);
      if (tileWidth_ == 0 || blockRows_ == 0) return Broken(messages_, "its tiles have no size");
    } else {
      TIFFGetFieldDefaulted(t, TIFFTAG_ROWSPERSTRIP, &blockRows_);
      blockRows_ = std::min(std::max<std::uint32_t>(blockRows_, 1), height);
    }
    const long long blockBytes = static_cast<long long>(blockRows_) *
                                 (tiled_ ? (width + tileWidth_ - 1) / tileWidth_ * tileWidth_ : width) *
                                 samples * (bits / 8);
    if (blockBytes > kMaxTiffStripBuffer * 4) {
      return Rejected(std::string("TIFF ") + (tiled_ ? "rows of tiles" : "strips") + " of " +
                      std::to_string(blockBytes >> 20) + " MiB are not read in bands");
    }
    if (!deep_ && wide_) scale_ = std::make_unique<DepthScale>(65535);
    return OkStatus();
  }

  Status Read(int first, int count, const unsigned char* const*& bytes,
              const std::uint16_t* const*& words) override {
    if (first < 0 || count <= 0 || static_cast<long long>(first) + count > height()) {
      return InvalidArgument("rows outside the image");
    }
    const std::size_t width = static_cast<std::size_t>(this->width());
    const std::size_t rowBytes = width * (deep_ ? 2 : 1);
    try {
      if (out_.size() < count * rowBytes) out_.resize(count * rowBytes);
      rows_.resize(static_cast<std::size_t>(count));
      for (int r = 0; r < count; ++r) {
        const int y = first + r;
        const std::uint32_t block = static_cast<std::uint32_t>(y) / blockRows_;
        if (block != loaded_) {
          if (Status s = LoadBlock(block); !s) return s;
        }
        unsigned char* out = out_.data() + static_cast<std::size_t>(r) * rowBytes;
        ConvertRow(block_.data() + (y - block * blockRows_) * blockStride_, out);
        rows_[static_cast<std::size_t>(r)] = out;
      }
    } catch (const std::bad_alloc&) {
      return OutOfMemory("a band of rows");
    }
    bytes = deep_ ? nullptr : reinterpret_cast<const unsigned char* const*>(rows_.data());
    words = deep_ ? reinterpret_cast<const std::uint16_t* const*>(rows_.data()) : nullptr;
    return OkStatus();
  }

 private:
  // Decodes strip `block`, or the row of tiles `block`, into block_.
  Status LoadBlock(std::uint32_t block) {
    TIFF* t = tiff_.get();
    const std::size_t sampleBytes = wide_ ? 2 : 1;
    const std::uint32_t width = static_cast<std::uint32_t>(this->width());
    const std::uint32_t paddedWidth = tiled_ ? (width + tileWidth_ - 1) / tileWidth_ * tileWidth_ : width;
    blockStride_ = static_cast<std::size_t>(paddedWidth) * samples_ * sampleBytes;
    block_.resize(blockStride_ * blockRows_);
    loaded_ = UINT32_MAX;
    if (!tiled_) {
      const tmsize_t got = TIFFReadEncodedStrip(t, block, block_.data(),
                                                static_cast<tmsize_t>(block_.size()));
      if (got < 0 || !messages_.dataMessage.empty()) return Broken(messages_, "a strip cannot be decoded");
      bytes_.Decoded(static_cast<std::uint64_t>(got));
    } else {
      const std::size_t tileStride = static_cast<std::size_t>(tileWidth_) * samples_ * sampleBytes;
      tile_.resize(tileStride * blockRows_);
      for (std::uint32_t x = 0; x < width; x += tileWidth_) {
        const std::uint32_t tile = TIFFComputeTile(t, x, block * blockRows_, 0, 0);
        const tmsize_t got = TIFFReadEncodedTile(t, tile, tile_.data(), static_cast<tmsize_t>(tile_.size()));
        if (got < 0 || !messages_.dataMessage.empty()) return Broken(messages_, "a tile cannot be decoded");
        bytes_.Decoded(static_cast<std::uint64_t>(got));
        for (std::uint32_t r = 0; r < blockRows_; ++r) {
          std::memcpy(block_.data() + r * blockStride_ + static_cast<std::size_t>(x) * samples_ * sampleBytes,
                      tile_.data() + r * tileStride, tileStride);
        }
      }
    }
    loaded_ = block;
    return OkStatus();
  }

  // One row of the block to gray samples, as the loader's gray option makes them.
  void ConvertRow(const unsigned char* raw, unsigned char* out) {
    const std::size_t width = static_cast<std::size_t>(this->width());
    const int channels = colour_ ? 3 : 1;
    const auto sample = [&](std::size_t x, int c) -> unsigned {
      const std::size_t i = x * samples_ + static_cast<std::size_t>(c);
      if (!wide_) return raw[i];
      std::uint16_t v;
      std::memcpy(&v, raw + 2 * i, 2);
      return v;
    };
    if (deep_) {
      auto* words = reinterpret_cast<std::uint16_t*>(out);
      rgb16_.resize(width * 3);
      std::uint16_t* to = colour_ ? rgb16_.data() : words;
      for (std::size_t x = 0; x < width; ++x) {
        for (int c = 0; c < channels; ++c) to[x * channels + c] = static_cast<std::uint16_t>(sample(x, c));
      }
      if (colour_) ConvertRowToGray(rgb16_.data(), words, width, weights_);
      return;
    }
    rgb8_.resize(width * 3);
    unsigned char* to = colour_ ? rgb8_.data() : out;
    for (std::size_t x = 0; x < width; ++x) {
      for (int c = 0; c < channels; ++c) {
        const unsigned v = sample(x, c);
        to[x * channels + c] = scale_ ? (*scale_)(v) : static_cast<unsigned char>(v);
      }
    }
    if (colour_) ConvertRowToGray(rgb8_.data(), out, width, weights_);
  }

  TiffBytes bytes_;
  TiffMessages messages_;
  std::unique_ptr<TIFF, TiffCloser> tiff_;
  bool colour_ = false, wide_ = false, tiled_ = false;
  int samples_ = 1;
  GrayWeights weights_{};
  std::uint32_t tileWidth_ = 0, blockRows_ = 1;
  std::unique_ptr<DepthScale> scale_;
  std::uint32_t loaded_ = UINT32_MAX;
  std::size_t blockStride_ = 0;
  std::vector<unsigned char> block_, tile_, out_, rgb8_;
  std::vector<std::uint16_t> rgb16_;
  std::vector<const void*> rows_;
};

}  // namespace

Status OpenTiffRows(const char* path, bool keepDepth, const GrayWeights& weights,
                    std::unique_ptr<BandRows>& rows) {
  auto tiff = std::make_unique<TiffRows>();
  if (Status s = tiff->Open(path, keepDepth, weights); !s) return s;
  rows = std::move(tiff);
  return OkStatus();
}

}  // namespace grayedge
