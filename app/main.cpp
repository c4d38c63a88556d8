// togray: converts "mobil000.ppm" in the working directory to the 8-bit
// graymap "out.pgm". Arguments are ignored. Exits 1, leaving "out.pgm" as it
// was, when the input is missing or rejected, and 1 when "out.pgm" cannot be
// written.
#include <cstdio>
#include <memory>

#include "common/messages.h"
#include "image/gray_image.h"
#include "image/rgb_image.h"

int main() {
  using grayedge::GrayImage;
  using grayedge::RgbImage;

  auto colour = std::make_unique<RgbImage>("mobil000.ppm");
  if (!colour->data) return 1;  // the reader has said why
  auto gray = std::make_unique<GrayImage>(colour->height, colour->width);
  colour->ToGray(*gray);
  if (!gray->Write("out.pgm")) {
    grayedge::Message("Cannot write out.pgm!\n");
    return 1;
  }
  return 0;
}
