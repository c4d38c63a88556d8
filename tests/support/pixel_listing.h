#pragma once

// Pixels as other tools print them (plain Netpbm) and as the loader holds
// them, in one form that compares and prints.

#include <ostream>
#include <string>
#include <vector>

#include "grayedge/image_loader.h"

namespace grayedge::test {

// What an image reads as: colour or gray, width, height, then 8-bit samples.
struct Pixels {
  bool colour = false;
  std::vector<int> numbers;
  bool operator==(const Pixels& o) const { return colour == o.colour && numbers == o.numbers; }
};
std::ostream& operator<<(std::ostream& out, const Pixels& p);

// A plain PBM, PGM or PPM (maximum 255) as a tool printed it.
Pixels FromPlainListing(const std::string& text);
Pixels FromLoaded(const LoadedImage& image);
// The 8-bit samples of the loaded raster (gray or RGB), row after row.
std::vector<int> Samples(const LoadedImage& image);
// A gray image's pixels as colour, each sample in all three channels.
Pixels AsColour(const Pixels& gray);

}  // namespace grayedge::test
