// togray: converts "mobil000.ppm" in the working directory to the 8-bit
// graymap "out.pgm". Arguments are ignored. Exits 1, leaving "out.pgm" as it
// was, when the input is missing or rejected, and 1 when "out.pgm" cannot be
// written.
#include <memory>

#include "common/messages.h"
#include "image/rgb_image.h"

int main() {
  auto colour = std::make_unique<grayedge::RgbImage>("mobil000.ppm");
  if (!colour->data) return 1;  // the reader has said why
  // The gray rows go straight to the file: the same bytes as converting into
  // a gray raster and writing it, without a second frame in memory.
  if (!colour->WriteGray("out.pgm")) {
    grayedge::Message("Cannot write out.pgm!\n");
    return 1;
  }
  return 0;
}
