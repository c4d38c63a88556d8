#pragma once

#include <cstdint>

#include "grayedge/gray_image16.h"

namespace grayedge {

// A pixmap of 16-bit samples: `height` rows of 3*`width` samples holding
// red, green and blue per pixel, as RgbImage holds bytes. maxVal (1..65535)
// as in GrayImage16; the sized constructors set 65535.
//
// A colour argument is three samples passed by address, in RgbImage's
// order: sample 2 is red, sample 1 green and sample 0 blue.
class RgbImage16 {
 public:
  int maxVal = 65535;
  int height = -1;
  int width = -1;
  std::uint16_t** data = nullptr;

  RgbImage16() = default;
  RgbImage16(int height, int width);
  RgbImage16(int height, int width, const std::uint16_t* colour);
  RgbImage16(const RgbImage16& other);
  RgbImage16(RgbImage16&& other) noexcept;
  RgbImage16& operator=(const RgbImage16& other);
  RgbImage16& operator=(RgbImage16&& other) noexcept;
  ~RgbImage16();

  void CopyPixels(const RgbImage16& src);
  void Clear();
  void Fill(const std::uint16_t* colour);
  void SetPixel(int x, int y, const std::uint16_t* colour);
  void DrawSquare(int x, int y, const std::uint16_t* colour);

  // gray = Round(0.3811 R + 0.5783 G + 0.0402 B), the products and sums in
  // double in that order, as RgbImage::ToGray, on the samples themselves;
  // `gray` takes this raster's maxVal. Writes only the block both rasters
  // hold.
  void ToGray(GrayImage16& gray) const;
};

}  // namespace grayedge
