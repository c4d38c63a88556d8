// TIFF files read by band: the strips or tiles that hold a chunk's rows,
// decoded by offset whenever a pass asks for them (BigTIFF too).
#include <tiffio.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <map>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "common/per_thread.h"
#include "grayedge/image_limits.h"
#include "grayedge/parallel.h"
#include "loader/band_rows.h"
#include "loader/depth_scale.h"
#include "loader/tiff_io.h"

namespace grayedge {

namespace {

// Picks the most specific text there is: the data message, then the general error, then the
// caller's own words.
Status Broken(const TiffMessages& messages, const char* otherwise) {
  if (!messages.dataMessage.empty()) return Rejected("TIFF is broken: " + messages.dataMessage);
  return Rejected("TIFF is broken: " + (messages.error.empty() ? std::string(otherwise) : messages.error));
}

// Rows are found through blocks: a block is one strip, or one whole row of tiles, and image row y
// lies in block y / blockRows_. Open checks the header and fixes the layout fields, which later
// calls only read. Read decodes the blocks a chunk touches with LoadBlock, then turns each row
// into gray with ConvertRow.
class TiffRows : public BandRows {
 public:
  // The layouts read by band: one plane of unsigned 8- or 16-bit samples,
  // gray (black is 0) or RGB, with any extra samples after them.
  Status Open(const char* path, bool keepDepth, const GrayWeights& weights) {
    std::FILE* stream = std::fopen(path, "rb");
    if (!stream) return SystemError(errno);
    Status status = bytes_.ReadFrom(stream);
    // The stream can be closed here, since everything after this reads through bytes_.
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
    // Without the tag the number of samples decides: three or more count as RGB, fewer as gray.
    if (!TIFFGetField(t, TIFFTAG_PHOTOMETRIC, &photometric)) {
      photometric = samples >= 3 ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISBLACK;
    }
    const bool gray = photometric == PHOTOMETRIC_MINISBLACK && samples >= 1;
    const bool rgb = photometric == PHOTOMETRIC_RGB && samples >= 3;
    // Separate planes matter only with more than one sample; with a single one both arrangements
    // are the same, so it passes.
    if (!(gray || rgb) || (bits != 8 && bits != 16) || format != SAMPLEFORMAT_UINT ||
        (planar != PLANARCONFIG_CONTIG && samples > 1)) {
      return Rejected(
          "TIFF of this layout is not read in bands (8- or 16-bit gray or RGB in one plane is)");
    }
    // Width and height are kept as int below, so they must fit one; a zero size would leave no
    // rows to divide into blocks.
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
    // Samples stay 16 bits wide only if the caller asked for it and the file has them; otherwise
    // the output is 8-bit.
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
      // A file without this tag gets libtiff's default, the largest 32-bit value, meaning one
      // strip for the whole image; the height caps it. The lower bound of 1 keeps the divisions by
      // blockRows_ from dividing by zero.
      blockRows_ = std::min(std::max<std::uint32_t>(blockRows_, 1), height);
    }
    // Size of one decoded block. A row of tiles is counted with its padding: 600 pixels in tiles
    // 256 wide take 3 tiles, so 768 pixels a row.
    const long long blockBytes = static_cast<long long>(blockRows_) *
                                 (tiled_ ? (width + tileWidth_ - 1) / tileWidth_ * tileWidth_ : width) *
                                 samples * (bits / 8);
    if (blockBytes > kMaxTiffStripBuffer * 4) {
      return Rejected(std::string("TIFF ") + (tiled_ ? "rows of tiles" : "strips") + " of " +
                      std::to_string(blockBytes >> 20) + " MiB are not read in bands");
    }
    // Strips or tiles past the file's end: cut short (and no block is
    // allocated for rows the file cannot hold).
    const std::uint32_t blocks = tiled_ ? TIFFNumberOfTiles(t) : TIFFNumberOfStrips(t);
    for (std::uint32_t i = 0; i < blocks; ++i) {
      const std::uint64_t offset = TIFFGetStrileOffset(t, i);
      const std::uint64_t count = TIFFGetStrileByteCount(t, i);
      // Compared by subtraction, after offset is known to be within the file, because offset +
      // count from a damaged file could wrap around 64 bits and look small.
      if (offset > bytes_.size() || count > bytes_.size() - offset) {
        return Rejected("TIFF data ends early");
      }
    }
    // Needed only when 16-bit samples are brought down to 8; ConvertRow takes a null scale_ to
    // mean the samples pass unchanged.
    if (!deep_ && wide_) scale_ = std::make_unique<DepthScale>(65535);
    return OkStatus();
  }

