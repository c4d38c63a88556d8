// Placeholder implementation: Netpbm only; PNG is filled in with the loader.
#include "loader/image_writer.h"

#include <cctype>
#include <cerrno>

namespace grayedge {

FileFormat FormatForName(const std::string& fileName, FileFormat otherwise) {
  if (fileName.size() >= 4) {
    std::string ending = fileName.substr(fileName.size() - 4);
    for (char& c : ending) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (ending == ".png") return FileFormat::kPng;
  }
  return otherwise;
}

Status WriteImage(std::FILE* stream, const GrayImage& image, FileFormat format) {
  if (format != FileFormat::kPgm) return InvalidArgument("format not written yet");
  return image.WriteTo(stream) ? OkStatus() : SystemError(errno);
}

Status WriteImage(std::FILE* stream, const RgbImage& image, FileFormat format) {
  if (format == FileFormat::kPgm) {
    return image.WriteGrayTo(stream) ? OkStatus() : SystemError(errno);
  }
  if (format != FileFormat::kPpm) return InvalidArgument("format not written yet");
  return image.WriteTo(stream) ? OkStatus() : SystemError(errno);
}

}  // namespace grayedge
