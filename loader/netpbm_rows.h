#pragma once

// Rows of a raw Netpbm file (PGM, PPM, PAM of gray or colour, 8 or 16 bits),
// read by offset, in any order and as often as asked, as gray samples: for
// frames read band by band, never held whole. Colour converts per row as
// the loader's `gray` option converts; depth as the loader's (8 bits, or
// with keepDepth a file of maximum value above 255 at its own depth).

#include <cstdint>
#include <vector>

#include "grayedge/image_loader.h"
#include "loader/band_rows.h"
#include "grayedge/status.h"

namespace grayedge {

class NetpbmRows : public BandRows {
 public:
  NetpbmRows() = default;
  ~NetpbmRows();
  NetpbmRows(const NetpbmRows&) = delete;
  NetpbmRows& operator=(const NetpbmRows&) = delete;

  // Opens `path` and reads its header. kRejected, with a reason, for a file
  // that is no raw Netpbm raster of gray or colour samples (plain forms,
  // bitmaps, other formats), or whose raster is shorter than its header says.
  Status Open(const char* path, bool keepDepth, const GrayWeights& weights);
  // With `keepColour`, a colour file's rows are red, green, blue samples
  // (3 a pixel) instead of gray, at the same depth.
  Status Open(const char* path, bool keepDepth, bool keepColour);
  // Samples a pixel of the rows Read gives: 3 for kept colour, else 1.
  int channels() const { return keepColour_ ? 3 : 1; }

  // Rows first .. first + count - 1 as gray samples: `bytes` (8-bit) or
  // `words` (16-bit) point to `count` rows that stay valid until the next
  // call. Rows are read in parallel pieces. kRejected for a sample above the
  // maximum value, kSystem when reading fails.
  Status Read(int first, int count, const unsigned char* const*& bytes,
              const std::uint16_t* const*& words) override;

 private:
  int fd_ = -1;
  GrayWeights weights_{};
  long long rasterOffset_ = 0;
  bool keepColour_ = false;
  int samplesPerPixel_ = 1;  // alpha, when present, follows the colour samples
  int bytesPerSample_ = 1;
  std::vector<unsigned char> bytes_;
  std::vector<std::uint16_t> words_;
  std::vector<const unsigned char*> byteRows_;
  std::vector<const std::uint16_t*> wordRows_;
};

}  // namespace grayedge
