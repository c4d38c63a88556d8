/*
 * Reads a raw PPM into an RgbImage. Read opens the file and calls ReadFrom, which parses the
 * header and, if that succeeds, lets ReadRgbRaster load the samples; the image is touched only
 * once the whole raster has been read.
 */
#include "image/raster_ownership.h"
#include "netpbm/netpbm_reader.h"
#include "netpbm/raster_reader.h"
#include "netpbm/stream_file.h"

namespace grayedge {

bool ReadRgbRaster(std::FILE* stream, const NetpbmHeader& header, RgbImage& image) {
  const std::size_t rowBytes = 3 * static_cast<std::size_t>(header.width);
  unsigned char** rows = ReadRawRaster(stream, header.height, rowBytes, KindName(header));
  if (!rows) return false;
  ReplaceRows(image, rows, header.height, header.width);
  image.maxVal = header.maxVal;
  return true;
}

bool RgbImage::Read(const char* fileName) { return ReadFile(*this, fileName); }

bool RgbImage::ReadFrom(std::FILE* stream) {
  NetpbmHeader header;
  return ReadNetpbmHeader(stream, NetpbmKind::kPixmap, header) &&
         ReadRgbRaster(stream, header, *this);
}

}  // namespace grayedge
