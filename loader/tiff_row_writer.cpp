/*
 * Writes a single-channel TIFF through libtiff while its rows arrive, so the whole image never has
 * to be in memory. Open chooses the layout, sets the tags and sizes the buffers, Rows takes the
 * rows in order, and Close writes the directory. In a file of strips the rows gather in pending,
 * and WriteStrips predicts and deflates whole strips in parallel before writing them raw. In a
 * tiled file they gather in block, and Flush cuts that into tiles for libtiff to compress. Both
 * paths count rows in next. Open must have succeeded before Rows or Close, since both dereference
 * state_ without a test.
 */
#include "loader/tiff_row_writer.h"

#include <tiffio.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "grayedge/parallel.h"
#include "loader/tiff_io.h"

namespace grayedge {

namespace {

// Width and height of a tile in pixels, and so also the number of rows gathered before a row of
// tiles is written.
constexpr std::uint32_t kTile = 256;
// Deflated strips of about this many bytes before compression.
constexpr std::size_t kStripBytes = std::size_t(1) << 18;
// Past this many bytes of samples, the file might not fit 32-bit offsets.
constexpr unsigned long long kClassicBytes = (1ULL << 32) - (64ULL << 20);

// libtiff calls this for errors and warnings alike, with user pointing at State::error. The first
// message is kept, cut to 511 characters, and later ones are dropped. Returning 1 tells libtiff
// the message is dealt with, so its global handler does not print it as well.
int Keep(TIFF*, void* user, const char*, const char* format, va_list args) {
  auto* message = static_cast<std::string*>(user);
  if (message->empty()) {
    char text[512];
    std::vsnprintf(text, sizeof text, format, args);
    *message = text;
  }
  return 1;
}

}  // namespace

// The horizontal predictor (TIFF predictor 2) of one row in place: each
// sample less the one before it, in the samples' own width and order.
template <typename Sample>
void Predict(Sample* row, std::size_t count) {
  // Runs from the right end because each difference needs its left neighbour still unchanged. The
  // 8-bit row 10, 12, 11 becomes 10, 2, 255: 11 - 12 wraps modulo 256, and a reader's addition
  // wraps back. The first sample stays as it is, and a count of 0 or 1 changes nothing.
  for (std::size_t i = count; i-- > 1;) row[i] = static_cast<Sample>(row[i] - row[i - 1]);
}


// libtiff keeps the address of error for as long as the handle lives, so a State must stay where
// it was allocated; moving the unique_ptr that owns it is fine.
struct TiffRowWriter::State {
  TIFF* tiff = nullptr;
  std::string error;
  int width = 0, height = 0, bytes = 1;
  bool tiled = false;
  std::uint32_t rowsPerStrip = 1;
  int next = 0;  // rows taken
  std::vector<unsigned char> block;  // a strip, or a row of tiles, being filled
  // One whole tile, reused for each tile that Flush writes.
  std::vector<unsigned char> tile;
  // Strips: the rows taken and not yet written, whole strips of them
  // predicted and deflated side by side, then written in order.
  std::vector<unsigned char> pending;
  // Image row of the first row in pending. It is a multiple of rowsPerStrip whenever strips are
  // written, so pending starts on a strip boundary.
  int pendingFirst = 0;

