#pragma once

// `--chains FILE`: the edge chains of a frame, in the format FILE's ending
// names (any case): .json {"width", "height", "chains": [[[x, y], ...]]};
// .geojson a FeatureCollection, a LineString a chain (a Point for a chain of
// one point) in pixel coordinates, y down; .csv the rows chain, point, x,
// y, magnitude, angle; .svg a polyline a chain (a dot for one point) over
// the image's size, its pixel (column, row) centred at (column, row).
// Numbers are the shortest decimals that read back as the same doubles.
// Written whole or not at all.

#include <optional>
#include <string>

#include "grayedge/edge_chains.h"
#include "grayedge/status.h"

namespace grayedge::cli {

enum class ChainsFormat { kJson, kGeoJson, kCsv, kSvg };

// The format of a name, or none for another ending.
std::optional<ChainsFormat> ChainsFormatOf(const std::string& name);

class ChainsFile {
 public:
  explicit ChainsFile(std::string path);
  // Whether the points need their angles (CSV holds them).
  bool WantsAngles() const { return format_ == ChainsFormat::kCsv; }
  // Keeps one frame's chains; a second frame fails.
  Status Add(EdgeChains chains);
  // Writes the file, whole.
  Status Commit();
  const std::string& path() const { return path_; }

 private:
  std::string path_;
  ChainsFormat format_;
  bool added_ = false;
  EdgeChains chains_;
};

}  // namespace grayedge::cli
