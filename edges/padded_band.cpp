#include "edges/padded_band.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "edges/approximate.h"
#include "edges/kernel.h"

namespace grayedge {

long long BorderIndex(BorderMode border, long long p, long long n) {
  if (p >= 0 && p < n) return p;
  switch (border) {
    case BorderMode::kZero:
      return -1;
    case BorderMode::kReplicate:
      return p < 0 ? 0 : n - 1;
    case BorderMode::kReflect: {
      if (n == 1) return 0;
      const long long period = 2 * (n - 1);
      long long q = p % period;
      if (q < 0) q += period;
      return q >= n ? period - q : q;
    }
  }
  return -1;
}

BandShape::BandShape(int width, int bandRows, int padRows, int padCols, std::size_t strip,
                     BorderMode border)
    : width(width), bandRows(bandRows), padRows(padRows), padCols(padCols), border(border) {
  paddedWidth = (static_cast<std::size_t>(width) + strip - 1) / strip * strip;
  stride = paddedWidth + 2 * static_cast<std::size_t>(padCols);
}

namespace {

// Samples as floats, exact on every target: the best one's vector loop;
// or as they are.
void Put(const unsigned char* in, std::size_t count, float* out) {
  BestApproximateKernels().widenBytes(in, count, out);
}
void Put(const std::uint16_t* in, std::size_t count, float* out) {
  BestApproximateKernels().widenWords(in, count, out);
}
template <typename Sample>
void Put(const Sample* in, std::size_t count, Sample* out) {
  std::memcpy(out, in, count * sizeof(Sample));
}

// The bordered samples of one band row around the image's columns: those
// left of the image and right of it, to the row's end, read from image row
// `in` as the border mode reads them (zero borders leave them as Allocate
// zeroed them).
template <typename Element, typename Sample>
void FillBorderColumns(Element* out, const BandShape& shape, const Sample* in, int width) {
  if (shape.border == BorderMode::kZero) return;
  const long long right = static_cast<long long>(shape.stride) - shape.padCols;
  for (long long x = -shape.padCols; x < 0; ++x) out[x] = in[BorderIndex(shape.border, x, width)];
  for (long long x = width; x < right; ++x) out[x] = in[BorderIndex(shape.border, x, width)];
}

// The image row band row r (of a band whose row 0 is image row `top`)
// holds, -1 for none (zero borders beyond the image).
long long SourceRow(const BandShape& shape, long long top, long long r, int height) {
  const long long y = top + r;
  if (shape.border == BorderMode::kZero) return y >= 0 && y < height ? y : -1;
  return BorderIndex(shape.border, y, height);
}

// Image rows window.first .. window.end - 1 of a frame of `height` rows,
// rows[0] being the first.
struct RowWindow {
  long long first = 0, end = 0;
  int height = 0;
};

// Rows r0 .. r1 - 1 of a band whose row 0 is image row `top`, its elements
// floats or the samples themselves. A row the border mode reads outside
// the window holds 0: the caller needs none of the output rows it reaches.
template <typename Element, typename Sample>
void FillRows(Element* values, const BandShape& shape, const Sample* const* rows,
              const RowWindow& window, int width, long long top, long long r0, long long r1) {
  for (long long r = r0; r < r1; ++r) {
    const long long y = SourceRow(shape, top, r, window.height);
    Element* out = values + static_cast<std::size_t>(r) * shape.stride + shape.padCols;
    if (y < window.first || y >= window.end) {
      std::fill(out, out + width, Element{0});
      continue;
    }
    const Sample* in = rows[y - window.first];
    Put(in, static_cast<std::size_t>(width), out);
    FillBorderColumns(out, shape, in, width);
  }
}
template <typename Element, typename Sample>
void FillRows(Element* values, const BandShape& shape, const Sample* const* rows, int height,
              int width, long long top, long long r0, long long r1) {
  FillRows(values, shape, rows, RowWindow{0, height, height}, width, top, r0, r1);
}

// Zeroes the columns around the image's of every row: Load only ever writes
// the image's columns (the whole band is as large as the frame when every
// thread shares one, and zeroing it all cost more than loading it).
template <typename Element>
void ZeroColumns(Element* values, const BandShape& shape) {
  const std::size_t rows =
      static_cast<std::size_t>(shape.bandRows) + 2 * static_cast<std::size_t>(shape.padRows);
  const std::size_t left = static_cast<std::size_t>(shape.padCols);
  const std::size_t right = left + static_cast<std::size_t>(shape.width);
  for (std::size_t r = 0; r < rows; ++r) {
    Element* row = values + r * shape.stride;
    std::fill(row, row + left, Element{0});
    std::fill(row + right, row + shape.stride, Element{0});
  }
}

std::size_t BandElements(const BandShape& shape) {
  return (static_cast<std::size_t>(shape.bandRows) + 2 * static_cast<std::size_t>(shape.padRows)) *
         shape.stride;
}

}  // namespace

bool PaddedBand::Allocate(const BandShape& shape) {
  shape_ = shape;
  values_.reset(new (std::nothrow) float[BandElements(shape)]);
  if (!values_) return false;
  ZeroColumns(values_.get(), shape);
  return true;
}

void PaddedBand::Load(const unsigned char* const* rows, int height, int width, int first) {
  Load(rows, 0, height, height, width, first);
}

void PaddedBand::Load(const std::uint16_t* const* rows, int height, int width, int first) {
  Load(rows, 0, height, height, width, first);
}

void PaddedBand::Load(const unsigned char* const* rows, int top, int count, int height, int width,
                      int first) {
  first_ = first;
  FillRows(values_.get(), shape_, rows, RowWindow{top, static_cast<long long>(top) + count, height},
           width, static_cast<long long>(first) - shape_.padRows, 0,
           shape_.bandRows + 2LL * shape_.padRows);
}

void PaddedBand::Load(const std::uint16_t* const* rows, int top, int count, int height, int width,
                      int first) {
  first_ = first;
  FillRows(values_.get(), shape_, rows, RowWindow{top, static_cast<long long>(top) + count, height},
           width, static_cast<long long>(first) - shape_.padRows, 0,
           shape_.bandRows + 2LL * shape_.padRows);
}

bool SampleBand::Allocate(const BandShape& shape, bool words) {
  shape_ = shape;
  words_ = words;
  deferred_ = false;
  const std::size_t elements = BandElements(shape);
  // In words: each holds two bytes, and 4 bytes more than the samples.
  storage_.reset(new (std::nothrow) std::uint16_t[(words ? elements : (elements + 1) / 2) + 2]);
  if (!storage_) return false;
  if (words) {
    ZeroColumns(Row<std::uint16_t>(0), shape);
  } else {
    ZeroColumns(Row<unsigned char>(0), shape);
  }
  return true;
}

template <typename Sample>
void SampleBand::LoadRows(const Sample* const* rows, int height, int width, int first) {
  first_ = first;
  deferred_ = false;
  FillRows(Row<Sample>(0), shape_, rows, height, width,
           static_cast<long long>(first) - shape_.padRows, 0,
           shape_.bandRows + 2LL * shape_.padRows);
}

void SampleBand::Load(const unsigned char* const* rows, int height, int width, int first) {
  LoadRows(rows, height, width, first);
}

void SampleBand::Load(const std::uint16_t* const* rows, int height, int width, int first) {
  LoadRows(rows, height, width, first);
}

template <typename Sample>
void SampleBand::DeferRows(const Sample* const* rows, int height, int width, int first) {
  first_ = first;
  chunks_ = (width + kChunk - 1) / kChunk;
  const int top = first - shape_.padRows;
  const int count = shape_.bandRows + 2 * shape_.padRows;
  imageTop_ = std::clamp(-top, 0, count);
  imageEnd_ = std::clamp(height - top, imageTop_, count);
  from_.assign(static_cast<std::size_t>(chunks_), 0);
  to_.assign(static_cast<std::size_t>(chunks_), 0);
  // Rows outside the image (0, or the rows the border mode reads there)
  // now, whole; of the image's rows, the bordered columns around them.
  FillRows(Row<Sample>(0), shape_, rows, height, width, top, 0, imageTop_);
  FillRows(Row<Sample>(0), shape_, rows, height, width, top, imageEnd_, count);
  for (int r = imageTop_; r < imageEnd_; ++r) {
    FillBorderColumns(Row<Sample>(r) + shape_.padCols, shape_, rows[top + r], width);
  }
  deferred_ = true;
}

void SampleBand::Defer(const unsigned char* const* rows, int height, int width, int first) {
  bytes_ = rows;
  wordRows_ = nullptr;
  DeferRows(rows, height, width, first);
}

void SampleBand::Defer(const std::uint16_t* const* rows, int height, int width, int first) {
  bytes_ = nullptr;
  wordRows_ = rows;
  DeferRows(rows, height, width, first);
}

void SampleBand::FillChunk(int chunk, int r0, int r1) {
  const int top = first_ - shape_.padRows;
  const std::size_t from = static_cast<std::size_t>(chunk) * kChunk;
  const std::size_t to = std::min(from + kChunk, static_cast<std::size_t>(shape_.width));
  for (int r = std::max(r0, imageTop_); r < std::min(r1, imageEnd_); ++r) {
    if (wordRows_) {
      Put(wordRows_[top + r] + from, to - from, Row<std::uint16_t>(r) + shape_.padCols + from);
    } else {
      Put(bytes_[top + r] + from, to - from, Row<unsigned char>(r) + shape_.padCols + from);
    }
  }
}

void SampleBand::FillDeferred(int y0, int y1, int x0, int x1) {
  const int top = first_ - shape_.padRows;
  const int r0 = std::max(y0 - top, 0);
  const int r1 = std::min(y1 - top, shape_.bandRows + 2 * shape_.padRows);
  x0 = std::max(x0, 0);
  x1 = std::min(x1, shape_.width);
  if (r0 >= r1 || x0 >= x1) return;
  for (int c = x0 / kChunk; c <= (x1 - 1) / kChunk; ++c) {
    int& from = from_[static_cast<std::size_t>(c)];
    int& to = to_[static_cast<std::size_t>(c)];
    if (r0 >= from && r1 <= to) continue;
    if (from >= to) {
      FillChunk(c, r0, r1);
      from = r0;
      to = r1;
      continue;
    }
    // Grown at either end, with the rows between (the run stays one).
    if (r0 < from) {
      FillChunk(c, r0, from);
      from = r0;
    }
    if (r1 > to) {
      FillChunk(c, to, r1);
      to = r1;
    }
  }
}

}  // namespace grayedge
