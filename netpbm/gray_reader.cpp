#include <cstring>

#include "image/raster_ownership.h"
#include "image/row_storage.h"
#include "netpbm/netpbm_reader.h"
#include "netpbm/raster_reader.h"
#include "netpbm/stream_file.h"

namespace grayedge {

bool ReadGrayRaster(std::FILE* stream, const NetpbmHeader& header, GrayImage& image) {
  const char* kind = KindName(header);
  const std::size_t rowBytes = static_cast<std::size_t>(header.width);
  // The raster is read into new rows first, so a broken file changes nothing.
  unsigned char** rows = header.plain ? ReadPlainRaster(stream, header.height, header.width, kind)
                                      : ReadRawRaster(stream, header.height, rowBytes, kind);
  if (!rows) return false;

  if (image.data && image.height == header.height && image.width == header.width) {
    // Rows of the file's size are kept and overwritten in place.
    for (int i = 0; i < header.height; ++i) {
      if (rowBytes) std::memcpy(image.data[i], rows[i], rowBytes);
    }
    FreeRows(rows, header.height);
  } else {
    ReplaceRows(image, rows, header.height, header.width);
  }
  image.maxVal = header.maxVal;
  return true;
}

bool GrayImage::Read(const char* fileName) { return ReadFile(*this, fileName); }

bool GrayImage::ReadFrom(std::FILE* stream) {
  NetpbmHeader header;
  return ReadNetpbmHeader(stream, NetpbmKind::kGraymap, header) &&
         ReadGrayRaster(stream, header, *this);
}

}  // namespace grayedge
