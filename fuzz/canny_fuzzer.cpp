// Both detectors on a fuzzed graymap with small sigma and fuzzed
// thresholds, checked against the scalar reference of the test suite.
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "fuzz/fuzz_input.h"
#include "image/gray_image.h"
#include "support/canny_reference.h"

namespace {

float FromByte(std::uint8_t b) { return (static_cast<int>(b) - 32) / 100.0f; }

bool Same(const grayedge::GrayImage& a, const grayedge::GrayImage& b) {
  for (int y = 0; y < a.height; ++y) {
    if (a.width && std::memcmp(a.data[y], b.data[y], a.width) != 0) return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The last three bytes choose sigma (0 to 2.55), high and low (-0.32 to 2.23).
  if (size < 3 || size > (1 << 14)) return 0;
  const float sigma = data[size - 3] / 100.0f;
  const float high = FromByte(data[size - 2]), low = FromByte(data[size - 1]);
  grayedge::fuzz::SilenceMessages();
  std::FILE* stream = grayedge::fuzz::OpenBytes(data, size - 3, false);
  if (!stream) std::abort();
  grayedge::GrayImage image;
  const bool read = image.ReadFrom(stream);
  std::fclose(stream);
  if (!read || static_cast<long>(image.height) * image.width > 64 * 64) return 0;

  for (bool searched : {false, true}) {
    grayedge::GrayImage fast(image), slow(image);
    const bool done = searched ? fast.CannyEdgesSearched(high, low, sigma)
                               : fast.CannyEdges(high, low, sigma);
    if (!done) std::abort();
    grayedge::test::ReferenceCanny(slow, high, low, sigma, searched);
    if (!Same(fast, slow)) std::abort();
  }
  return 0;
}
