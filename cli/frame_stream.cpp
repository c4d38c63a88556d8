#include "cli/frame_stream.h"

#include <string>

namespace grayedge::cli {

Status ForEachFrame(std::FILE* stream, const std::function<Status(LoadedImage& image)>& each) {
  for (long frame = 1;; ++frame) {
    LoadedImage image;
    Status status = LoadImage(stream, image);
    if (status) status = each(image);
    if (!status) {
      if (frame > 1) status.reason = "frame " + std::to_string(frame) + ": " + status.reason;
      return status;
    }
    if (!MoreImagesFollow(stream)) return OkStatus();
  }
}

}  // namespace grayedge::cli
