// The scalar reference detector from the test suite, as a
// program, to time beside `grayedge edges`:
//   canny_reference_tool SIGMA IN.pgm OUT.pgm [searched]
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "grayedge/gray_image.h"
#include "tests/support/canny_reference.h"

int main(int argc, char** argv) {
  if (argc != 4 && argc != 5) return 2;
  grayedge::GrayImage image(argv[2]);
  if (!image.data) return 1;
  const bool searched = argc == 5 && std::strcmp(argv[4], "searched") == 0;
  grayedge::test::ReferenceCanny(image, 0.2f, 0.1f, std::strtof(argv[1], nullptr), searched);
  return image.Write(argv[3]) ? 0 : 1;
}
