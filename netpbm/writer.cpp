/*
 * Writes gray and RGB images of one byte a sample as raw Netpbm files. Write refuses an image
 * without data, then has WriteFile call back into WriteTo with the open stream; WriteTo passes the
 * magic, sizes and rows to WriteNetpbm, which joins the text from NetpbmHeader and the rows in one
 * WriteRows call. WriteNetpbmHeader puts out the header alone.
 */
#include "netpbm/writer.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <string>

#include "common/row_writer.h"
#include "grayedge/messages.h"
#include "grayedge/gray_image.h"
#include "grayedge/rgb_image.h"

namespace grayedge {

namespace {
constexpr const char* kCommentLine = "#this is a pgm file in binaray format";

// Samples are single bytes: a maximum outside 1..255 would make a file no
// reader takes, or one that claims two-byte samples.
bool WritableMaxVal(int maxVal) {
  if (1 <= maxVal && maxVal <= 255) return true;
  Message("Cannot write a PPM with maximum value %d (it must be 1 to 255)!\n", maxVal);
  // WriteFile builds its status from errno, so a value left by an earlier call must not stand in
  // for this reason.
  errno = EINVAL;
  return false;
}

// The sample bytes of a raster as a raw Netpbm file.
std::uint64_t SampleBytes(int height, std::size_t rowBytes) {
  // A negative height would become a huge count in the cast, so it reserves nothing.
  return height > 0 ? static_cast<std::uint64_t>(height) * rowBytes : 0;
}
}  // namespace

std::string NetpbmHeader(const char* magic, int width, int height, int maxVal) {
  char header[128];
  const int length =
      std::snprintf(header, sizeof header, "%s\n%s\n%d %d\n%d\n", magic, kCommentLine, width,
                    height, maxVal);
  // snprintf returns the length the whole text needs, even when it was cut, so the header must fit
  // the buffer: a two-letter magic and three 11-character numbers make 77 characters. A negative
  // result, an error, gives an empty string.
  return std::string(header, static_cast<std::size_t>(std::max(length, 0)));
}

bool WriteNetpbmHeader(std::FILE* stream, const char* magic, int width, int height, int maxVal) {
  // The empty raster has no size a file could state.
  if (width < 0 || height < 0) return false;
  const std::string header = NetpbmHeader(magic, width, height, maxVal);
  return std::fwrite(header.data(), 1, header.size(), stream) == header.size();
}

bool WriteNetpbm(std::FILE* stream, const char* magic, int width, int height, int maxVal,
                 unsigned char* const* rows, std::size_t rowBytes) {
  if (!rows || width < 0 || height < 0) return false;
  return WriteRows(stream, NetpbmHeader(magic, width, height, maxVal), rows, height, rowBytes);
}

bool GrayImage::WriteTo(std::FILE* stream) const {
  // The maximum value is fixed at 255 here, unlike the RGB writer, which states the image's own.
  return WriteNetpbm(stream, "P5", width, height, 255, data, static_cast<std::size_t>(width));
}

bool GrayImage::Write(const char* fileName) const {
  if (!data) return false;
  return WriteFile(fileName, [this](std::FILE* stream) { return WriteTo(stream); },
                   SampleBytes(height, static_cast<std::size_t>(width)));
}

bool RgbImage::WriteTo(std::FILE* stream) const {
  if (!WritableMaxVal(maxVal)) return false;
  return WriteNetpbm(stream, "P6", width, height, maxVal, data,
                     3 * static_cast<std::size_t>(width));
}

bool RgbImage::Write(const char* fileName) const {
  if (!data) return false;
  if (!WritableMaxVal(maxVal)) return false;  // before any file exists
  return WriteFile(fileName, [this](std::FILE* stream) { return WriteTo(stream); },
                   SampleBytes(height, 3 * static_cast<std::size_t>(width)));
}

}  // namespace grayedge
