// RgbImage reading: a measured file and a pipe must agree, and a rejected
// file leaves a raster that holds rows exactly as it was.
#include <cstdlib>
#include <cstring>

#include "fuzz/fuzz_input.h"
#include "grayedge/rgb_image.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > (1 << 16)) return 0;
  grayedge::fuzz::SilenceMessages();
  std::FILE* file = grayedge::fuzz::OpenBytes(data, size, true);
  std::FILE* pipe = grayedge::fuzz::OpenBytes(data, size, false);
  if (!file || !pipe) std::abort();
  const unsigned char colour[3] = {1, 2, 3};
  grayedge::RgbImage fromFile(2, 2, colour), fromPipe;
  unsigned char** oldRows = fromFile.data;
  const bool fileOk = fromFile.ReadFrom(file);
  const bool pipeOk = fromPipe.ReadFrom(pipe);
  std::fclose(file);
  std::fclose(pipe);
  if (fileOk != pipeOk) std::abort();
  if (!fileOk) {
    if (fromFile.data != oldRows || fromFile.height != 2 || fromFile.data[1][5] != 1) std::abort();
    return 0;
  }
  if (fromFile.height != fromPipe.height || fromFile.width != fromPipe.width ||
      fromFile.maxVal != fromPipe.maxVal) {
    std::abort();
  }
  const std::size_t rowBytes = 3 * static_cast<std::size_t>(fromFile.width);
  for (int y = 0; y < fromFile.height; ++y) {
    if (rowBytes && std::memcmp(fromFile.data[y], fromPipe.data[y], rowBytes) != 0) std::abort();
  }
  return 0;
}
