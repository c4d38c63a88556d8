// outline IN OUT: the Canny edges of a picture, gray or colour, with a
// square marking the centre. OUT's format is the one its name ends in
// (.png, .pgm, .ppm), else a raw PGM.
#include <grayedge/grayedge.h>

#include <cstdio>
#include <optional>
#include <utility>

namespace {

int Fail(const char* fileName, const grayedge::Status& status) {
  std::fprintf(stderr, "outline: %s: %s\n", fileName, status.reason.c_str());
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: outline IN OUT\n");
    return 2;
  }
  grayedge::LoadedImage input;
  if (const grayedge::Status status = grayedge::LoadImage(argv[1], input); !status) {
    return Fail(argv[1], status);
  }
  grayedge::GrayImage gray = std::move(input.gray);
  if (input.colour) {
    gray = grayedge::GrayImage(input.rgb.height, input.rgb.width);
    if (gray.height != input.rgb.height) return Fail(argv[1], grayedge::OutOfMemory("the gray image"));
    input.rgb.ToGray(gray);
  }

  grayedge::CannyOptions options;  // sigma 1, low 0.1, high 0.2, every core
  if (const grayedge::Status status = grayedge::DetectEdges(gray, options); !status) {
    return Fail(argv[1], status);
  }
  gray.DrawSquare(gray.width / 2, gray.height / 2);

  // Whole or not at all: an existing OUT stays as it was when writing fails.
  const grayedge::Status status = grayedge::WriteImage(argv[2], gray);
  return status ? 0 : Fail(argv[2], status);
}
