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

// The rows of the caller's that LoadImageInto decodes into. The entry
// fills in `into` and `inputBytes`; the decoder's rows record whether they
// took them (`table`, null when not asked or refused) and the shape asked.
struct GivenRows {
  const RowsFor* into = nullptr;
  std::size_t inputBytes = 0;  // what the input holds; 0 when unknown (a pipe)
  bool asked = false;
  void* const* table = nullptr;
  RowShape shape;
};

// The options the format readers take: the caller's, and the rows to
// decode into when LoadImageInto was called.
struct DecodeOptions : LoadOptions {
  GivenRows* given = nullptr;
};

// A raster of more than this many bytes for each byte of its file is
// decoded into rows of the loader's own, as they arrive, rather than into
// the caller's, asked for at once: a PNG can hold up to about 1032 times
// its deflated size, but a file that claims so much and ends early must not
// have cost the size it claims.
constexpr std::size_t kMostBytesPerInputByte = 256;

// The rows a decoder fills, allocated as their data arrives (GrowingRows),
// or the caller's (GivenRows) where the image can go there as it decodes.
// For a colour image loaded with LoadOptions::gray, the rows handed out are
// colour rows that wait until the reader says they are complete (Settle);
// each is then converted into a gray row and its storage reused for the
// next, so that only the rows between two Settle calls are ever held in
// colour. A reader that never settles before the end still gets the same
// result, at the cost of every colour row held until then.
template <typename Sample>
class DecodedRowsOf {
 public:
  // `info`: the header as read so far (its orientation too).
  DecodedRowsOf(const ImageInfo& info, bool colour, const DecodeOptions& options)
      : width_(static_cast<std::size_t>(info.width)),
        colour_(colour),
        graying_(colour && options.gray),
        weights_(options.grayWeights),
        rows_(colour && !options.gray ? 3 * width_ : width_) {
    if (options.given && !options.given->asked && Decodable(info, options)) {
      Ask(info, *options.given);
    }
  }
  ~DecodedRowsOf() {
    for (Sample* row : pending_) delete[] row;
    for (Sample* row : spare_) delete[] row;
  }
  DecodedRowsOf(const DecodedRowsOf&) = delete;
  DecodedRowsOf& operator=(const DecodedRowsOf&) = delete;

  // A new row at the end, of 3 samples a pixel for colour, 1 for gray;
  // contents unset; null when memory runs out.
  Sample* Add() {
    if (!graying_) return AddResult();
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
      Sample* gray = AddResult();
      if (!gray) return false;
      ConvertRowToGray(samples, gray, width_, weights_);
      return true;
    }
    Sample* row = Add();
    if (!row) return false;
    std::copy(samples, samples + (colour_ ? 3 : 1) * width_, row);
    return true;
  }

  // Takes `row` (a result row from new[]) as the next result row; false,
  // with the row freed, when memory runs out.
  bool Adopt(Sample* row) {
    if (!given_) return rows_.Adopt(row);
    Sample* to = AddResult();
    if (to) std::copy(row, row + resultLength(), to);
    delete[] row;
    return to != nullptr;
  }

  int count() const { return results() + static_cast<int>(pending_.size()); }
  // Row i (i < count()), for formats whose planes or tiles fill rows in
  // turns: when converting, only rows added since the last Settle.
  Sample* row(int i) const {
    if (!graying_) return Result(i);
    const int first = results();
    return i >= first ? pending_[static_cast<std::size_t>(i - first)] : nullptr;
  }

  // Every row added so far is complete: converts the waiting colour rows.
  // False when memory runs out.
  bool Settle() {
    std::size_t done = 0;
    for (; done < pending_.size(); ++done) {
      Sample* gray = AddResult();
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
  // The rows of the loader's own (none when the caller's were given).
  GrowingRowsOf<Sample>& result() { return rows_; }
  // Whether the result rows are the caller's, and how many are filled.
  bool inGivenRows() const { return given_ != nullptr; }
  int givenCount() const { return givenCount_; }

  // The caller's rows as one block, row y at `stride` samples after row 0,
  // for a decoder that writes at one stride (libwebp): null when the rows
  // are not the caller's, are converted to gray, or lie otherwise.
  Sample* GivenBlock(std::size_t& stride) const {
    if (!given_ || graying_ || givenHeight_ == 0 || givenCount_ != 0) return nullptr;
    const auto at = [this](int y) { return reinterpret_cast<std::uintptr_t>(given_[y]); };
    const std::uintptr_t step = givenHeight_ > 1 ? at(1) - at(0) : resultLength() * sizeof(Sample);
    if ((givenHeight_ > 1 && at(1) < at(0)) || step % sizeof(Sample) != 0 ||
        step < resultLength() * sizeof(Sample)) {
      return nullptr;
    }
    for (int y = 2; y < givenHeight_; ++y) {
      if (at(y) - at(0) != step * static_cast<std::uintptr_t>(y)) return nullptr;
    }
    stride = step / sizeof(Sample);
    return given_[0];
  }
  // The next `count` of the caller's rows, filled by such a decoder.
  void Filled(int count) { givenCount_ = std::min(givenHeight_, givenCount_ + count); }

 private:
  // Whether the image can go straight into the caller's rows: as stored
  // (no turn to make), without alpha beside it, and of a size the input
  // could hold.
  bool Decodable(const ImageInfo& info, const DecodeOptions& options) const {
    if (options.keepAlpha || (options.orient && info.orientation != 1)) return false;
    const std::size_t bytes = static_cast<std::size_t>(info.width) *
                              static_cast<std::size_t>(info.height) *
                              (colourResult() ? 3 : 1) * sizeof(Sample);
    return bytes / kMostBytesPerInputByte <= options.given->inputBytes &&
           options.given->inputBytes != 0;
  }

  void Ask(const ImageInfo& info, GivenRows& given) {
    given.asked = true;
    given.shape.width = info.width;
    given.shape.height = info.height;
    given.shape.channels = colourResult() ? 3 : 1;
    given.shape.bitDepth = 8 * static_cast<int>(sizeof(Sample));
    given.shape.maxVal = sizeof(Sample) > 1 ? info.maxVal : 255;
    given.shape.orientation = 1;
    given.table = given.into->rows(given.into->user, given.shape);
    // Refused: every Add fails, as when memory runs out.
    given_ = given.table ? reinterpret_cast<Sample* const*>(given.table) : kNoRows;
    givenHeight_ = given.table ? info.height : 0;
  }

  std::size_t resultLength() const { return colourResult() ? 3 * width_ : width_; }
  int results() const { return given_ ? givenCount_ : rows_.count(); }
  Sample* Result(int i) const {
    return given_ ? given_[static_cast<std::size_t>(i)] : rows_.row(i);
  }
  Sample* AddResult() {
    if (!given_) return rows_.Add();
    if (givenCount_ >= givenHeight_) return nullptr;
    return given_[static_cast<std::size_t>(givenCount_++)];
  }

  void Spare(Sample* row) {
    try {
      spare_.push_back(row);
    } catch (const std::bad_alloc&) {
      delete[] row;
    }
  }

  static constexpr Sample* const kNoRows[1] = {nullptr};

  std::size_t width_;
  bool colour_;
  bool graying_;
  GrayWeights weights_;
  GrowingRowsOf<Sample> rows_;    // the result's rows, when they are the loader's
  Sample* const* given_ = nullptr;  // or the caller's
  int givenHeight_ = 0;
  int givenCount_ = 0;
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
