/*
 * Turns 8-bit and 16-bit rasters into image files, on an open stream, under a file name or in
 * memory. Calls that take a path settle the format first, from the options or from the name's
 * ending, and then hand a callback to WriteWholeFile that runs the stream version of WriteImage;
 * the in-memory calls run the same stream version on a memory stream. The stream versions here
 * write Netpbm formats directly and send the rest through ByteRows and EncodeRows to the encoder
 * of the format. Arguments are checked before output starts, and errno is cleared before the
 * direct writes so that their failures can be reported from it.
 */
#include "grayedge/image_writer.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "common/output_file.h"
#include "common/row_writer.h"
#include "loader/depth_scale.h"
#include "loader/encode_rows.h"
#include "loader/gray_alpha_writer.h"
#include "loader/image_text.h"
#include "loader/jpeg_writer.h"
#include "loader/png_writer.h"
#include "loader/sample_rows.h"
#include "loader/tiff_writer.h"
#include "loader/webp_writer.h"
#include "netpbm/pam_header.h"
#include "netpbm/writer.h"

namespace grayedge {

namespace {

// Relies on the caller having set errno to 0 before the write. A write that fails without setting
// errno is reported as EIO, so a failure can't come out as error number 0.
Status Written(bool ok) { return ok ? OkStatus() : SystemError(errno ? errno : EIO); }

// Zero width or height passes, since Netpbm can hold an empty raster; a null row table does not,
// even for an empty image.
bool HasRows(int height, int width, const void* data) { return data && height >= 0 && width >= 0; }

// A graymap as a pixmap: each sample in all three channels, whole rows
// gathered into blocks of about 1 MiB for each write (a row at a time costs
// a system call or two a row).
bool WriteGrayAsPpm(std::FILE* stream, const GrayImage& image) {
  if (!WriteNetpbmHeader(stream, "P6", image.width, image.height, 255)) return false;
  const std::size_t rowBytes = 3 * static_cast<std::size_t>(image.width);
  // An empty raster is complete after its header. Leaving here also keeps the division by rowBytes
  // below from dividing by zero.
  if (rowBytes == 0 || image.height == 0) return std::fflush(stream) == 0;
  // A width of 1000 gives 3000 bytes a row and 1048576 / 3000 = 349 rows a block. A row longer
  // than 1 MiB gives 0, raised to 1 so that the loop advances, and an image with fewer rows than
  // that needs no larger block than its height.
  const std::size_t blockRows = std::min<std::size_t>(
      std::max<std::size_t>(1, (std::size_t{1} << 20) / rowBytes), image.height);
  // Each pixel is stored as four equal bytes, the fourth overwritten by the
  // next pixel: one byte of slack at the end.
  std::vector<unsigned char> block(blockRows * rowBytes + 1);
  for (int first = 0; first < image.height; first += static_cast<int>(blockRows)) {
    // The last block may be shorter: 800 rows in blocks of 349 are written as 349, 349 and 102.
    const int rows = static_cast<int>(std::min<std::size_t>(blockRows, image.height - first));
    unsigned char* out = block.data();
    for (int y = first; y < first + rows; ++y) {
      const unsigned char* in = image.data[y];
      for (int x = 0; x < image.width; ++x, out += 3) {
        // The multiplication copies the sample into all four bytes, 0x41 becoming 0x41414141, so
        // the result is the same in either byte order.
        const std::uint32_t triple = in[x] * 0x01010101u;
        std::memcpy(out, &triple, 4);
      }
    }
    // Counts the pixels alone, so the slack byte never reaches the file.
    const std::size_t bytes = static_cast<std::size_t>(rows) * rowBytes;
    if (std::fwrite(block.data(), 1, bytes, stream) != bytes) return false;
  }
  return std::fflush(stream) == 0;
}

// A PAM of the raster's own kind.
bool WritePam(std::FILE* stream, int width, int height, int depth, int maxVal,
              unsigned char* const* rows) {
  return WriteRows(stream,
                   FormatPamHeader(width, height, depth, maxVal, depth == 1 ? "GRAYSCALE" : "RGB"),
                   rows, height, static_cast<std::size_t>(width) * depth);
}

struct Ending {
  const char* word;
  std::optional<FileFormat> format;  // none: the natural Netpbm format
};

// The words must be lower case, because FormatForWord lowers the word it is given and then
// compares exactly. FormatWords and UnknownEndingReason spell out the same list by hand and have
// to change with this table.
constexpr Ending kEndings[] = {
    {"pgm", FileFormat::kPgm},   {"ppm", FileFormat::kPpm},  {"pnm", std::nullopt},
    {"pam", FileFormat::kPam},   {"png", FileFormat::kPng},  {"jpg", FileFormat::kJpeg},
    {"jpeg", FileFormat::kJpeg}, {"tif", FileFormat::kTiff}, {"tiff", FileFormat::kTiff},
    {"webp", FileFormat::kWebp},
};

// The ending of the name's last part, without its dot; "" for none.
std::string EndingOf(const std::string& fileName) {
  // Cutting at the last slash first keeps a dot in a directory name from counting: "out.d/edges"
  // has no ending.
  const std::size_t slash = fileName.find_last_of('/');
  const std::string last = slash == std::string::npos ? fileName : fileName.substr(slash + 1);
  const std::size_t dot = last.find_last_of('.');
  // A dot that starts the name marks a hidden file, so ".png" has no ending, while "a.b.png" gives
  // "png". A name that ends in a dot gives "" as well.
  if (dot == std::string::npos || dot == 0) return "";
  return last.substr(dot + 1);
}

// The 8-bit rows of the encoders for a raster of bytes; a maximum value
// other than 255 is scaled (a sample above it becomes 255).
class ByteRows {
 public:
  ByteRows(unsigned char* const* rows, int width, int height, int channels, int maxVal)
      : rows_(rows), width_(width), height_(height), channels_(channels) {
    // At 255 no scale is made, and Row then hands out the caller's rows without copying them.
    if (maxVal != 255) {
      // DepthScale is given 255 in place of a maximum outside 1 to 65535. WriteImage refuses such
      // values before it gets here.
      scale_.reset(new DepthScale(maxVal < 1 || maxVal > 65535 ? 255 : maxVal));
      scratch_.resize(static_cast<std::size_t>(width) * channels);
    }
  }
  // The result points back to this object through `user`, so the ByteRows must outlive it and stay
  // where it is. The lambda captures nothing, which lets it convert to a plain function pointer.
  SampleRows Rows() const {
    SampleRows rows;
    rows.width = width_;
    rows.height = height_;
    rows.channels = channels_;
    rows.bitDepth = 8;
    rows.user = this;
    rows.row = [](const void* user, int y) -> const void* {
      return static_cast<const ByteRows*>(user)->Row(y);
    };
    return rows;
  }

