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
  // The same from a window of a frame of `height` rows: rows[0 .. count -
  // 1] hold image rows top .. top + count - 1, and the rows the band reads
  // outside them hold 0.
  void Load(const unsigned char* const* rows, int top, int count, int height, int width, int first);
  void Load(const std::uint16_t* const* rows, int top, int count, int height, int width, int first);

  // Band element of image row y (within the loaded band), column x.
  const float* At(int y, int x) const {
    return values_.get() + static_cast<std::size_t>(y - first_ + shape_.padRows) * shape_.stride +
           static_cast<std::ptrdiff_t>(x + shape_.padCols);
  }

 private:
  std::unique_ptr<float[]> values_;
  BandShape shape_;
  int first_ = 0;
};

// The same rows and padding, the samples kept as the frame holds them
// (bytes, or 16-bit words): a quarter (a half) of a band of floats. The
// passes that read it widen the samples to floats as they load them (the
// same integers, so the same sums).
class SampleBand {
 public:
  // False when memory cannot be had.
  bool Allocate(const BandShape& shape, bool words);
  bool Allocated() const { return storage_ != nullptr; }
  bool Words() const { return words_; }
  // Fills the band for output rows first .. first + bandRows - 1.
  void Load(const unsigned char* const* rows, int height, int width, int first);
  void Load(const std::uint16_t* const* rows, int height, int width, int first);
  // The same band, its image rows' samples copied only as Fill asks for
  // them (a pass that reads a few blocks of a row copies those): rows
  // outside the image and the columns around it (what the border mode
  // reads there) are filled here. The rows must stay as they are until the
  // next load.
  void Defer(const unsigned char* const* rows, int height, int width, int first);
  void Defer(const std::uint16_t* const* rows, int height, int width, int first);
  // Makes the band's image rows y0 .. y1 - 1, columns x0 .. x1 - 1 (both
  // clipped to the band and the image) hold their samples.
  void Fill(int y0, int y1, int x0, int x1) {
    if (deferred_) FillDeferred(y0, y1, x0, x1);
  }

  // Band element of image row y (within the loaded band), column x: bytes
  // or words, as Words() says.
  const unsigned char* Bytes(int y, int x) const {
    return reinterpret_cast<const unsigned char*>(storage_.get()) + Place(y, x);
  }
  const std::uint16_t* WordsAt(int y, int x) const { return storage_.get() + Place(y, x); }

 private:
  std::ptrdiff_t Place(int y, int x) const {
    return static_cast<std::ptrdiff_t>(y - first_ + shape_.padRows) *
               static_cast<std::ptrdiff_t>(shape_.stride) +
           x + shape_.padCols;
  }
  template <typename Sample>
  Sample* Row(int r) {
    return reinterpret_cast<Sample*>(storage_.get()) + static_cast<std::size_t>(r) * shape_.stride;
  }
  template <typename Sample>
  void LoadRows(const Sample* const* rows, int height, int width, int first);
  template <typename Sample>
  void DeferRows(const Sample* const* rows, int height, int width, int first);
  void FillDeferred(int y0, int y1, int x0, int x1);
  void FillChunk(int chunk, int r0, int r1);

  // Columns copied at once. Of each chunk the band rows from_ .. to_ - 1
  // are copied (one run of rows, grown at either end: a pass asks for the
  // rows around the ones it makes, down the band).
  static constexpr int kChunk = 64;
  // The samples, bytes or words, with a few bytes beyond the last row: a
  // gather of the reference's steps reads 4 bytes at a sample's place.
  std::unique_ptr<std::uint16_t[]> storage_;
  BandShape shape_;
  bool words_ = false;
  int first_ = 0;
  bool deferred_ = false;  // loaded by Defer: some image rows' samples still to copy
  const unsigned char* const* bytes_ = nullptr;
  const std::uint16_t* const* wordRows_ = nullptr;
  int chunks_ = 0;
  int imageTop_ = 0, imageEnd_ = 0;  // the band rows that hold image rows
  std::vector<int> from_, to_;
};

}  // namespace grayedge
