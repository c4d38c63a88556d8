#pragma once

// Gray rows of a frame for runs that never hold it whole: asked for in
// chunks (rows first .. first + count - 1), in order within a pass and
// again from the top for the next pass, as the band stages read a file.
// Raw Netpbm and TIFF are read by offset (any chunk, at any time); PNG and
// JPEG are decoded in order from the start for each pass, keeping only the
// rows of the chunk asked for.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "grayedge/gray_conversion.h"
#include "grayedge/image_loader.h"
#include "grayedge/status.h"

namespace grayedge {

class BandRows {
 public:
  virtual ~BandRows() = default;
  const ImageInfo& info() const { return info_; }
  int height() const { return info_.height; }
  int width() const { return info_.width; }
  // 16-bit samples (keepDepth and a file deeper than 8 bits).
  bool deep() const { return deep_; }

  // Rows first .. first + count - 1 as gray samples: `bytes` (8-bit) or
  // `words` (16-bit) point to `count` rows that stay valid until the next
  // call. kRejected for a file found broken on the way.
  virtual Status Read(int first, int count, const unsigned char* const*& bytes,
                      const std::uint16_t* const*& words) = 0;
  // What the reader holds for each row of a chunk besides the rows it
  // hands over, for a caller's budget.
  virtual long long HeldBytesPerRow() const { return 0; }
  // Whether any chunk is read by offset (raw Netpbm, TIFF), not decoded
  // from the start of the file (PNG, JPEG).
  virtual bool ByOffset() const { return true; }

 protected:
  // Hands `rows` (8-bit or, when deep, 16-bit) to Read's caller.
  void Hand(const std::vector<const void*>& rows, const unsigned char* const*& bytes,
            const std::uint16_t* const*& words) const {
    bytes = deep_ ? nullptr : reinterpret_cast<const unsigned char* const*>(rows.data());
    words = deep_ ? reinterpret_cast<const std::uint16_t* const*>(rows.data()) : nullptr;
  }

  ImageInfo info_;
  bool deep_ = false;
};

// The rows of the image file `path`, converted and scaled as the loader's
// `gray` option with this depth and these weights converts them. kRejected,
// with the reason, for a file no reader here takes by rows: "PNG
// (interlaced) is not read by rows" and the like.
Status OpenBandRows(const char* path, bool keepDepth, const GrayWeights& weights,
                    std::unique_ptr<BandRows>& rows);

// A decoder of rows in order, for formats read from the start each pass.
class RowDecoder {
 public:
  virtual ~RowDecoder() = default;
  // Back to the first row, for a new pass (also before the first).
  virtual Status Restart() = 0;
  // The next row's gray samples, width of them: into `bytes`, or `words`
  // for 16-bit rows.
  virtual Status NextRow(unsigned char* bytes, std::uint16_t* words) = 0;
  // Once the last row is decoded: what follows it checked.
  virtual Status Finish() { return OkStatus(); }
};

// The decoders of each format; null with the reason in `status` for a file
// not read by rows.
std::unique_ptr<RowDecoder> PngRowDecoder(const char* path, bool keepDepth,
                                          const GrayWeights& weights, ImageInfo& info,
                                          bool& deep, Status& status);
// TIFF by offset: the strips or tiles of a chunk's rows, as asked for.
Status OpenTiffRows(const char* path, bool keepDepth, const GrayWeights& weights,
                    std::unique_ptr<BandRows>& rows);
std::unique_ptr<RowDecoder> JpegRowDecoder(const char* path, const GrayWeights& weights,
                                           ImageInfo& info, Status& status);

}  // namespace grayedge
