#pragma once

#include "grayedge/rgb_image.h"

namespace grayedge::tools {

// A deterministic outdoor scene (sky, sun, hills, houses, a road, grain) of
// any size, for the bundled sample, tests and benchmarks. The same size and
// seed always give the same bytes.
RgbImage MakeScene(int height, int width, unsigned seed = 1);

}  // namespace grayedge::tools
