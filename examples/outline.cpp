// outline IN.ppm OUT.pgm: the Canny edges of a colour picture, with a square
// marking the centre.
#include <grayedge/image/gray_image.h>
#include <grayedge/image/rgb_image.h>

#include <cstdio>

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: outline IN.ppm OUT.pgm\n");
    return 2;
  }
  grayedge::RgbImage colour(argv[1]);  // a missing file ends the program with status 1
  if (!colour.data) return 1;          // a rejected one has printed why
  grayedge::GrayImage gray(colour.height, colour.width);
  colour.ToGray(gray);
  gray.CannyEdges(0.2f, 0.1f, 1.0f);
  gray.DrawSquare(gray.width / 2, gray.height / 2);
  return gray.Write(argv[2]) ? 0 : 1;
}
