// The Exif orientation reader on any bytes: every read within them (ASan
// sees one past the end, as the block is copied to a buffer of its exact
// size), and an answer that is either an orientation, none, or a reason.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "loader/exif_orientation.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::vector<unsigned char> block(data, data + size);
  const grayedge::ExifOrientation o = grayedge::ReadExifOrientation(block.data(), block.size());
  if (o.value < 0 || o.value > 8) std::abort();
  if (o.value != 0 && !o.problem.empty()) std::abort();
  return 0;
}
