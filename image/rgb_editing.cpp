/*
 * Editing operations of the 8-bit and 16-bit colour rasters, each forwarded to a helper that both
 * classes call by the same name.
 */
#include "grayedge/rgb_image.h"
#include "grayedge/rgb_image16.h"
#include "image/raster_editing.h"

namespace grayedge {

void RgbImage::CopyPixels(const RgbImage& src) { CopyRasterPixels(*this, src, 3); }
// The 3 counts samples per pixel, and 0 in each gives black.
void RgbImage::Clear() { FillSamples(*this, 0, 3); }
void RgbImage::Fill(const unsigned char* colour) { FillColour(*this, colour); }
void RgbImage::SetPixel(int x, int y, const unsigned char* colour) { SetColour(*this, x, y, colour); }
void RgbImage::DrawSquare(int x, int y, const unsigned char* colour) {
  DrawColourSquare(*this, x, y, colour);
}

void RgbImage16::CopyPixels(const RgbImage16& src) { CopyRasterPixels(*this, src, 3); }
// Still 3, not 6: the count is in samples, so the wider type leaves it unchanged.
void RgbImage16::Clear() { FillSamples(*this, 0, 3); }
void RgbImage16::Fill(const std::uint16_t* colour) { FillColour(*this, colour); }
void RgbImage16::SetPixel(int x, int y, const std::uint16_t* colour) { SetColour(*this, x, y, colour); }
void RgbImage16::DrawSquare(int x, int y, const std::uint16_t* colour) {
  DrawColourSquare(*this, x, y, colour);
}

}  // namespace grayedge