  Status Read(int first, int count, const unsigned char* const*& bytes,
              const std::uint16_t* const*& words) override {
    // The sum is made in 64 bits, so a large first and count cannot overflow int and slip past the
    // test.
    if (first < 0 || count <= 0 || static_cast<long long>(first) + count > height()) {
      return InvalidArgument("rows outside the image");
    }
    const std::size_t width = static_cast<std::size_t>(this->width());
    const std::size_t rowBytes = width * (deep_ ? 2 : 1);
    // First and last block of the chunk, both included. With 100 rows a block, rows 250 to 349
    // need blocks 2 and 3.
    const std::uint32_t b0 = static_cast<std::uint32_t>(first) / blockRows_;
    const std::uint32_t b1 = static_cast<std::uint32_t>(first + count - 1) / blockRows_;
    try {
      // Blocks the last chunk shares with this one stay decoded.
      for (auto it = blocks_.begin(); it != blocks_.end();) {
        it = it->first < b0 || it->first > b1 ? blocks_.erase(it) : std::next(it);
      }
      std::vector<std::uint32_t> missing;
      for (std::uint32_t b = b0; b <= b1; ++b) {
        if (blocks_.count(b) == 0) missing.push_back(b);
      }
      // All entries are made before the parallel part. The tasks only look blocks up with at(),
      // and the map must not change shape while they do.
      for (const std::uint32_t b : missing) blocks_[b].resize(BlockStride() * blockRows_);
      // Decoded side by side, each thread with a handle of its own on the
      // same mapped bytes.
      // One task a strip, or a tile.
      const std::uint32_t across =
          tiled_ ? (static_cast<std::uint32_t>(this->width()) + tileWidth_ - 1) / tileWidth_ : 1;
      const int tasks = static_cast<int>(missing.size() * across);
      std::vector<Status> results(static_cast<std::size_t>(tasks));
      ParallelFor(0, tasks, [&](int i) {
        // Tasks run through the columns of one block, then the next. With 2 missing blocks 3 tiles
        // across, task 4 is column 1 of the second.
        const std::uint32_t b = missing[static_cast<std::size_t>(i) / across];
        results[static_cast<std::size_t>(i)] =
            LoadBlock(handles_.local(), b, static_cast<std::uint32_t>(i) % across, blocks_.at(b));
      });
      for (const Status& st : results) {
        if (!st) return st;
      }
      bytes_.Decoded(static_cast<std::uint64_t>(missing.size()) * BlockStride() * blockRows_);
      // The buffer only grows, so shorter chunks reuse it. The row pointers set below point into
      // it, and the next Read overwrites what they show.
      if (out_.size() < count * rowBytes) out_.resize(count * rowBytes);
      rows_.resize(static_cast<std::size_t>(count));
      constexpr int kRowsPerTask = 16;
      // Rows go out in groups of 16: a chunk of 40 makes 3 tasks, the last with rows 32 to 39.
      // Each task writes only its own rows of out_ and rows_.
      ParallelFor(0, (count + kRowsPerTask - 1) / kRowsPerTask, [&](int task) {
        Scratch& scratch = scratch_.local();
        for (int r = task * kRowsPerTask; r < std::min(count, (task + 1) * kRowsPerTask); ++r) {
          const int y = first + r;
          const std::uint32_t block = static_cast<std::uint32_t>(y) / blockRows_;
          unsigned char* out = out_.data() + static_cast<std::size_t>(r) * rowBytes;
          // Row 250 with 100 rows a block is row 50 of block 2. Read has made sure that every
          // block of the chunk is in the map.
          ConvertRow(blocks_.at(block).data() + (y - block * blockRows_) * BlockStride(), out,
                     scratch);
          rows_[static_cast<std::size_t>(r)] = out;
        }
      });
    } catch (const std::bad_alloc&) {
      return OutOfMemory("a band of rows");
    }
    Hand(rows_, bytes, words);
    return OkStatus();
  }

