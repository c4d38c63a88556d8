#pragma once

// What every format's reader does around its decoder: the size check before
// anything is allocated from a header, and the hand-over of the decoded rows
// to the image, converted to gray as they come when the caller wants gray.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <new>
#include <string>
#include <vector>

#include "image/growing_rows.h"
#include "grayedge/gray_conversion.h"
#include "grayedge/image_loader.h"

namespace grayedge {

// Rejects sizes beyond the limits in grayedge/image_limits.h; "" when they
// are within.
std::string SizeOverLimit(long long width, long long height);

// The rows a decoder fills, allocated as their data arrives (GrowingRows).
// For a colour image loaded with LoadOptions::gray, the rows handed out are
// colour rows that wait until the reader says they are complete (Settle);
// each is then converted into a gray row and its storage reused for the
// next, so that only the rows between two Settle calls are ever held in
// colour. A reader that never settles before the end still gets the same
// result, at the cost of every colour row held until then.
template <typename Sample>
class DecodedRowsOf {
 public:
  DecodedRowsOf(std::size_t width, bool colour, const LoadOptions& options)
      : width_(width),
        colour_(colour),
        graying_(colour && options.gray),
        weights_(options.grayWeights),
        rows_(colour && !options.gray ? 3 * width : width) {}
  ~DecodedRowsOf() {
    for (Sample* row : pending_) delete[] row;
    for (Sample* row : spare_) delete[] row;
  }
  DecodedRowsOf(const DecodedRowsOf&) = delete;
  DecodedRowsOf& operator=(const DecodedRowsOf&) = delete;

  // A new row at the end, of 3 samples a pixel for colour, 1 for gray;
  // contents unset; null when memory runs out.
  Sample* Add() {
    if (!graying_) return rows_.Add();
    Sample* row = nullptr;
    if (!spare_.empty()) {
      row = spare_.back();
      spare_.pop_back();
    } else {
      row = new (std::nothrow) Sample[3 * width_];
    }
    return AppendRow(pending_, row);
  }

  // A new row holding the colour (or gray) samples at `samples`; false when
  // memory runs out. Colour converted to gray needs no copy.
  bool AddCopy(const Sample* samples) {
    if (graying_ && pending_.empty()) {
      Sample* gray = rows_.Add();
      if (!gray) return false;
      ConvertRowToGray(samples, gray, width_, weights_);
      return true;
    }
    Sample* row = Add();
    if (!row) return false;
    std::copy(samples, samples + (colour_ ? 3 : 1) * width_, row);
    return true;
  }

  int count() const { return rows_.count() + static_cast<int>(pending_.size()); }
  // Row i (i < count()), for formats whose planes or tiles fill rows in
  // turns: when converting, only rows added since the last Settle.
  Sample* row(int i) const {
    if (!graying_) return rows_.row(i);
    const int first = rows_.count();
    return i >= first ? pending_[static_cast<std::size_t>(i - first)] : nullptr;
  }

  // Every row added so far is complete: converts the waiting colour rows.
  // False when memory runs out.
  bool Settle() {
    std::size_t done = 0;
    for (; done < pending_.size(); ++done) {
      Sample* gray = rows_.Add();
      if (!gray) break;
      ConvertRowToGray(pending_[done], gray, width_, weights_);
      Spare(pending_[done]);
    }
    pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(done));
    return pending_.empty();
  }

  // Converts `count` colour pixels to gray with the rows' weights, for a
  // reader that puts gray samples in the result's rows itself.
  void ConvertPixels(const Sample* colour, Sample* gray, std::size_t count) const {
    ConvertRowToGray(colour, gray, count, weights_);
  }

  // Whether the rows handed out are colour and the result gray.
  bool graying() const { return graying_; }
  bool colourResult() const { return colour_ && !graying_; }
  GrowingRowsOf<Sample>& result() { return rows_; }

 private:
  void Spare(Sample* row) {
    try {
      spare_.push_back(row);
    } catch (const std::bad_alloc&) {
      delete[] row;
    }
  }

  std::size_t width_;
  bool colour_;
  bool graying_;
  GrayWeights weights_;
  GrowingRowsOf<Sample> rows_;   // the result's rows
  std::vector<Sample*> pending_;  // colour rows waiting for Settle
  std::vector<Sample*> spare_;    // converted colour rows, for reuse
};

using DecodedRows = DecodedRowsOf<unsigned char>;
using DecodedRows16 = DecodedRowsOf<std::uint16_t>;

// Hands the decoded rows to `image` as a gray or RGB raster with `info`
// (gray when they were converted); out of memory for `what` when the row
// table cannot be had. The 16-bit rows go to the 16-bit rasters, with the
// file's maximum value.
Status TakeDecodedRows(DecodedRows& rows, const ImageInfo& info, const std::string& what,
                       LoadedImage& image);
Status TakeDecodedRows(DecodedRows16& rows, const ImageInfo& info, const std::string& what,
                       LoadedImage& image);
// Hands rows of alpha samples, one a pixel, to image.alpha (or alpha16).
Status TakeAlphaRows(GrowingRowsOf<unsigned char>& rows, const ImageInfo& info, const std::string& what,
                     LoadedImage& image);
Status TakeAlphaRows(GrowingRowsOf<std::uint16_t>& rows, const ImageInfo& info,
                     const std::string& what, LoadedImage& image);

}  // namespace grayedge
