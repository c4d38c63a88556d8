// The 16-bit rasters as files: Netpbm at their own maximum value; PNG, for
// now, scaled to 8 bits.
#include <cerrno>
#include <string>
#include <vector>

#include "grayedge/gray_conversion.h"
#include "grayedge/image_writer.h"
#include "loader/depth_scale.h"
#include "loader/png_writer.h"
#include "netpbm/writer16.h"

namespace grayedge {

namespace {

Status Written(bool ok) { return ok ? OkStatus() : SystemError(errno ? errno : EIO); }

// Why the raster cannot be written, or "": no rows, a maximum value no
// file can state, or a sample above it (the file would be invalid).
template <typename Raster>
std::string Unwritable(const Raster& image, std::size_t rowSamples) {
  if (!image.data || image.height < 0 || image.width < 0) return "the image holds no raster";
  if (image.maxVal < 1 || image.maxVal > 65535) {
    return "maximum value " + std::to_string(image.maxVal) + " is outside 1..65535";
  }
  for (int y = 0; y < image.height; ++y) {
    for (std::size_t i = 0; i < rowSamples; ++i) {
      if (image.data[y][i] > image.maxVal) {
        return "sample " + std::to_string(image.data[y][i]) + " is above the maximum value " +
               std::to_string(image.maxVal);
      }
    }
  }
  return "";
}

// PNG from the 16-bit rows, scaled to 8 bits by the loader's rule for the
// raster's maximum value.
template <typename Raster>
Status WriteScaledPng(std::FILE* stream, const Raster& image, int channels) {
  const DepthScale scale(image.maxVal);
  std::vector<unsigned char> row(static_cast<std::size_t>(image.width) * channels);
  return WritePng(stream, image.width, image.height, channels, [&](int y) -> const unsigned char* {
    for (std::size_t i = 0; i < row.size(); ++i) row[i] = scale(image.data[y][i]);
    return row.data();
  });
}

}  // namespace

Status WriteImage(std::FILE* stream, const GrayImage16& image, FileFormat format) {
  const std::size_t width = static_cast<std::size_t>(image.width);
  if (std::string why = Unwritable(image, width); !why.empty()) return InvalidArgument(why);
  errno = 0;
  switch (format) {
    case FileFormat::kPgm:
      return Written(
          WriteNetpbm16(stream, "P5", image.width, image.height, image.maxVal, width,
                        [&image](int y) -> const std::uint16_t* { return image.data[y]; }));
    case FileFormat::kPpm: {
      std::vector<std::uint16_t> row(3 * width);
      return Written(WriteNetpbm16(stream, "P6", image.width, image.height, image.maxVal, 3 * width,
                                   [&](int y) -> const std::uint16_t* {
                                     for (std::size_t x = 0; x < width; ++x) {
                                       row[3 * x] = row[3 * x + 1] = row[3 * x + 2] =
                                           image.data[y][x];
                                     }
                                     return row.data();
                                   }));
    }
    case FileFormat::kPng:
      break;
  }
  return WriteScaledPng(stream, image, 1);
}

Status WriteImage(std::FILE* stream, const RgbImage16& image, FileFormat format) {
  const std::size_t width = static_cast<std::size_t>(image.width);
  if (std::string why = Unwritable(image, 3 * width); !why.empty()) return InvalidArgument(why);
  errno = 0;
  switch (format) {
    case FileFormat::kPgm: {
      std::vector<std::uint16_t> row(width);
      return Written(WriteNetpbm16(stream, "P5", image.width, image.height, image.maxVal, width,
                                   [&](int y) -> const std::uint16_t* {
                                     ConvertRowToGray(image.data[y], row.data(), width);
                                     return row.data();
                                   }));
    }
    case FileFormat::kPpm:
      return Written(
          WriteNetpbm16(stream, "P6", image.width, image.height, image.maxVal, 3 * width,
                        [&image](int y) -> const std::uint16_t* { return image.data[y]; }));
    case FileFormat::kPng:
      break;
  }
  return WriteScaledPng(stream, image, 3);
}

}  // namespace grayedge