  // Writes the whole strips in pending, and with last also the short one at the end, by rounding
  // up. With 100 rows a strip and 250 rows pending, 2 strips go out and 50 rows stay; with last, 3
  // go out, the third of 50 rows.
  Status WriteStrips(bool last) {
    const std::size_t rowBytes = static_cast<std::size_t>(width) * bytes;
    const int rows = next - pendingFirst;
    const int strips = last ? (rows + static_cast<int>(rowsPerStrip) - 1) / static_cast<int>(rowsPerStrip)
                            : rows / static_cast<int>(rowsPerStrip);
    if (strips == 0) return OkStatus();
    std::vector<std::vector<unsigned char>> packed(static_cast<std::size_t>(strips));
    // One char per strip, not vector<bool>: that packs flags into shared words, and tasks setting
    // neighbouring flags would race.
    std::vector<char> failed(static_cast<std::size_t>(strips), 0);
    ParallelFor(0, strips, [&](int i) {
      const int r0 = i * static_cast<int>(rowsPerStrip);
      const int r1 = std::min(rows, r0 + static_cast<int>(rowsPerStrip));
      unsigned char* data = pending.data() + static_cast<std::size_t>(r0) * rowBytes;
      for (int r = r0; r < r1; ++r) {
        unsigned char* row = pending.data() + static_cast<std::size_t>(r) * rowBytes;
        if (bytes == 1) {
          Predict(row, static_cast<std::size_t>(width));
        } else {
          Predict(reinterpret_cast<std::uint16_t*>(row), static_cast<std::size_t>(width));
        }
      }
      // Level 1: a map is mostly runs of 0, which it packs nearly as well.
      failed[static_cast<std::size_t>(i)] = !DeflateZlib(
          data, static_cast<std::size_t>(r1 - r0) * rowBytes, 1, packed[static_cast<std::size_t>(i)]);
    });
    // Only the deflating is parallel; a TIFF handle is not for use by several threads at once, so
    // the writes stay on this one. Raw strips bypass libtiff's codec, so their bytes must already
    // match the compression and predictor tags set in Open.
    for (int i = 0; i < strips; ++i) {
      if (failed[static_cast<std::size_t>(i)]) return OutOfMemory("the TIFF encoder");
      // The division is exact: with pendingFirst 200 and 100 rows a strip, i = 1 is strip 3.
      const std::uint32_t strip = static_cast<std::uint32_t>(pendingFirst) / rowsPerStrip +
                                  static_cast<std::uint32_t>(i);
      std::vector<unsigned char>& bytesOut = packed[static_cast<std::size_t>(i)];
      if (TIFFWriteRawStrip(tiff, strip, bytesOut.data(), static_cast<tmsize_t>(bytesOut.size())) < 0) {
        return Failed("a strip");
      }
    }
    // The rows of a strip not yet whole move to the front.
    const int done = std::min(rows, strips * static_cast<int>(rowsPerStrip));
    std::memmove(pending.data(), pending.data() + static_cast<std::size_t>(done) * rowBytes,
                 static_cast<std::size_t>(rows - done) * rowBytes);
    pending.resize(static_cast<std::size_t>(rows - done) * rowBytes);
    pendingFirst += done;
    return OkStatus();
  }

  // Prefers the message that Keep stored; what is used only when libtiff said nothing.
  Status Failed(const char* what) {
    return InvalidArgument(std::string("TIFF cannot be written: ") +
                           (error.empty() ? what : error.c_str()));
  }
  std::uint32_t BlockRows() const { return tiled ? kTile : rowsPerStrip; }
  // Writes the block that holds rows first .. first + rows - 1.
  Status Flush(int first, int rows) {
    const std::size_t rowBytes = static_cast<std::size_t>(width) * bytes;
    if (!tiled) {
      const std::uint32_t strip = static_cast<std::uint32_t>(first) / rowsPerStrip;
      if (TIFFWriteEncodedStrip(tiff, strip, block.data(),
                                static_cast<tmsize_t>(rowBytes * rows)) < 0) {
        return Failed("a strip");
      }
      return OkStatus();
    }
    const std::size_t tileRow = kTile * static_cast<std::size_t>(bytes);
    for (std::uint32_t x = 0; x < static_cast<std::uint32_t>(width); x += kTile) {
      // The last column of tiles may stick out past the image. An 8-bit row of 600 pixels has
      // tiles at 0, 256 and 512, and the last copies only 88 bytes.
      const std::size_t columns = std::min<std::size_t>(kTile, width - x) * bytes;
      // The buffer still holds the tile before, so it is cleared to make the padding right of and
      // below the image 0.
      std::fill(tile.begin(), tile.end(), 0);
      for (int r = 0; r < rows; ++r) {
        std::memcpy(tile.data() + r * tileRow, block.data() + r * rowBytes + x * bytes, columns);
      }
      if (TIFFWriteTile(tiff, tile.data(), x, static_cast<std::uint32_t>(first), 0, 0) < 0) {
        return Failed("a tile");
      }
    }
    return OkStatus();
  }
};

TiffRowWriter::TiffRowWriter() = default;
// Covers a writer dropped before Close. TIFFCleanup frees the handle but, unlike TIFFClose, leaves
// the descriptor open for its owner.
TiffRowWriter::~TiffRowWriter() {
  if (state_ && state_->tiff) TIFFCleanup(state_->tiff);
}

Status TiffRowWriter::Open(int fd, int width, int height, int bits,
                           const std::vector<ImageText>& text) {
  // The cast comes first, so the product is made in 64 bits. At 8 bits, 60000 x 60000 is
  // 3,600,000,000 bytes and stays in strips, while 65536 x 65536 is 4,294,967,296, over the limit
  // of 4,227,858,432, and becomes a tiled BigTIFF.
  const unsigned long long samples = static_cast<unsigned long long>(width) * height * (bits / 8);
  return Open(fd, width, height, bits, samples > kClassicBytes, text);
}

Status TiffRowWriter::Open(int fd, int width, int height, int bits, bool big,
                           const std::vector<ImageText>& text) {
  auto state = std::make_unique<State>();
  state->width = width;
  state->height = height;
  state->bytes = bits / 8;
  state->tiled = big;
  TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
  if (!options) return OutOfMemory("the TIFF writer");
  // Handlers set through the options belong to this handle alone, so messages from TIFFs open on
  // other threads do not mix with its own.
  TIFFOpenOptionsSetErrorHandlerExtR(options, Keep, &state->error);
  TIFFOpenOptionsSetWarningHandlerExtR(options, Keep, &state->error);
  state->tiff = TIFFFdOpenExt(fd, "map", state->tiled ? "w8" : "w", options);
  TIFFOpenOptionsFree(options);
  if (!state->tiff) return state->Failed("libtiff failed");
  TIFF* t = state->tiff;
  TIFFSetField(t, TIFFTAG_IMAGEWIDTH, static_cast<std::uint32_t>(width));
  TIFFSetField(t, TIFFTAG_IMAGELENGTH, static_cast<std::uint32_t>(height));
  TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, static_cast<std::uint16_t>(1));
  TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, static_cast<std::uint16_t>(bits));
  TIFFSetField(t, TIFFTAG_SAMPLEFORMAT, SAMPLEFORMAT_UINT);
  TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
  TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(t, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT);
  // Compression has to be set before the next two tags, which libtiff knows only once the deflate
  // codec is chosen. The quality applies to tiles; strips get their level in WriteStrips.
  TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_ADOBE_DEFLATE);
  TIFFSetField(t, TIFFTAG_ZIPQUALITY, 1);
  TIFFSetField(t, TIFFTAG_PREDICTOR, PREDICTOR_HORIZONTAL);
  if (const std::string* software = FindText(text, kSoftwareKey)) {
    TIFFSetField(t, TIFFTAG_SOFTWARE, software->c_str());
  }
  if (const std::string* description = FindText(text, kDescriptionKey)) {
    TIFFSetField(t, TIFFTAG_IMAGEDESCRIPTION, description->c_str());
  }
  const std::size_t rowBytes = static_cast<std::size_t>(width) * state->bytes;
  try {
    if (state->tiled) {
      TIFFSetField(t, TIFFTAG_TILEWIDTH, kTile);
      TIFFSetField(t, TIFFTAG_TILELENGTH, kTile);
      state->tile.resize(static_cast<std::size_t>(kTile) * kTile * state->bytes);
    } else {
      // Needs a width and height of at least 1. An 8-bit row of 1000 bytes gives 262144 / 1000 =
      // 262 rows a strip; a row longer than kStripBytes gives 0, raised to 1; a small image
      // becomes one strip of its full height.
      state->rowsPerStrip = static_cast<std::uint32_t>(
          std::clamp<std::size_t>(kStripBytes / rowBytes, 1, static_cast<std::size_t>(height)));
      TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, state->rowsPerStrip);
    }
    state->block.resize(rowBytes * state->BlockRows());
  } catch (const std::bad_alloc&) {
    return OutOfMemory("the TIFF writer");
  }
  // Taken over only once all has succeeded, so a failed Open leaves state_ as it was.
  state_ = std::move(state);
  return OkStatus();
}

