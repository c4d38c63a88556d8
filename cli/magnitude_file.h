#pragma once

// `--magnitude FILE`: the normalised gradient magnitude of each detection.
// A name ending in .tif or .tiff gets the floats themselves (one frame);
// any other a 16-bit graymap, each sample Round(min(m, 1) x 65535) (formed
// in double): a PNG for a name ending in .png (one frame), else a raw PGM of
// maximum 65535, one image per frame (a Netpbm stream for several frames).
// All through the library's writers.

#include <string>

#include "common/output_file.h"
#include "grayedge/status.h"
#include "grayedge/canny_options.h"
#include "grayedge/image_writer.h"

namespace grayedge::cli {

// The 16-bit sample of a normalised magnitude.
unsigned MagnitudeSample(float magnitude);

class MagnitudeFile {
 public:
  explicit MagnitudeFile(std::string path);
  // Adds one frame's plane; the file is opened with the first.
  Status Add(const CannyPlanes& planes);
  // Puts the file in place, whole.
  Status Commit();
  const std::string& path() const { return path_; }

 private:
  std::string path_;
  FileFormat format_;  // kPgm, kPng or kTiff
  long frames_ = 0;
  OutputFile file_;
};

}  // namespace grayedge::cli
