#pragma once

// Each image command as options and the work they ask for on one image, so
// that the same work can run over one file, many files or a stream.

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cli/image_job.h"
#include "cli/options.h"
#include "grayedge/canny_options.h"

namespace grayedge::cli {

struct GrayOptions {
  CommonOptions common;
  GrayWeights weights = kLConeWeights;  // --weights
};
// gray: the image in gray; a pixmap is converted exactly as togray
// converts, or with the weights given. A file deeper than 8 bits stays at
// its depth (its maximum value kept) unless `options` ask for 8 bits.
ImageWork GrayWork(const GrayOptions& options);

// The largest |--sigma| the program takes. The library takes any sigma, but
// the kernel's half-width grows as 3.26 sigma (208 pixels at 64) and the
// work per pixel with its square.
constexpr float kLargestSigma = 64.0f;

struct EdgesOptions {
  CommonOptions common;
  float sigma = 1.0f;
  float low = 0.1f;
  float high = 0.2f;
  float ratio = 0.5f;  // --ratio: otsu's low as a fraction of its high
  BorderMode border = BorderMode::kZero;  // --border
  bool searched = false;
  ThresholdMode thresholds = ThresholdMode::kRelative;  // --thresholds
  float maxMagnitude = 0.0f;  // --max-magnitude; 0: each frame's own largest
  bool steady = false;        // --steady: every frame by the first frame's largest
  std::string magnitudeFile;  // --magnitude FILE; empty: none
  std::string maskFile;       // --mask FILE; empty: none
  std::shared_ptr<GrayImage> mask;  // its image, once loaded
  // A mask a frame of its size would not fit in memory beside: never held
  // whole, read band by band with the frame's rows; its size as shown
  // and its Exif orientation, from its header.
  bool maskInBands = false;
  int maskWidth = 0, maskHeight = 0, maskOrientation = 1;
  std::string chainsFile;     // --chains FILE; empty: none
  GrayWeights weights = kLConeWeights;  // --weights, for a pixmap
  // --sigma, --low, --high and --max-magnitude as typed, for warnings that
  // name them ("1e-400", which is 0 as a float); empty when not given.
  std::string sigmaText, lowText, highText, maxMagnitudeText, ratioText;
};
// edges: the Canny edge map of the image in gray, detected on 16-bit
// samples for a file deeper than 8 bits (unless --depth 8); the map is
// 8-bit, 255 on edges, whatever the input's depth.
ImageWork EdgesWork(const EdgesOptions& options);

struct Marker {
  bool plus = false;
  int x = 0, y = 0;
};
struct MarkOptions {
  CommonOptions common;
  std::vector<Marker> markers;               // in the order given
  std::optional<int> value;                  // plus markers on a graymap; 255 when not given
  std::optional<std::array<int, 3>> colour;  // squares on a pixmap, R,G,B; red when not given
};
// mark: the markers drawn in order; a marker that leaves the image is
// skipped with a warning.
ImageWork MarkWork(const MarkOptions& options);

}  // namespace grayedge::cli
