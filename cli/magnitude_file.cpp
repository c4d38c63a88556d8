#include "cli/magnitude_file.h"

#include <spng.h>

#include <algorithm>
#include <cerrno>
#include <cctype>
#include <memory>
#include <vector>

#include "cli/float_tiff.h"
#include "grayedge/round.h"

namespace grayedge::cli {

namespace {

bool EndsWith(const std::string& name, const std::string& ending) {
  if (name.size() < ending.size()) return false;
  std::string end = name.substr(name.size() - ending.size());
  for (char& c : end) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return end == ending;
}

// Row y of the plane as big-endian 16-bit samples, as both formats store them.
void SampleRow(const CannyPlanes& planes, int y, std::vector<unsigned char>& row) {
  const float* m = planes.magnitude.data() + static_cast<std::size_t>(y) * planes.width;
  row.resize(2 * static_cast<std::size_t>(planes.width));
  for (int x = 0; x < planes.width; ++x) {
    const unsigned sample = MagnitudeSample(m[x]);
    row[2 * x] = static_cast<unsigned char>(sample >> 8);
    row[2 * x + 1] = static_cast<unsigned char>(sample & 0xff);
  }
}

Status WritePgm16(std::FILE* stream, const CannyPlanes& planes) {
  std::fprintf(stream, "P5\n%d %d\n65535\n", planes.width, planes.height);
  std::vector<unsigned char> row;
  for (int y = 0; y < planes.height; ++y) {
    SampleRow(planes, y, row);
    if (std::fwrite(row.data(), 1, row.size(), stream) != row.size()) break;
  }
  if (std::ferror(stream)) return SystemError(errno ? errno : EIO);
  return OkStatus();
}

struct ContextDeleter {
  void operator()(spng_ctx* ctx) const { spng_ctx_free(ctx); }
};

int WriteToStream(spng_ctx*, void* user, void* source, std::size_t length) {
  return std::fwrite(source, 1, length, static_cast<std::FILE*>(user)) == length ? 0
                                                                                 : SPNG_IO_ERROR;
}

Status WritePng16(std::FILE* stream, const CannyPlanes& planes) {
  std::unique_ptr<spng_ctx, ContextDeleter> ctx(spng_ctx_new(SPNG_CTX_ENCODER));
  if (!ctx) return OutOfMemory("the PNG encoder");
  spng_ihdr ihdr = {};
  ihdr.width = static_cast<std::uint32_t>(planes.width);
  ihdr.height = static_cast<std::uint32_t>(planes.height);
  ihdr.bit_depth = 16;
  ihdr.color_type = SPNG_COLOR_TYPE_GRAYSCALE;
  errno = 0;
  auto failed = [&](int e) -> Status {
    if (e == SPNG_IO_ERROR) return SystemError(errno ? errno : EIO);
    if (e == SPNG_EMEM) return OutOfMemory("the PNG encoder");
    return InvalidArgument(std::string("PNG cannot be written: ") + spng_strerror(e));
  };
  if (int e = spng_set_png_stream(ctx.get(), WriteToStream, stream)) return failed(e);
  if (int e = spng_set_ihdr(ctx.get(), &ihdr)) return failed(e);
  if (int e = spng_encode_image(ctx.get(), nullptr, 0, SPNG_FMT_PNG,
                                SPNG_ENCODE_PROGRESSIVE | SPNG_ENCODE_FINALIZE)) {
    return failed(e);
  }
  std::vector<unsigned char> row;
  for (int y = 0; y < planes.height; ++y) {
    SampleRow(planes, y, row);
    const int e = spng_encode_row(ctx.get(), row.data(), row.size());
    if (e == SPNG_EOI) break;
    if (e) return failed(e);
  }
  return OkStatus();
}

}  // namespace

unsigned MagnitudeSample(float magnitude) {
  const double m = std::min(1.0, static_cast<double>(magnitude));
  return static_cast<unsigned>(std::max(0, Round(m * 65535.0)));
}

MagnitudeFile::MagnitudeFile(std::string path) : path_(std::move(path)) {
  kind_ = EndsWith(path_, ".png")                                  ? Kind::kPng
          : EndsWith(path_, ".tif") || EndsWith(path_, ".tiff") ? Kind::kTiff
                                                                   : Kind::kPgm;
}

Status MagnitudeFile::Add(const CannyPlanes& planes) {
  if (kind_ != Kind::kPgm && frames_ > 0) {
    return InvalidArgument(std::string(kind_ == Kind::kPng ? "a PNG" : "this TIFF") +
                           " file holds one image; write the magnitudes of frames as PGM");
  }
  if (planes.width <= 0 || planes.height <= 0) return InvalidArgument("the image has no pixels");
  if (!file_.stream()) {
    if (Status status = file_.Open(path_.c_str()); !status) return status;
  }
  ++frames_;
  switch (kind_) {
    case Kind::kPng:
      return WritePng16(file_.stream(), planes);
    case Kind::kTiff:
      return WriteFloatTiff(file_.stream(), planes.width, planes.height, planes.magnitude.data());
    case Kind::kPgm:
      break;
  }
  return WritePgm16(file_.stream(), planes);
}

Status MagnitudeFile::Commit() {
  if (!file_.stream()) return OkStatus();
  return file_.Commit();
}

}  // namespace grayedge::cli
