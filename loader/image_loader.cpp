/*
 * Loads an image from a file, a stream or memory, picking the decoder by the first byte.
 * LoadStored and DecodeStored run the decoder and give the image as stored; LoadImage and
 * DecodeImage then turn it with Orient, while the Into functions go through LoadInto, which leaves
 * the turning to the copy into the caller's rows. Overloads taking a file name open it with
 * WithFile and call the stream version. A load builds its result in a local LoadedImage and hands
 * it over at the end, so a failed one leaves the caller's image or info as it was.
 */
#include "grayedge/image_loader.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <new>
#include <string>
#include <utility>

#include "loader/format_loaders.h"
#include "loader/given_rows.h"
#include "loader/orient_image.h"
#include "netpbm/header_reader.h"

namespace grayedge {

namespace {

enum class Family { kNetpbm, kPng, kJpeg, kTiff, kWebp };

// The family by the first byte, which each reader then checks further.
bool FamilyOf(int first, Family& family) {
  // The cases are unsigned byte values, as getc gives them: 0xFF is 255 and stays apart from EOF.
  // A signed char would hold -1 there and match no case.
  switch (first) {
    case 'P':
      family = Family::kNetpbm;
      return true;
    case 0x89:
      family = Family::kPng;
      return true;
    case 0xFF:
      family = Family::kJpeg;
      return true;
    case 'I':  // "II*\0", little-endian
    case 'M':  // "MM\0*", big-endian
      family = Family::kTiff;
      return true;
    case 'R':  // "RIFF....WEBP"
      family = Family::kWebp;
      return true;
    default:
      return false;
  }
}

constexpr const char* kUnknownFormat = "not a PNG, JPEG, TIFF, WebP or Netpbm file";

// Tells the family by the first byte, which is pushed back.
Status Recognise(std::FILE* stream, Family& family) {
  const int first = std::getc(stream);
  if (first == EOF) {
    // getc gives EOF for a failed read and for an empty stream alike; ferror tells them apart. The
    // callers clear errno beforehand, so a nonzero value here is not left over from earlier work,
    // and EIO stands in when none was set.
    return std::ferror(stream) ? SystemError(errno ? errno : EIO) : Rejected("the file is empty");
  }
  // One byte of pushback is all that C guarantees. It needs no seek, so a pipe works too.
  std::ungetc(first, stream);
  if (!FamilyOf(first, family)) return Rejected(kUnknownFormat);
  return OkStatus();
}

// A read that failed because the stream did is the system's failure.
Status WithStreamError(std::FILE* stream, Status status) {
  // A decoder may see a failing disk or pipe as a file cut short and reject it. Only that code is
  // replaced; out of memory and other failures pass through.
  if (!status && status.code == Status::Code::kRejected && std::ferror(stream)) {
    return SystemError(errno ? errno : EIO);
  }
  return status;
}

// Runs a decoder call, turns std::bad_alloc into a status, then lets WithStreamError look at the
// outcome. Other exceptions pass through.
template <typename Call>
Status Guarded(std::FILE* stream, Call call) {
  Status status;
  try {
    status = call();
  } catch (const std::bad_alloc&) {
    status = OutOfMemory("the image");
  }
  return WithStreamError(stream, std::move(status));
}

template <typename Call>
Status WithFile(const char* fileName, Call call) {
  std::FILE* stream = std::fopen(fileName, "rb");
  if (!stream) return SystemError(errno);
  const Status status = call(stream);
  std::fclose(stream);
  return status;
}

// Turns a freshly loaded image as its file says it is shown.
Status Orient(LoadedImage& loaded, const LoadOptions& options) {
  if (!options.orient || loaded.info.orientation == 1) return OkStatus();
  if (Status s = OrientImage(loaded, loaded.info.orientation); !s) return s;
  loaded.orientation = loaded.info.orientation;
  return OkStatus();
}

DecodeOptions Decoding(const LoadOptions& options, GivenRows* given) {
  DecodeOptions decode;
  // Assigns just the LoadOptions part of decode and leaves the members DecodeOptions adds at their
  // defaults. A null given means that the load goes into rasters.
  static_cast<LoadOptions&>(decode) = options;
  decode.given = given;
  return decode;
}

// Reads the image as stored (not turned) into a fresh `loaded`.
Status LoadStored(std::FILE* stream, LoadedImage& loaded, const DecodeOptions& options) {
  errno = 0;
  Family family;
  if (Status s = Recognise(stream, family); !s) return s;
  return Guarded(stream, [&] {
    switch (family) {
      case Family::kNetpbm:
        return LoadNetpbm(stream, loaded, options);
      case Family::kPng:
        return LoadPng(stream, loaded, options);
      case Family::kTiff:
        return LoadTiff(stream, loaded, options);
      case Family::kWebp:
        return LoadWebp(stream, loaded, options);
      case Family::kJpeg:
        break;
    }
    return LoadJpeg(stream, loaded, options);
  });
}

Status DecodeStored(const void* data, std::size_t size, LoadedImage& loaded,
                    const DecodeOptions& options) {
  // Must come before the first byte is read below.
  if (size == 0) return Rejected("the file is empty");
  Family family;
  if (!FamilyOf(*static_cast<const unsigned char*>(data), family)) return Rejected(kUnknownFormat);
  // TIFF and WebP decode from memory as they are; the others read a stream.
  if (family == Family::kTiff || family == Family::kWebp) {
    try {
      return family == Family::kTiff ? LoadTiffBytes(data, size, loaded, options)
                                     : LoadWebpBytes(data, size, loaded, options);
    } catch (const std::bad_alloc&) {
      return OutOfMemory("the image");
    }
  }
  // Opened with "rb", so the stream only reads the bytes although fmemopen takes a non-const
  // pointer. They must stay in place until fclose.
  std::FILE* stream = fmemopen(const_cast<void*>(data), size, "rb");
  if (!stream) return SystemError(errno ? errno : ENOMEM);
  const Status status = LoadStored(stream, loaded, options);
  std::fclose(stream);
  return status;
}

// What is left of a regular file from the stream's place; 0 for a pipe,
// a memory stream or anything else of unknown size.
std::size_t BytesLeft(std::FILE* stream) {
  // A memory stream has no descriptor. For a regular file of 1000 bytes with the stream at 200 the
  // result is 800; a failed ftell gives 0.
  const int descriptor = fileno(stream);
  struct stat status;
  if (descriptor < 0 || fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode)) return 0;
  const long at = std::ftell(stream);
  if (at < 0 || at > status.st_size) return 0;
  return static_cast<std::size_t>(status.st_size - at);
}

// `load(loaded, options)` into the caller's rows where the decoder could
// put it there, else into rasters that are then turned and copied.
template <typename Load>
Status LoadInto(const RowsFor& into, std::size_t inputBytes, ImageInfo& info,
                const LoadOptions& options, Load load) {
  GivenRows given;
  given.into = &into;
  given.inputBytes = inputBytes;
  LoadedImage loaded;
  if (Status s = load(loaded, Decoding(options, &given)); !s) return s;
  Status status;
  try {
    // Turned in the copy to the caller's rows, as Orient would turn it.
    const int turn = options.orient ? loaded.info.orientation : 1;
    // Without given.table the image is in the rasters of loaded and is copied out once. With it
    // and turn 1 the caller's rows already hold the result and both steps are skipped. With it and
    // another turn the rows hold the stored layout: they are copied back, then CopyToGivenRows
    // asks for rows of the turned shape, say 200 by 300 where 300 by 200 was stored under
    // orientation 6. The caller's rows function must therefore cope with more than one call in a
    // load, with different shapes.
    if (given.table && turn != 1) status = CopyFromGivenRows(given, loaded);
    if (status && (!given.table || turn != 1)) {
      status = CopyToGivenRows(loaded, options.keepAlpha, turn, into);
    }
  } catch (const std::bad_alloc&) {
    status = OutOfMemory("the image");
  }
  if (!status) return status;
  info = loaded.info;
  return OkStatus();
}

}  // namespace

