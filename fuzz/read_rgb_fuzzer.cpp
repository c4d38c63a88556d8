// RgbImage reading: a measured file and a pipe must agree, and a rejected
// file leaves a raster that holds rows exactly as it was.
#include <cstdlib>

#include "fuzz/fuzz_checks.h"
#include "fuzz/fuzz_input.h"
#include "grayedge/rgb_image.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > (1 << 16)) return 0;
  grayedge::fuzz::SilenceMessages();
  const unsigned char colour[3] = {1, 2, 3};
  grayedge::RgbImage fromFile(2, 2, colour), fromPipe;
  unsigned char** oldRows = fromFile.data;
  if (!grayedge::fuzz::ReadFromFileAndPipe(data, size, fromFile, fromPipe)) {
    if (fromFile.data != oldRows || fromFile.height != 2 || fromFile.data[1][5] != 1) std::abort();
    return 0;
  }
  if (fromFile.height != fromPipe.height || fromFile.width != fromPipe.width ||
      fromFile.maxVal != fromPipe.maxVal ||
      !grayedge::fuzz::SameRows(fromFile.data, fromPipe.data, fromFile.height,
                                3 * static_cast<std::size_t>(fromFile.width))) {
    std::abort();
  }
  return 0;
}
