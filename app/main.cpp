// togray: converts "mobil000.ppm" in the working directory to the 8-bit
// graymap "out.pgm". Arguments are ignored. Exits 1, leaving "out.pgm" as it
// was, when the input is missing or rejected, and when "out.pgm" cannot be
// written: it is replaced only once the new file is complete (see
// common/output_file.h), also on a full disk or a fatal signal.
#include <memory>
#include <new>

#include "grayedge/messages.h"
#include "common/output_file.h"
#include "grayedge/rgb_image.h"

namespace {

int Run() {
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

}  // namespace

int main() {
  grayedge::ReserveStandardStreams();
  try {
    return Run();
  } catch (const std::bad_alloc&) {
    grayedge::Message("Out of memory!\n");
    return 1;
  }
}