  // Decoded strips or tiles of the chunk's rows, and their conversion.
  long long HeldBytesPerRow() const override {
    // Counts a decoded row with its tile padding plus its gray output, at 2 bytes a pixel when
    // depth is kept.
    return static_cast<long long>(BlockStride()) + static_cast<long long>(width()) * (deep_ ? 2 : 1);
  }

 private:
  // A libtiff handle of one thread on the mapped bytes.
  struct Handle {
    TiffBytes view;
    TiffMessages messages;
    // Declared after view and messages, which it was opened with, so it is destroyed before them.
    std::unique_ptr<TIFF, TiffCloser> tiff;
    std::vector<unsigned char> tile;
  };
  // One thread's row of RGB samples before they become gray; just one of the two is used for a
  // given file, by output depth.
  struct Scratch {
    std::vector<unsigned char> rgb8;
    std::vector<std::uint16_t> rgb16;
  };

  // Bytes from one decoded row to the next within a block. For tiles the width is rounded up to
  // whole tiles: 600 pixels of 16-bit RGB in tiles 256 wide give 768 * 3 * 2 = 4608.
  std::size_t BlockStride() const {
    const std::uint32_t width = static_cast<std::uint32_t>(this->width());
    const std::uint32_t padded = tiled_ ? (width + tileWidth_ - 1) / tileWidth_ * tileWidth_ : width;
    return static_cast<std::size_t>(padded) * samples_ * (wide_ ? 2 : 1);
  }

  // Decodes strip `block`, or tile `column` of the row of tiles `block`,
  // into its place in `to`.
  Status LoadBlock(Handle& h, std::uint32_t block, std::uint32_t column,
                   std::vector<unsigned char>& to) {
    // Opened on a thread's first block and kept for later ones, so the header is parsed once per
    // thread and not once per block.
    if (!h.tiff) {
      h.view.View(bytes_.data(), static_cast<std::size_t>(bytes_.size()));
      h.tiff.reset(h.view.Open("r", h.messages, kMaxTiffAllocation));
      if (!h.tiff) return Broken(h.messages, "its header cannot be read");
    }
    TIFF* t = h.tiff.get();
    const std::size_t sampleBytes = wide_ ? 2 : 1;
    const std::uint32_t width = static_cast<std::uint32_t>(this->width());
    const std::size_t stride = BlockStride();
    if (!tiled_) {
      const tmsize_t got = TIFFReadEncodedStrip(t, block, to.data(), static_cast<tmsize_t>(to.size()));
      // A message about the data counts as failure even if the call returned bytes, so damaged
      // samples do not pass as good ones.
      if (got < 0 || !h.messages.dataMessage.empty()) return Broken(h.messages, "a strip cannot be decoded");
      return OkStatus();
    }
    const std::size_t tileStride = static_cast<std::size_t>(tileWidth_) * samples_ * sampleBytes;
    h.tile.resize(tileStride * blockRows_);
    const std::uint32_t x = column * tileWidth_;
    (void)width;
    // libtiff finds the tile from pixel coordinates: column 2 of block 1, with tiles of 256 x 256,
    // is the tile at x 512, y 256.
    const std::uint32_t tile = TIFFComputeTile(t, x, block * blockRows_, 0, 0);
    const tmsize_t got =
        TIFFReadEncodedTile(t, tile, h.tile.data(), static_cast<tmsize_t>(h.tile.size()));
    if (got < 0 || !h.messages.dataMessage.empty()) return Broken(h.messages, "a tile cannot be decoded");
    // Tiles of one block are copied by different tasks into the same buffer, each into its own
    // range of columns, so no lock is needed. Whole tile rows are copied, padding too, which fits
    // because BlockStride is rounded up to whole tiles.
    for (std::uint32_t r = 0; r < blockRows_; ++r) {
      std::memcpy(to.data() + r * stride + static_cast<std::size_t>(x) * samples_ * sampleBytes,
                  h.tile.data() + r * tileStride, tileStride);
    }
    return OkStatus();
  }

