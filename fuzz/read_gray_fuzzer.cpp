// GrayImage reading: a measured file and a pipe must agree, and reading in
// place into rows of the file's size must give the same samples.
#include <cstdlib>
#include <cstring>

#include "fuzz/fuzz_input.h"
#include "grayedge/gray_image.h"

namespace {

bool SameImage(const grayedge::GrayImage& a, const grayedge::GrayImage& b) {
  if (a.height != b.height || a.width != b.width || a.maxVal != b.maxVal) return false;
  for (int y = 0; y < a.height; ++y) {
    if (a.width && std::memcmp(a.data[y], b.data[y], a.width) != 0) return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > (1 << 16)) return 0;
  grayedge::fuzz::SilenceMessages();
  std::FILE* file = grayedge::fuzz::OpenBytes(data, size, true);
  std::FILE* pipe = grayedge::fuzz::OpenBytes(data, size, false);
  if (!file || !pipe) std::abort();
  grayedge::GrayImage fromFile, fromPipe;
  const bool fileOk = fromFile.ReadFrom(file);
  const bool pipeOk = fromPipe.ReadFrom(pipe);
  std::fclose(file);
  std::fclose(pipe);
  if (fileOk != pipeOk) std::abort();
  if (!fileOk) {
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
