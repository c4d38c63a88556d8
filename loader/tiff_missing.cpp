// TIFF in a build without libtiff: refused by name, both ways.
#include "loader/format_loaders.h"
#include "grayedge/image_writer.h"
#include "loader/tiff_writer.h"

namespace grayedge {

namespace {
constexpr const char* kMissing = "TIFF is not read or written by this build (made without libtiff)";
}

Status LoadTiff(std::FILE*, LoadedImage&, const LoadOptions&) { return Rejected(kMissing); }
Status ReadTiffInfo(std::FILE*, ImageInfo&) { return Rejected(kMissing); }
Status LoadTiffBytes(const void*, std::size_t, LoadedImage&, const LoadOptions&) { return Rejected(kMissing); }
Status WriteTiff(std::FILE*, const SampleRows&, const std::vector<ImageText>&) { return InvalidArgument(kMissing); }
Status WriteFloatTiff(std::FILE*, int, int, const float*) { return InvalidArgument(kMissing); }

}  // namespace grayedge