// Rows are copied before this returns, so the caller may reuse its buffers.
Status TiffRowWriter::Rows(const void* const* rows, int count) {
  State& s = *state_;
  const std::size_t rowBytes = static_cast<std::size_t>(s.width) * s.bytes;
  if (!s.tiled) {
    try {
      for (int r = 0; r < count; ++r, ++s.next) {
        const auto* row = static_cast<const unsigned char*>(rows[r]);
        s.pending.insert(s.pending.end(), row, row + rowBytes);
      }
    } catch (const std::bad_alloc&) {
      return OutOfMemory("the TIFF encoder");
    }
    // The row that completes the image also sends out the short last strip. Before that, less than
    // one strip stays in pending between calls.
    return s.WriteStrips(s.next == s.height);
  }
  const int blockRows = static_cast<int>(s.BlockRows());
  for (int r = 0; r < count; ++r, ++s.next) {
    const int within = s.next % blockRows;
    std::memcpy(s.block.data() + within * rowBytes, rows[r], rowBytes);
    // A block goes out when full or at the image's last row. With 600 rows, Flush runs after rows
    // 255, 511 and 599, with 256, 256 and 88 rows.
    if (within == blockRows - 1 || s.next == s.height - 1) {
      if (Status st = s.Flush(s.next - within, within + 1); !st) return st;
    }
  }
  return OkStatus();
}

Status TiffRowWriter::Close() {
  State& s = *state_;
  const int written = TIFFWriteDirectory(s.tiff);
  TIFFCleanup(s.tiff);
  // Cleared so that the destructor does not free the handle again. The error text lives in State,
  // not in the handle, and can still be read below.
  s.tiff = nullptr;
  if (!written) return s.Failed("its directory");
  return OkStatus();
}

}  // namespace grayedge
