// Placeholder implementation over the Netpbm readers (PGM and raw PPM);
// replaced by the full loader.
#include "loader/image_loader.h"

#include <cerrno>

#include "netpbm/netpbm_reader.h"

namespace grayedge {

const char* FormatName(ImageFormat format) {
  switch (format) {
    case ImageFormat::kPbm: return "PBM";
    case ImageFormat::kPgm: return "PGM";
    case ImageFormat::kPpm: return "PPM";
    case ImageFormat::kPam: return "PAM";
    case ImageFormat::kPng: return "PNG";
    case ImageFormat::kJpeg: return "JPEG";
  }
  return "?";
}

Status LoadImage(std::FILE* stream, LoadedImage& image) {
  AnyImage any;
  if (!ReadAnyImage(stream, any)) return Rejected("not an image this reader takes");
  image.info.format = any.header.pixmap ? ImageFormat::kPpm : ImageFormat::kPgm;
  image.info.plain = any.header.plain;
  image.info.width = any.header.width;
  image.info.height = any.header.height;
  image.info.maxVal = any.header.maxVal;
  image.info.channels = any.header.pixmap ? 3 : 1;
  image.colour = any.header.pixmap;
  if (image.colour) {
    image.rgb = std::move(any.rgb);
  } else {
    image.gray = std::move(any.gray);
  }
  return OkStatus();
}

Status LoadImage(const char* fileName, LoadedImage& image) {
  std::FILE* stream = std::fopen(fileName, "rb");
  if (!stream) return SystemError(errno);
  const Status status = LoadImage(stream, image);
  std::fclose(stream);
  return status;
}

bool MoreImagesFollow(std::FILE* stream) {
  const int c = std::getc(stream);
  if (c == EOF) return false;
  std::ungetc(c, stream);
  return true;
}

Status ReadImageInfo(std::FILE* stream, ImageInfo& info) {
  LoadedImage image;
  const Status status = LoadImage(stream, image);
  if (status) info = image.info;
  return status;
}

Status ReadImageInfo(const char* fileName, ImageInfo& info) {
  std::FILE* stream = std::fopen(fileName, "rb");
  if (!stream) return SystemError(errno);
  const Status status = ReadImageInfo(stream, info);
  std::fclose(stream);
  return status;
}

}  // namespace grayedge
