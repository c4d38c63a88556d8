/*
 * Gives the 8- and 16-bit gray rasters their editing methods by forwarding to the shared templates
 * with one channel, so both depths follow the same bounds rules.
 */
#include "grayedge/gray_image.h"
#include "grayedge/gray_image16.h"
#include "image/raster_editing.h"

namespace grayedge {

void GrayImage::CopyPixels(const GrayImage& src) { CopyRasterPixels(*this, src, 1); }
void GrayImage::Clear() { Fill(0); }
void GrayImage::Fill(unsigned char value) { FillSamples(*this, value, 1); }
void GrayImage::SetPixel(int x, int y, unsigned char value) {
  if (InsideRaster(*this, x, y)) data[y][x] = value;
}
void GrayImage::DrawSquare(int x, int y) { DrawGraySquare(*this, x, y, 255); }
void GrayImage::DrawPlus(int x, int y, unsigned char value) { DrawGrayPlus(*this, x, y, value); }

// Copies only the overlapping block, and samples only: maxVal and any pixels beyond the source
// stay as they were.
void GrayImage16::CopyPixels(const GrayImage16& src) { CopyRasterPixels(*this, src, 1); }
void GrayImage16::Clear() { Fill(0); }
void GrayImage16::Fill(std::uint16_t value) { FillSamples(*this, value, 1); }
// Coordinates outside the raster are ignored, so x equal to width writes nothing.
void GrayImage16::SetPixel(int x, int y, std::uint16_t value) {
  if (InsideRaster(*this, x, y)) data[y][x] = value;
}
void GrayImage16::DrawSquare(int x, int y) { DrawGraySquare(*this, x, y, White()); }
void GrayImage16::DrawPlus(int x, int y, std::uint16_t value) { DrawGrayPlus(*this, x, y, value); }

}  // namespace grayedge
