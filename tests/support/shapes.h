#pragma once

#include <functional>
#include <string>
#include <vector>

#include "grayedge/gray_image.h"
#include "grayedge/gray_image16.h"

namespace grayedge::test {

// Test pictures. Symmetric shapes make ties between neighbouring magnitudes
// common, so any change in rounding or summation order shows.
GrayImage Disk(int size, double radius, unsigned char inside, unsigned char outside);
GrayImage Ring(int size, double inner, double outer);
GrayImage Diamond(int size, int radius);
GrayImage VerticalStep(int height, int width, int column, unsigned char left, unsigned char right);
GrayImage HorizontalStep(int height, int width, int row, unsigned char top, unsigned char bottom);
// Bright where column - row > offset (upper right) or, with `lowerRight`,
// where column + row > offset.
GrayImage DiagonalStep(int size, int offset, bool lowerRight);
GrayImage Checkerboard(int height, int width, int cell);
// The gray conversion of the synthetic scene.
GrayImage Scene(int height, int width, unsigned seed = 1);
// Uniform noise, every sample independent.
GrayImage Noise(int height, int width, unsigned seed);

// 16-bit pictures: `image` with each sample v as floor(v * maxVal / 255)
// (257 v for 65535) and maxVal set; and uniform noise of samples lowest ..
// highest, maxVal highest.
GrayImage16 Widened(const GrayImage& image, int maxVal);
GrayImage16 Noise16(int height, int width, unsigned seed, int lowest, int highest);

struct NamedImage {
  std::string name;
  GrayImage image;
};
// A set of all of the above at small sizes.
std::vector<NamedImage> ShapeGallery();

}  // namespace grayedge::test
