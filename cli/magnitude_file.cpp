/*
 * Writes planes of gradient magnitudes to one file, in a format fixed at construction by the
 * path's ending. Add turns a plane into 16-bit samples, or passes the floats on for TIFF, and
 * writes it to a stream opened on first use. Commit comes after the last Add.
 */
#include "cli/magnitude_file.h"

#include <algorithm>
#include <cctype>

#include "grayedge/gray_image16.h"
#include "grayedge/image_writer.h"
#include "grayedge/round.h"

namespace grayedge::cli {

namespace {

// Only the name's tail is lowered, so `ending` must be given in lower case: "M.PNG" matches
// ".png". The length test keeps the unsigned subtraction from wrapping.
bool EndsWith(const std::string& name, const std::string& ending) {
  if (name.size() < ending.size()) return false;
  std::string end = name.substr(name.size() - ending.size());
  for (char& c : end) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return end == ending;
}

}  // namespace

unsigned MagnitudeSample(float magnitude) {
  // Clamped at both ends to fit 16 bits: 2.0 becomes 1.0 and gives 65535, while -0.1 rounds to a
  // negative number and gives 0.
  const double m = std::min(1.0, static_cast<double>(magnitude));
  return static_cast<unsigned>(std::max(0, Round(m * 65535.0)));
}

MagnitudeFile::MagnitudeFile(std::string path) : path_(std::move(path)) {
  format_ = EndsWith(path_, ".png")                                  ? FileFormat::kPng
            : EndsWith(path_, ".tif") || EndsWith(path_, ".tiff") ? FileFormat::kTiff
                                                                     : FileFormat::kPgm;
}

Status MagnitudeFile::Add(const CannyPlanes& planes) {
  if (format_ != FileFormat::kPgm && frames_ > 0) {
    return InvalidArgument(std::string(format_ == FileFormat::kPng ? "a PNG" : "this TIFF") +
                           " file holds one image; write the magnitudes of frames as PGM");
  }
  if (planes.width <= 0 || planes.height <= 0) return InvalidArgument("the image has no pixels");
  GrayImage16 samples;
  if (format_ != FileFormat::kTiff) {
    samples = GrayImage16(planes.height, planes.width);
    if (!samples.data) return OutOfMemory("the magnitude plane's samples");
    // The pointer runs on from row to row, so the plane must hold width x height floats without
    // padding.
    const float* m = planes.magnitude.data();
    for (int y = 0; y < planes.height; ++y) {
      for (int x = 0; x < planes.width; ++x) {
        samples.data[y][x] = static_cast<std::uint16_t>(MagnitudeSample(*m++));
      }
    }
  }
  // Opened only after the checks and the conversion, so a plane refused there opens no file.
  if (!file_.stream()) {
    if (Status status = file_.Open(path_.c_str()); !status) return status;
  }
  ++frames_;
  if (format_ == FileFormat::kTiff) {
    return WriteFloatTiff(file_.stream(), planes.width, planes.height, planes.magnitude.data());
  }
  return WriteImage(file_.stream(), samples, format_);
}

Status MagnitudeFile::Commit() {
  // When no frame opened the file, there is nothing to put in place and this succeeds.
  if (!file_.stream()) return OkStatus();
  return file_.Commit();
}

}  // namespace grayedge::cli