const char* FormatName(ImageFormat format) {
  switch (format) {
    case ImageFormat::kPbm:
      return "PBM";
    case ImageFormat::kPgm:
      return "PGM";
    case ImageFormat::kPpm:
      return "PPM";
    case ImageFormat::kPam:
      return "PAM";
    case ImageFormat::kPng:
      return "PNG";
    case ImageFormat::kJpeg:
      return "JPEG";
    case ImageFormat::kTiff:
      return "TIFF";
    case ImageFormat::kWebp:
      return "WebP";
  }
  return "?";
}

Status LoadImage(std::FILE* stream, LoadedImage& image) {
  return LoadImage(stream, image, LoadOptions());
}

Status LoadImage(std::FILE* stream, LoadedImage& image, const LoadOptions& options) {
  LoadedImage loaded;
  if (Status s = LoadStored(stream, loaded, Decoding(options, nullptr)); !s) return s;
  if (Status s = Orient(loaded, options); !s) return s;
  image = std::move(loaded);
  return OkStatus();
}

Status DecodeImage(const void* data, std::size_t size, LoadedImage& image,
                   const LoadOptions& options) {
  LoadedImage loaded;
  Status status = DecodeStored(data, size, loaded, Decoding(options, nullptr));
  try {
    // Orient works outside the handlers in DecodeStored, so running out of memory during the turn
    // is caught here.
    if (status) status = Orient(loaded, options);
  } catch (const std::bad_alloc&) {
    status = OutOfMemory("the image");
  }
  if (!status) return status;
  image = std::move(loaded);
  return OkStatus();
}