 private:
  // With scaling, all calls share one scratch row: a returned pointer holds its samples only until
  // the next call, and two threads must not read rows from the same object.
  const void* Row(int y) const {
    if (!scale_) return rows_[y];
    for (std::size_t i = 0; i < scratch_.size(); ++i) {
      const unsigned v = rows_[y][i];
      scratch_[i] = scale_->Valid(v) ? (*scale_)(v) : 255;
    }
    return scratch_.data();
  }

  // Borrowed from the image, which must stay alive while rows are read.
  unsigned char* const* rows_;
  int width_, height_, channels_;
  std::unique_ptr<DepthScale> scale_;
  mutable std::vector<unsigned char> scratch_;
};

// Into memory through a stream that grows as it is written.
template <typename Image>
Status EncodeToBytes(const Image& image, FileFormat format, std::vector<unsigned char>& bytes,
                     const WriteOptions& options) {
  char* buffer = nullptr;
  std::size_t size = 0;
  std::FILE* stream = open_memstream(&buffer, &size);
  if (!stream) return OutOfMemory("the encoded image");
  Status status = WriteImage(stream, image, format, options);
  // Closing comes before any use of buffer and size, since open_memstream guarantees them only
  // after a flush or close. It can also fail itself, when the last buffered bytes find no memory.
  const bool closed = std::fclose(stream) == 0;
  // An earlier failure of the encoder is kept, as it says more than the failed close.
  if (status && !closed) status = OutOfMemory("the encoded image");
  if (status) {
    try {
      // The copy is built aside and swapped in, so the caller's vector keeps its old contents on
      // any failure. Catching bad_alloc here lets the free below still run.
      std::vector<unsigned char> out(buffer, buffer + size);
      bytes.swap(out);
    } catch (const std::bad_alloc&) {
      status = OutOfMemory("the encoded image");
    }
  }
  std::free(buffer);
  return status;
}

}  // namespace

// Accepts 0 too, which stands for "not chosen": EncodeRows then puts in the default of the format.
Status CheckQuality(const WriteOptions& options) {
  if (options.quality < 0 || options.quality > 100) {
    return InvalidArgument("quality " + std::to_string(options.quality) +
                           " is not within 1 to 100");
  }
  return OkStatus();
}

Status EncodeRows(std::FILE* stream, const SampleRows& rows, FileFormat format,
                  const WriteOptions& options) {
  // Comes before the encoders so that text the format cannot hold is refused with nothing written
  // to the stream.
  if (Status s = CheckText(options.text, format); !s) return s;
  switch (format) {
    case FileFormat::kJpeg:
      return WriteJpeg(stream, rows, options.quality ? options.quality : 95, options.text);
    case FileFormat::kTiff:
      return WriteTiff(stream, rows, options.text);
    case FileFormat::kWebp:
      return WriteWebp(stream, rows, options.quality ? options.quality : kWebpLossless,
                       options.text);
    default:
      return WritePng(stream, rows, options.text);
  }
}

std::optional<FileFormat> FormatForWord(const std::string& word, FileFormat natural) {
  std::string lower = word;
  // The cast to unsigned char matters: std::tolower is undefined for negative values, which a
  // plain char above 127 can be.
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  for (const Ending& ending : kEndings) {
    if (lower == ending.word) return ending.format ? *ending.format : natural;
  }
  return std::nullopt;
}

// No ending means the natural format, but an unknown one gives nullopt: "edges" is written as
// Netpbm, while "edges.gif" becomes an error in WriteByName.
std::optional<FileFormat> FormatForName(const std::string& fileName, FileFormat natural) {
  if (fileName == "-") return natural;
  const std::string ending = EndingOf(fileName);
  if (ending.empty()) return natural;
  return FormatForWord(ending, natural);
}

const char* FormatWords() { return "pgm, ppm, pnm, pam, png, jpg, jpeg, tif, tiff, webp"; }

std::string UnknownEndingReason(const std::string& fileName, const char* chooser) {
  return "the ending '." + EndingOf(fileName) +
         "' names no format that is written (endings: .pgm .ppm .pnm .pam .png .jpg .jpeg .tif "
         ".tiff .webp; a name without one is Netpbm; " + chooser + " chooses one)";
}

const char* FormatExtension(FileFormat format) {
  switch (format) {
    case FileFormat::kPgm:
      return ".pgm";
    case FileFormat::kPpm:
      return ".ppm";
    case FileFormat::kPam:
      return ".pam";
    case FileFormat::kPng:
      return ".png";
    case FileFormat::kJpeg:
      return ".jpg";
    case FileFormat::kTiff:
      return ".tif";
    case FileFormat::kWebp:
      return ".webp";
  }
  return "";
}

Status WriteImage(std::FILE* stream, const GrayImage& image, FileFormat format,
                  const WriteOptions& options) {
  if (!HasRows(image.height, image.width, image.data)) {
    return InvalidArgument("the image holds no raster");
  }
  // Taken before the quality check, with the options passed on whole. For a format that cannot
  // hold alpha, the alpha is left out and the gray image is written alone.
  if (options.alpha && HoldsAlpha(format)) {
    return WriteGrayAndAlpha(stream, image, *options.alpha, format, options);
  }
  if (Status s = CheckQuality(options); !s) return s;
  // Written reads errno after a failure, so a value left by some earlier call must not remain.
  errno = 0;
  switch (format) {
    case FileFormat::kPgm:
      return Written(image.WriteTo(stream));
    case FileFormat::kPpm:
      return Written(WriteGrayAsPpm(stream, image));
    case FileFormat::kPam:
      return Written(WritePam(stream, image.width, image.height, 1, 255, image.data));
    default:
      break;
  }
  try {
    const ByteRows rows(image.data, image.width, image.height, 1, 255);
    return EncodeRows(stream, rows.Rows(), format, options);
  } catch (const std::bad_alloc&) {
    return OutOfMemory("the encoder");
  }
}

Status WriteImage(std::FILE* stream, const RgbImage& image, FileFormat format,
                  const WriteOptions& options) {
  if (!HasRows(image.height, image.width, image.data)) {
    return InvalidArgument("the image holds no raster");
  }
  if (Status s = CheckQuality(options); !s) return s;
  errno = 0;
  switch (format) {
    case FileFormat::kPgm:
      return Written(image.WriteGrayTo(stream));
    case FileFormat::kPpm:
      return Written(image.WriteTo(stream));
    case FileFormat::kPam:
      // Leaves the switch for the range check below, which returns the error.
      if (image.maxVal < 1 || image.maxVal > 65535) break;
      return Written(WritePam(stream, image.width, image.height, 3, image.maxVal, image.data));
    default:
      break;
  }
  if (image.maxVal < 1 || image.maxVal > 65535) {
    return InvalidArgument("maximum value " + std::to_string(image.maxVal) +
                           " cannot be written in this format");
  }
  try {
    const ByteRows rows(image.data, image.width, image.height, 3, image.maxVal);
    return EncodeRows(stream, rows.Rows(), format, options);
  } catch (const std::bad_alloc&) {
    return OutOfMemory("the encoder");
  }
}

namespace {

// The sample bytes of a raw Netpbm file of the raster, which the file
// holds at least; 0 for other formats (their size is not known ahead).
std::uint64_t RawSampleBytes(int width, int height, int channels, int maxVal,
                             FileFormat format) {
  // Widened to 64 bits before multiplying, so large images don't overflow int. A 100 x 50 pixmap
  // with maximum 65535 has 100 * 50 * 2 = 10000 here and 30000 bytes as PPM.
  const std::uint64_t samples = static_cast<std::uint64_t>(width) *
                                static_cast<std::uint64_t>(height) * (maxVal > 255 ? 2 : 1);
  switch (format) {
    case FileFormat::kPgm:
      return samples;
    case FileFormat::kPpm:
      return 3 * samples;
    case FileFormat::kPam:
      return channels * samples;
    default:
      return 0;
  }
}

std::uint64_t RawSampleBytes(const GrayImage& image, FileFormat format) {
  return RawSampleBytes(image.width, image.height, 1, 255, format);
}
std::uint64_t RawSampleBytes(const RgbImage& image, FileFormat format) {
  // Passes 255 whatever image.maxVal is, so one byte is counted for each sample.
  return RawSampleBytes(image.width, image.height, 3, 255, format);
}
std::uint64_t RawSampleBytes(const GrayImage16& image, FileFormat format) {
  return RawSampleBytes(image.width, image.height, 1, image.maxVal, format);
}
std::uint64_t RawSampleBytes(const RgbImage16& image, FileFormat format) {
  return RawSampleBytes(image.width, image.height, 3, image.maxVal, format);
}

template <typename Image>
Status WriteByName(const char* path, const Image& image, FileFormat natural,
                   const WriteOptions& options) {
  if (!path) return InvalidArgument("no file name");
  if (!HasRows(image.height, image.width, image.data)) {
    return InvalidArgument("the image holds no raster");
  }
  if (Status s = CheckQuality(options); !s) return s;
  // A format set in the options wins, and the name's ending is then not looked at, even an unknown
  // one.
  const std::optional<FileFormat> format =
      options.format ? options.format : FormatForName(path, natural);
  if (!format) return InvalidArgument(UnknownEndingReason(path));
  // The stream as first argument selects the stream overload of WriteImage, so this does not call
  // itself again.
  return WriteWholeFile(
      path, [&](std::FILE* stream) { return WriteImage(stream, image, *format, options); },
      RawSampleBytes(image, *format));
}

}  // namespace

Status WriteImage(const char* path, const GrayImage& image, const WriteOptions& options) {
  return WriteByName(path, image, FileFormat::kPgm, options);
}

Status WriteImage(const char* path, const RgbImage& image, const WriteOptions& options) {
  return WriteByName(path, image, FileFormat::kPpm, options);
}

Status WriteImage(const char* path, const GrayImage16& image, const WriteOptions& options) {
  return WriteByName(path, image, FileFormat::kPgm, options);
}

Status WriteImage(const char* path, const RgbImage16& image, const WriteOptions& options) {
  return WriteByName(path, image, FileFormat::kPpm, options);
}

Status WriteFloatTiff(const char* path, int width, int height, const float* values) {
  if (!path) return InvalidArgument("no file name");
  // Stricter than HasRows: zero width or height is refused here.
  if (width <= 0 || height <= 0 || !values) {
    return InvalidArgument("a TIFF cannot hold an image without pixels");
  }
  // The name's ending plays no part, and no expected size is passed.
  return WriteWholeFile(
      path, [&](std::FILE* stream) { return WriteFloatTiff(stream, width, height, values); });
}

Status EncodeImage(const GrayImage& image, FileFormat format, std::vector<unsigned char>& bytes,
                   const WriteOptions& options) {
  return EncodeToBytes(image, format, bytes, options);
}

Status EncodeImage(const RgbImage& image, FileFormat format, std::vector<unsigned char>& bytes,
                   const WriteOptions& options) {
  return EncodeToBytes(image, format, bytes, options);
}

Status EncodeImage(const GrayImage16& image, FileFormat format, std::vector<unsigned char>& bytes,
                   const WriteOptions& options) {
  return EncodeToBytes(image, format, bytes, options);
}

Status EncodeImage(const RgbImage16& image, FileFormat format, std::vector<unsigned char>& bytes,
                   const WriteOptions& options) {
  return EncodeToBytes(image, format, bytes, options);
}

}  // namespace grayedge
