// TIFF in a build without libtiff: refused by name, both ways.
#include "loader/format_loaders.h"
#include "grayedge/image_writer.h"
#include "loader/band_rows.h"
#include "loader/tiff_row_writer.h"
#include "loader/tiff_writer.h"

namespace grayedge {

namespace {
// The stubs below that return a Status all carry this one text, so a caller sees the same reason
// from each.
constexpr const char* kMissing = "TIFF is not read or written by this build (made without libtiff)";
}

// The arguments are unnamed because none is read: the stream is not touched and the image stays as
// the caller left it.
Status LoadTiff(std::FILE*, LoadedImage&, const DecodeOptions&) { return Rejected(kMissing); }
Status ReadTiffInfo(std::FILE*, ImageInfo&) { return Rejected(kMissing); }
Status LoadTiffBytes(const void*, std::size_t, LoadedImage&, const DecodeOptions&) { return Rejected(kMissing); }
// Writing answers InvalidArgument where reading answers Rejected, with the same text.
Status WriteTiff(std::FILE*, const SampleRows&, const std::vector<ImageText>&) { return InvalidArgument(kMissing); }
Status WriteFloatTiff(std::FILE*, int, int, const float*) { return InvalidArgument(kMissing); }
// unique_ptr<State> needs a complete State where the constructor and destructor are defined, so an
// empty one stands here. Open never fills state_.
struct TiffRowWriter::State {};
TiffRowWriter::TiffRowWriter() = default;
TiffRowWriter::~TiffRowWriter() = default;
Status TiffRowWriter::Open(int, int, int, int, const std::vector<ImageText>&) {
  return InvalidArgument(kMissing);
}
Status TiffRowWriter::Open(int, int, int, int, bool, const std::vector<ImageText>&) {
  return InvalidArgument(kMissing);
}
Status TiffRowWriter::Rows(const void* const*, int) { return InvalidArgument(kMissing); }
Status TiffRowWriter::Close() { return InvalidArgument(kMissing); }
Status OpenTiffRows(const char*, bool, const GrayWeights&, std::unique_ptr<BandRows>&) {
  return Rejected(kMissing);
}

}  // namespace grayedge