Status LoadImageInto(std::FILE* stream, const RowsFor& into, ImageInfo& info,
                     const LoadOptions& options) {
  // Measured before the first byte is read, so it counts the whole input still to come.
  return LoadInto(into, BytesLeft(stream), info, options,
                  [&](LoadedImage& loaded, const DecodeOptions& decode) {
                    return LoadStored(stream, loaded, decode);
                  });
}

Status LoadImageInto(const char* fileName, const RowsFor& into, ImageInfo& info,
                     const LoadOptions& options) {
  return WithFile(fileName,
                  [&](std::FILE* stream) { return LoadImageInto(stream, into, info, options); });
}

Status DecodeImageInto(const void* data, std::size_t size, const RowsFor& into, ImageInfo& info,
                       const LoadOptions& options) {
  return LoadInto(into, size, info, options, [&](LoadedImage& loaded, const DecodeOptions& decode) {
    return DecodeStored(data, size, loaded, decode);
  });
}

Status LoadImage(const char* fileName, LoadedImage& image) {
  return WithFile(fileName, [&](std::FILE* stream) { return LoadImage(stream, image); });
}

Status LoadImage(const char* fileName, LoadedImage& image, const LoadOptions& options) {
  return WithFile(fileName, [&](std::FILE* stream) { return LoadImage(stream, image, options); });
}

bool MoreImagesFollow(std::FILE* stream) {
  int c;
  do {
    // White space is consumed for good and only the first other byte goes back: "\nP5" gives true
    // with the stream at P, and a lone "\n" gives false.
    c = std::getc(stream);
  } while (IsNetpbmSpace(c));
  if (c == EOF) return false;
  std::ungetc(c, stream);
  return true;
}

// info goes straight to the reader, with no local copy in between, and no turn is applied to it
// here.
Status ReadImageInfo(std::FILE* stream, ImageInfo& info) {
  errno = 0;
  Family family;
  if (Status s = Recognise(stream, family); !s) return s;
  return Guarded(stream, [&] {
    switch (family) {
      case Family::kNetpbm:
        return ReadNetpbmInfo(stream, info);
      case Family::kPng:
        return ReadPngInfo(stream, info);
      case Family::kTiff:
        return ReadTiffInfo(stream, info);
      case Family::kWebp:
        return ReadWebpInfo(stream, info);
      case Family::kJpeg:
        break;
    }
    return ReadJpegInfo(stream, info);
  });
}

Status ReadImageInfo(const char* fileName, ImageInfo& info) {
  return WithFile(fileName, [&](std::FILE* stream) { return ReadImageInfo(stream, info); });
}

}  // namespace grayedge
