#pragma once

// A TIFF written row by row into a file that can seek, for maps too large
// to hold: deflated strips, or, for a file that could pass 4 GiB, a tiled
// BigTIFF (256 x 256 tiles, as `tiffcp -8` writes and every libtiff reads).

#include <memory>
#include <vector>

#include "grayedge/image_text.h"

#include "grayedge/status.h"

namespace grayedge {

class TiffRowWriter {
 public:
  TiffRowWriter();
  ~TiffRowWriter();
  TiffRowWriter(const TiffRowWriter&) = delete;
  TiffRowWriter& operator=(const TiffRowWriter&) = delete;

  // Gray samples of `bits` (8, or 16 in host order) on descriptor `fd`,
  // which stays open; a tiled BigTIFF when the samples could pass 4 GiB.
  // `text`: its Software and Description entries become the TIFF's tags.
  Status Open(int fd, int width, int height, int bits, const std::vector<ImageText>& text = {});
  // The same with the choice made: `big` for a tiled BigTIFF.
  Status Open(int fd, int width, int height, int bits, bool big,
              const std::vector<ImageText>& text = {});
  // The next `count` rows, in order.
  Status Rows(const void* const* rows, int count);
  // Writes the directory; the file is complete.
  Status Close();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace grayedge
