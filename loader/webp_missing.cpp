// WebP in a build without libwebp: refused by name, both ways.
#include "loader/format_loaders.h"
#include "loader/webp_writer.h"

namespace grayedge {

namespace {
constexpr const char* kMissing = "WebP is not read or written by this build (made without libwebp)";
}

Status LoadWebp(std::FILE*, LoadedImage&, const DecodeOptions&) { return Rejected(kMissing); }
Status ReadWebpInfo(std::FILE*, ImageInfo&) { return Rejected(kMissing); }
Status LoadWebpBytes(const void*, std::size_t, LoadedImage&, const DecodeOptions&) { return Rejected(kMissing); }
Status WriteWebp(std::FILE*, const SampleRows&, int, const std::vector<ImageText>&) { return InvalidArgument(kMissing); }

}  // namespace grayedge
