#include "grayedge/image_writer.h"

#include <cctype>
#include <cerrno>
#include <cstdint>
#include <vector>

#include "common/output_file.h"
#include "loader/depth_scale.h"
#include "loader/png_writer.h"
#include "netpbm/writer.h"

namespace grayedge {

namespace {

Status Written(bool ok) { return ok ? OkStatus() : SystemError(errno ? errno : EIO); }

bool HasRows(int height, int width, const void* data) { return data && height >= 0 && width >= 0; }

// A graymap as a pixmap: each sample in all three channels.
bool WriteGrayAsPpm(std::FILE* stream, const GrayImage& image) {
  if (!WriteNetpbmHeader(stream, "P6", image.width, image.height, 255)) return false;
  std::vector<unsigned char> row(3 * static_cast<std::size_t>(image.width));
  for (int y = 0; y < image.height; ++y) {
    for (int x = 0; x < image.width; ++x) {
      row[3 * x] = row[3 * x + 1] = row[3 * x + 2] = image.data[y][x];
    }
    if (std::fwrite(row.data(), 1, row.size(), stream) != row.size()) return false;
  }
  return std::fflush(stream) == 0;
}

}  // namespace

FileFormat FormatForName(const std::string& fileName, FileFormat otherwise) {
  if (fileName.size() < 4) return otherwise;
  std::string ending = fileName.substr(fileName.size() - 4);
  for (char& c : ending) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (ending == ".png") return FileFormat::kPng;
  if (ending == ".pgm") return FileFormat::kPgm;
  if (ending == ".ppm") return FileFormat::kPpm;
  return otherwise;
}

Status WriteImage(std::FILE* stream, const GrayImage& image, FileFormat format) {
  if (!HasRows(image.height, image.width, image.data)) {
    return InvalidArgument("the image holds no raster");
  }
  errno = 0;
  switch (format) {
    case FileFormat::kPgm:
      return Written(image.WriteTo(stream));
    case FileFormat::kPpm:
      return Written(WriteGrayAsPpm(stream, image));
    case FileFormat::kPng:
      break;
  }
  return WritePng(stream, image.width, image.height, 1,
                  [&image](int y) -> const unsigned char* { return image.data[y]; });
}

Status WriteImage(std::FILE* stream, const RgbImage& image, FileFormat format) {
  if (!HasRows(image.height, image.width, image.data)) {
    return InvalidArgument("the image holds no raster");
  }
  errno = 0;
  switch (format) {
    case FileFormat::kPgm:
      return Written(image.WriteGrayTo(stream));
    case FileFormat::kPpm:
      return Written(image.WriteTo(stream));
    case FileFormat::kPng:
      break;
  }
  if (image.maxVal == 255) {
    return WritePng(stream, image.width, image.height, 3,
                    [&image](int y) -> const unsigned char* { return image.data[y]; });
  }
  // PNG samples are 8-bit: another maximum is scaled as the loader scales.
  if (image.maxVal < 1 || image.maxVal > 65535) {
    return InvalidArgument("maximum value " + std::to_string(image.maxVal) +
                           " cannot be written as PNG");
  }
  const DepthScale scale(image.maxVal);
  std::vector<unsigned char> row(3 * static_cast<std::size_t>(image.width));
  return WritePng(stream, image.width, image.height, 3, [&](int y) -> const unsigned char* {
    for (std::size_t i = 0; i < row.size(); ++i) {
      const unsigned v = image.data[y][i];
      row[i] = scale.Valid(v) ? scale(v) : 255;
    }
    return row.data();
  });
}

namespace {

template <typename Image>
Status WriteByName(const char* path, const Image& image, FileFormat natural,
                   const WriteOptions& options) {
  if (!path) return InvalidArgument("no file name");
  if (!HasRows(image.height, image.width, image.data)) {
    return InvalidArgument("the image holds no raster");
  }
  if (options.quality < 0 || options.quality > 100) {
    return InvalidArgument("quality must lie within 0 .. 100, not " +
                           std::to_string(options.quality));
  }
  const FileFormat format = options.format ? *options.format : FormatForName(path, natural);
  return WriteWholeFile(path,
                        [&](std::FILE* stream) { return WriteImage(stream, image, format); });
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

}  // namespace grayedge
