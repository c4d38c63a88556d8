#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "grayedge/canny_options.h"

namespace grayedge {

// Rows of the image's samples as floats (exact: they are integers up to
// 65535), zero-padded around the image: a source pixel outside the image
// reads 0, and adding 0 * weight to a response leaves it as it is
// (responses start at +0 and never become -0), so the padding gives exactly
// the sums that skip such pixels, with no bounds tests. A band holds the
// rows that `bandRows` consecutive output rows need.
// Rows are padded to a whole number of `strip` pixels (RowKernels::strip):
// the loops run to paddedWidth, past the image's last column.
// With a border mode other than kZero, the padding holds the samples that
// the mode reads there instead (CannyOptions::border), rows and columns.
struct BandShape {
  int width = 0, bandRows = 0, padRows = 0, padCols = 0;
  std::size_t paddedWidth = 0, stride = 0;
  BorderMode border = BorderMode::kZero;
  BandShape() = default;
  BandShape(int width, int bandRows, int padRows, int padCols, std::size_t strip,
            BorderMode border = BorderMode::kZero);
  std::ptrdiff_t Offset(int dy, int dx) const {
    return static_cast<std::ptrdiff_t>(dy) * static_cast<std::ptrdiff_t>(stride) + dx;
  }
};

class PaddedBand {
 public:
  // False when memory cannot be had.
  bool Allocate(const BandShape& shape);
  bool Allocated() const { return values_ != nullptr; }
  // Fills the band for output rows first .. first + bandRows - 1, from
  // 8-bit or 16-bit rows.
  void Load(const unsigned char* const* rows, int height, int width, int first);
  void Load(const std::uint16_t* const* rows, int height, int width, int first);
  // The same band, its image rows' samples widened only as Widen asks for
  // them (a pass that reads a few blocks of a row widens those): the rows
  // outside the image and the columns around it (what the border mode reads
  // there) are filled here. The rows must stay as they are until the next
  // load.
  void Defer(const unsigned char* const* rows, int height, int width, int first);
  void Defer(const std::uint16_t* const* rows, int height, int width, int first);
  // Makes the band's floats of image rows y0 .. y1 - 1, columns x0 .. x1 - 1
  // (both clipped to the band and the image) hold their samples.
  void Widen(int y0, int y1, int x0, int x1) {
    if (deferred_) WidenDeferred(y0, y1, x0, x1);
  }

  // Band element of image row y (within the loaded band), column x.
  const float* At(int y, int x) const {
    return values_.get() + static_cast<std::size_t>(y - first_ + shape_.padRows) * shape_.stride +
           static_cast<std::ptrdiff_t>(x + shape_.padCols);
  }

 private:
  void WidenDeferred(int y0, int y1, int x0, int x1);
  template <typename Sample>
  void DeferRows(const Sample* const* rows, int height, int width, int first);

  void WidenChunk(int chunk, int r0, int r1);

  // Columns widened at once. Of each chunk the band rows from_ .. to_ - 1
  // are widened (one run of rows, grown at either end: a pass asks for the
  // rows around the ones it makes, down the band).
  static constexpr int kChunk = 64;
  std::unique_ptr<float[]> values_;
  BandShape shape_;
  int first_ = 0;
  bool deferred_ = false;  // loaded by Defer: some image rows' samples still to widen
  const unsigned char* const* bytes_ = nullptr;
  const std::uint16_t* const* words_ = nullptr;
  int chunks_ = 0;
  int imageTop_ = 0, imageEnd_ = 0;  // the band rows that hold image rows
  std::vector<int> from_, to_;
};

}  // namespace grayedge
