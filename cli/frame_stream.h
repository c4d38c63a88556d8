#pragma once

// Streams of frames: several Netpbm images one after another, as
// `ffmpeg -f image2pipe -c:v ppm -` writes them and netpbm reads them.

#include <cstdio>
#include <functional>

#include "common/status.h"
#include "loader/image_loader.h"

namespace grayedge::cli {

// Loads the images of `stream` in order, handing each to `each`, until the
// stream ends (white space after an image is not another image). Stops at the first failure; past the first frame its reason
// says which frame ("frame 3: ...", counting from 1).
Status ForEachFrame(std::FILE* stream, const std::function<Status(LoadedImage& image)>& each);

}  // namespace grayedge::cli