  // One row of a block to gray samples, as the loader's gray option makes them.
  void ConvertRow(const unsigned char* raw, unsigned char* out, Scratch& scratch) const {
    const std::size_t width = static_cast<std::size_t>(this->width());
    const int channels = colour_ ? 3 : 1;
    // Steps by samples_, so extra samples after gray or RGB are passed over. The 16-bit value is
    // read with memcpy, which asks nothing of the address's alignment.
    const auto sample = [&](std::size_t x, int c) -> unsigned {
      const std::size_t i = x * samples_ + static_cast<std::size_t>(c);
      if (!wide_) return raw[i];
      std::uint16_t v;
      std::memcpy(&v, raw + 2 * i, 2);
      return v;
    };
    if (deep_) {
      auto* words = reinterpret_cast<std::uint16_t*>(out);
      scratch.rgb16.resize(width * 3);
      // Gray goes straight to the output row; RGB is collected in scratch first, then weighted
      // into it.
      std::uint16_t* to = colour_ ? scratch.rgb16.data() : words;
      for (std::size_t x = 0; x < width; ++x) {
        for (int c = 0; c < channels; ++c) to[x * channels + c] = static_cast<std::uint16_t>(sample(x, c));
      }
      if (colour_) ConvertRowToGray(scratch.rgb16.data(), words, width, weights_);
      return;
    }
    scratch.rgb8.resize(width * 3);
    unsigned char* to = colour_ ? scratch.rgb8.data() : out;
    for (std::size_t x = 0; x < width; ++x) {
      for (int c = 0; c < channels; ++c) {
        const unsigned v = sample(x, c);
        to[x * channels + c] = scale_ ? (*scale_)(v) : static_cast<unsigned char>(v);
      }
    }
    if (colour_) ConvertRowToGray(scratch.rgb8.data(), out, width, weights_);
  }

  TiffBytes bytes_;
  TiffMessages messages_;
  // Used only by Open, for the header; blocks are decoded through the handles in handles_.
  // Declared after bytes_ and messages_ so that it is destroyed before them.
  std::unique_ptr<TIFF, TiffCloser> tiff_;
  bool colour_ = false, wide_ = false, tiled_ = false;
  int samples_ = 1;
  GrayWeights weights_{};
  std::uint32_t tileWidth_ = 0, blockRows_ = 1;
  std::unique_ptr<DepthScale> scale_;
  // Decoded blocks by index. Read drops those outside the current chunk, so memory follows the
  // size of a chunk, not of the image.
  std::map<std::uint32_t, std::vector<unsigned char>> blocks_;
  PerThread<Handle> handles_;
  PerThread<Scratch> scratch_;
  std::vector<unsigned char> out_;
  std::vector<const void*> rows_;
};

}  // namespace

Status OpenTiffRows(const char* path, bool keepDepth, const GrayWeights& weights,
                    std::unique_ptr<BandRows>& rows) {
  auto tiff = std::make_unique<TiffRows>();
  if (Status s = tiff->Open(path, keepDepth, weights); !s) return s;
  // Set only on success; after a failure the caller's pointer is as it was.
  rows = std::move(tiff);
  return OkStatus();
}

}  // namespace grayedge
