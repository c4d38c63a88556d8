#pragma once

// Streams of frames: several Netpbm images one after another, as
// `ffmpeg -f image2pipe -c:v ppm -` writes them and netpbm reads them.

#include <cstdio>
#include <functional>

#include "common/status.h"
#include "loader/image_loader.h"

namespace grayedge::cli {

// True when another image follows the one just loaded from `stream`. White
// space between images is skipped, as netpbm does, so a file that ends in a
// line feed holds one image.
bool AnotherImageFollows(std::FILE* stream);

// Loads the images of `stream` in order, handing each to `each`, until the
// stream ends. Stops at the first failure; past the first frame its reason
// says which frame ("frame 3: ...", counting from 1).
Status ForEachFrame(std::FILE* stream, const std::function<Status(LoadedImage& image)>& each);

}  // namespace grayedge::cli
