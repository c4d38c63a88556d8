/*
 * Turns colour rasters into gray ones, 8- or 16-bit, by cutting the rows into tasks that run in
 * parallel and handing each row to ConvertRowToGray. The overloads differ in sample type and in
 * whether weights are passed, but share ConvertRows. The gray raster must already hold its rows,
 * since nothing here allocates them. Custom weights must pass GrayWeightsProblem beforehand: the
 * conversions do not test them, and the row code counts on sums that fit a sample.
 */
#include <algorithm>
#include <cmath>

#include "grayedge/parallel.h"
#include "grayedge/gray_conversion.h"
#include "grayedge/round.h"

namespace grayedge {

namespace {

// Rows converted per task.
constexpr int kTaskRows = 16;

// The unrounded sum of `sample` times each weight, in the order the rows add
// them (volatile: each step rounded to a double, as there).
double WhiteSum(const GrayWeights& w, double sample) {
  volatile double s = sample * w.red;
  s = s + sample * w.green;
  s = s + sample * w.blue;
  return s;
}

}  // namespace

std::string GrayWeightsProblem(const GrayWeights& w) {
  for (double weight : {w.red, w.green, w.blue}) {
    if (!std::isfinite(weight) || weight < 0) return "each weight must be a finite number, 0 or more";
  }
  // Both depths are tested because 16 bits is stricter: weights adding up to 1.001 give 255.255
  // for 8-bit white, which rounds to 255, but about 65600.5 for 16-bit white, which is too large.
  if (Round(WhiteSum(w, 255)) > 255 || Round(WhiteSum(w, 65535)) > 65535) {
    return "the weights add up to more than 1: white would not fit a sample";
  }
  return "";
}

template <typename Colour, typename Gray, typename Convert>
void ConvertRows(const Colour& rgb, Gray& gray, int threads, Convert convert) {
  // Only the block both rasters hold is converted, so differing sizes never run past either one.
  const int rows = std::min(rgb.height, gray.height);
  const std::size_t columns = static_cast<std::size_t>(std::max(0, std::min(rgb.width, gray.width)));
  if (rows <= 0 || columns == 0) return;
  WithThreads(threads, [&] {
    // The division rounds up so that a short last task is kept: 40 rows make 3 tasks, 0-15, 16-31
    // and 32-39. No two tasks write the same row.
    ParallelFor(0, (rows + kTaskRows - 1) / kTaskRows, [&](int task) {
      const int last = std::min(rows, (task + 1) * kTaskRows);
      for (int i = task * kTaskRows; i < last; ++i) convert(rgb.data[i], gray.data[i], columns);
    });
  });
}

void ConvertToGray(const RgbImage& rgb, GrayImage& gray, int threads, const GrayWeights& weights) {
  if (!rgb.data || !gray.data) return;
  ConvertRows(rgb, gray, threads, [&weights](const unsigned char* in, unsigned char* out,
                                             std::size_t count) {
    ConvertRowToGray(in, out, count, weights);
  });
}

void ConvertToGray(const RgbImage16& rgb, GrayImage16& gray, int threads,
                   const GrayWeights& weights) {
  if (!rgb.data || !gray.data) return;
  // Weighting leaves samples on the scale of the source, so the gray raster has to take over its
  // maxVal.
  gray.maxVal = rgb.maxVal;
  ConvertRows(rgb, gray, threads, [&weights](const std::uint16_t* in, std::uint16_t* out,
                                             std::size_t count) {
    ConvertRowToGray(in, out, count, weights);
  });
}

void ConvertToGray(const RgbImage& rgb, GrayImage& gray, int threads) {
  if (!rgb.data || !gray.data) return;
  ConvertRows(rgb, gray, threads, [](const unsigned char* in, unsigned char* out,
                                     std::size_t count) { ConvertRowToGray(in, out, count); });
}

void RgbImage::ToGray(GrayImage& gray) const { ConvertToGray(*this, gray, 0); }

void ConvertToGray(const RgbImage16& rgb, GrayImage16& gray, int threads) {
  if (!rgb.data || !gray.data) return;
  gray.maxVal = rgb.maxVal;
  ConvertRows(rgb, gray, threads, [](const std::uint16_t* in, std::uint16_t* out,
                                     std::size_t count) { ConvertRowToGray(in, out, count); });
}

void RgbImage16::ToGray(GrayImage16& gray) const { ConvertToGray(*this, gray, 0); }

}  // namespace grayedge
