#pragma once

// Streams of frames: several Netpbm, PNG, JPEG or WebP images one after
// another, as `ffmpeg -f image2pipe -c:v ppm|png|mjpeg -` writes them.

#include <cstdio>
#include <functional>
#include <string>

#include "cli/image_job.h"
#include "cli/options.h"
#include "grayedge/status.h"
#include "grayedge/image_loader.h"

namespace grayedge::cli {

// Loads the images of `stream` in order, handing each to `each` with its
// number (from 1), until the stream ends (white space after an image is not
// another image). Stops at the first failure; past the first frame its
// reason says which frame ("frame 3: ...").
Status ForEachFrame(std::FILE* stream,
                    const std::function<Status(LoadedImage& image, long frame)>& each,
                    const LoadOptions& load = LoadOptions());

// `grayedge COMMAND - OUT`: every image on standard input gives one output
// image on OUT, in order. OUT "-" receives each as soon as it is done, in
// any format but TIFF frame after frame; a named OUT is written whole at
// the end (a Netpbm stream when there are several frames; the other
// formats hold one). Returns the exit status.
int RunFrameStream(const ImageWork& work, const CommonOptions& options, const std::string& out);

// `grayedge COMMAND - --out-dir DIR`: frame N of standard input is written
// whole to DIR/NAME, NAME being options.frameName with N in it, and the
// format's ending unless the pattern has one. Stops at the first failure;
// the frames before it stay written. Returns the exit status.
int RunFramesToFolder(const ImageWork& work, const CommonOptions& options);

}  // namespace grayedge::cli
