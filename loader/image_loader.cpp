#include "grayedge/image_loader.h"

#include <cerrno>
#include <new>
#include <string>
#include <utility>

#include "loader/format_loaders.h"
#include "netpbm/header_reader.h"

namespace grayedge {

namespace {

enum class Family { kNetpbm, kPng, kJpeg };

// Tells the family by the first byte, which is pushed back.
Status Recognise(std::FILE* stream, Family& family) {
  const int first = std::getc(stream);
  if (first == EOF) {
    return std::ferror(stream) ? SystemError(errno ? errno : EIO) : Rejected("the file is empty");
  }
  std::ungetc(first, stream);
  switch (first) {
    case 'P':
      family = Family::kNetpbm;
      return OkStatus();
    case 0x89:
      family = Family::kPng;
      return OkStatus();
    case 0xFF:
      family = Family::kJpeg;
      return OkStatus();
    default:
      return Rejected("not a PNG, JPEG or Netpbm file");
  }
}

// A read that failed because the stream did is the system's failure.
Status WithStreamError(std::FILE* stream, Status status) {
  if (!status && status.code == Status::Code::kRejected && std::ferror(stream)) {
    return SystemError(errno ? errno : EIO);
  }
  return status;
}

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
  }
  return "?";
}

Status LoadImage(std::FILE* stream, LoadedImage& image) {
  return LoadImage(stream, image, LoadOptions());
}

Status LoadImage(std::FILE* stream, LoadedImage& image, const LoadOptions& options) {
  errno = 0;
  Family family;
  if (Status s = Recognise(stream, family); !s) return s;
  LoadedImage loaded;
  const Status status = Guarded(stream, [&] {
    switch (family) {
      case Family::kNetpbm:
        return LoadNetpbm(stream, loaded, options);
      case Family::kPng:
        return LoadPng(stream, loaded, options);
      case Family::kJpeg:
        break;
    }
    return LoadJpeg(stream, loaded);
  });
  if (!status) return status;
  image = std::move(loaded);
  return OkStatus();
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
    c = std::getc(stream);
  } while (IsNetpbmSpace(c));
  if (c == EOF) return false;
  std::ungetc(c, stream);
  return true;
}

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
