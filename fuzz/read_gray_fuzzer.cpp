// GrayImage reading: a measured file and a pipe must agree, and reading in
// place into rows of the file's size must give the same samples.
#include <cstdlib>

#include "fuzz/fuzz_checks.h"
#include "fuzz/fuzz_input.h"
#include "grayedge/gray_image.h"

namespace {

bool SameImage(const grayedge::GrayImage& a, const grayedge::GrayImage& b) {
  return a.height == b.height && a.width == b.width && a.maxVal == b.maxVal &&
         grayedge::fuzz::SameRows(a.data, b.data, a.height, a.width);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > (1 << 16)) return 0;
  grayedge::fuzz::SilenceMessages();
  grayedge::GrayImage fromFile, fromPipe;
  if (!grayedge::fuzz::ReadFromFileAndPipe(data, size, fromFile, fromPipe)) {
    if (fromFile.data || fromFile.height != -1) std::abort();  // rejected: left as it was
    return 0;
  }
  if (!SameImage(fromFile, fromPipe)) std::abort();

  // Again into rows of the same size, which are overwritten in place.
  grayedge::GrayImage inPlace(fromFile.height, fromFile.width, 0x5A);
  unsigned char** rows = inPlace.data;
  std::FILE* again = grayedge::fuzz::OpenBytes(data, size, true);
  if (!again) std::abort();
  if (!inPlace.ReadFrom(again) || inPlace.data != rows || !SameImage(inPlace, fromFile)) {
    std::abort();
  }
  std::fclose(again);
  return 0;
}
