#pragma once

// Colour to gray: gray = Round(R * 0.3811 + G * 0.5783 + B * 0.0402), the
// products and sums formed in double in that order, an exact half rounding
// down. Every instruction set gives the same bytes.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "grayedge/gray_image.h"
#include "grayedge/rgb_image.h"
#include "grayedge/rgb_image16.h"

namespace grayedge {

// The long-wavelength (L) row of the RGB-to-LMS cone-response matrix.
// They add up to 0.9996, so white gives 254.898 before rounding.
constexpr double kRedWeight = 0.3811;
constexpr double kGreenWeight = 0.5783;
constexpr double kBlueWeight = 0.0402;

// Weights of another conversion, used the same way: Round(R * red + G *
// green + B * blue), in double in that order, a half rounding down.
struct GrayWeights {
  double red, green, blue;
};
constexpr GrayWeights kLConeWeights = {kRedWeight, kGreenWeight, kBlueWeight};  // the default
// The luma weights of ITU-R BT.601 (ppmtopgm, OpenCV's cvtColor, PIL's "L")
// and of BT.709 (sRGB and HD video), applied to the samples as they stand.
constexpr GrayWeights kBt601Weights = {0.299, 0.587, 0.114};
constexpr GrayWeights kBt709Weights = {0.2126, 0.7152, 0.0722};

// Why the weights cannot be used, or empty: each must be finite and not
// negative, and white must round to at most 255 (65535 at 16 bits), so that
// every gray value fits its sample. The three sets above can be used.
std::string GrayWeightsProblem(const GrayWeights& weights);

// The conversion with other weights; the caller has checked them.
void ConvertRowToGray(const unsigned char* rgb, unsigned char* gray, std::size_t count,
                      const GrayWeights& weights);
void ConvertToGray(const RgbImage& rgb, GrayImage& gray, int threads, const GrayWeights& weights);

// Converts `count` pixels of red, green, blue bytes to gray samples.
void ConvertRowToGray(const unsigned char* rgb, unsigned char* gray, std::size_t count);

// RgbImage::ToGray with a thread count: 0 is every core the calling context
// allows (ToGray's choice), 1 the calling thread only. The same bytes for
// every count. Writes only the block both rasters hold.
void ConvertToGray(const RgbImage& rgb, GrayImage& gray, int threads);

// RgbImage::WriteGrayTo with a thread count: blocks of rows are converted
// in parallel and written in order.
bool WriteGrayTo(const RgbImage& rgb, std::FILE* stream, int threads);

// The conversion for one Highway target, for tests that run every target
// the processor offers.
struct GrayRowConverter {
  std::int64_t target;
  void (*convert)(const unsigned char* rgb, unsigned char* gray, std::size_t count);
  void (*convertWeighted)(const unsigned char* rgb, unsigned char* gray, std::size_t count,
                          const GrayWeights& weights);
};
std::vector<GrayRowConverter> RunnableGrayRowConverters();

// The same at 16 bits: the same weights, order and rounding on the samples
// themselves (0..65535); gray takes the colour raster's maxVal.
void ConvertRowToGray(const std::uint16_t* rgb, std::uint16_t* gray, std::size_t count);
void ConvertToGray(const RgbImage16& rgb, GrayImage16& gray, int threads);
void ConvertRowToGray(const std::uint16_t* rgb, std::uint16_t* gray, std::size_t count,
                      const GrayWeights& weights);
void ConvertToGray(const RgbImage16& rgb, GrayImage16& gray, int threads,
                   const GrayWeights& weights);
struct GrayRowConverter16 {
  std::int64_t target;
  void (*convert)(const std::uint16_t* rgb, std::uint16_t* gray, std::size_t count);
  void (*convertWeighted)(const std::uint16_t* rgb, std::uint16_t* gray, std::size_t count,
                          const GrayWeights& weights);
};
std::vector<GrayRowConverter16> RunnableGrayRowConverters16();

}  // namespace grayedge
