#pragma once

#include <cstdint>

namespace grayedge {

// A graymap of 16-bit samples, for files deeper than 8 bits (a maximum value
// above 255: 10-, 12- and 16-bit cameras, 16-bit PNG). The same fields, row
// layout and editing as GrayImage, with one std::uint16_t a sample: `height`
// rows of `width` samples, each row a block of its own, row 0 first.
//
// Samples run 0 .. maxVal; maxVal (1..65535) is the depth's white and is
// kept: copies carry it, a file written from the raster states it, and the
// square marker draws it. Nothing checks that the samples stay below it.
//
// The empty raster has height = width = -1 and no data. Copies are deep;
// moves hand the storage over and leave the source empty.
class GrayImage16 {
 public:
  int maxVal = 65535;
  int height = -1;
  int width = -1;
  std::uint16_t** data = nullptr;

  GrayImage16() = default;
  // All samples 0 (or `value`), maxVal 65535. Negative sizes, or memory
  // running out, give the empty raster.
  GrayImage16(int height, int width);
  GrayImage16(int height, int width, std::uint16_t value);
  GrayImage16(const GrayImage16& other);
  GrayImage16(GrayImage16&& other) noexcept;
  GrayImage16& operator=(const GrayImage16& other);
  GrayImage16& operator=(GrayImage16&& other) noexcept;
  ~GrayImage16();

  // Pixel editing, as for GrayImage: (x, y) = (column, row); markers only
  // when their 5 x 5 box lies inside the raster; CopyPixels copies the block
  // both rasters hold; SetPixel ignores coordinates outside the raster.
  void CopyPixels(const GrayImage16& src);
  void Clear();
  void Fill(std::uint16_t value);
  void SetPixel(int x, int y, std::uint16_t value);
  void DrawSquare(int x, int y);  // the box's 16 outline pixels, in White()
  void DrawPlus(int x, int y, std::uint16_t value);

  // maxVal when it is 1..65535, else 65535.
  std::uint16_t White() const;
};

}  // namespace grayedge
