#pragma once

#include <cstdio>

#include "grayedge/gray_image.h"

namespace grayedge {

// An 8-bit pixmap: `height` rows of 3*`width` bytes holding red, green and
// blue per pixel, the order of a raw PPM file.
//
// A colour argument is three bytes passed by address: byte 2 is red,
// byte 1 green and byte 0 blue.
class RgbImage {
 public:
  int maxVal = 255;
  int height = -1;
  int width = -1;
  unsigned char** data = nullptr;

  RgbImage() = default;
  // All bytes 0, maxVal 255. Negative sizes, or memory running out, give the
  // empty raster.
  RgbImage(int height, int width);
  RgbImage(int height, int width, const unsigned char* colour);
  RgbImage(const RgbImage& other);
  RgbImage(RgbImage&& other) noexcept;
  explicit RgbImage(const char* fileName);
  RgbImage& operator=(const RgbImage& other);
  RgbImage& operator=(RgbImage&& other) noexcept;
  ~RgbImage();

  // Reads a raw PPM (P6) into new rows; the old rows are freed once the new
  // ones are read. Failure handling as for GrayImage::Read.
  bool Read(const char* fileName);
  bool ReadFrom(std::FILE* stream);

  // Writes a raw PPM with the stored maxVal. A maxVal outside 1..255 is
  // refused with one printed line (false, no file created or changed).
  // Write(fileName) replaces the file only once it is complete (see
  // common/output_file.h), as GrayImage::Write and WriteGray do.
  bool Write(const char* fileName) const;
  bool WriteTo(std::FILE* stream) const;

  // Pixel editing, as for GrayImage; colours are colour arguments.
  // SetPixel outside the raster writes nothing.
  void CopyPixels(const RgbImage& src);
  void Clear();
  void Fill(const unsigned char* colour);
  void SetPixel(int x, int y, const unsigned char* colour);
  void DrawSquare(int x, int y, const unsigned char* colour);

  // gray(i, j) = Round(0.3811 R + 0.5783 G + 0.0402 B), summed in that order
  // in double precision. Writes only the block both rasters hold.
  void ToGray(GrayImage& gray) const;

  // Writes the gray conversion as a raw PGM, byte for byte what ToGray into
  // a raster of this size followed by GrayImage::Write gives, but one row at
  // a time, without holding the gray raster.
  bool WriteGray(const char* fileName) const;
  bool WriteGrayTo(std::FILE* stream) const;
};

}  // namespace grayedge
