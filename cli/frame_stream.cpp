#include "cli/frame_stream.h"

#include <cctype>
#include <string>

namespace grayedge::cli {

bool AnotherImageFollows(std::FILE* stream) {
  int c;
  do {
    c = std::getc(stream);
  } while (c != EOF && std::isspace(c));
  if (c == EOF) return false;
  std::ungetc(c, stream);
  return MoreImagesFollow(stream);
}

Status ForEachFrame(std::FILE* stream, const std::function<Status(LoadedImage& image)>& each) {
  for (long frame = 1;; ++frame) {
    LoadedImage image;
    Status status = LoadImage(stream, image);
    if (status) status = each(image);
    if (!status) {
      if (frame > 1) status.reason = "frame " + std::to_string(frame) + ": " + status.reason;
      return status;
    }
    if (!AnotherImageFollows(stream)) return OkStatus();
  }
}

}  // namespace grayedge::cli
