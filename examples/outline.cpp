// outline IN OUT: the Canny edges of a picture, gray or colour, with a
// square marking the centre. OUT is a PNG when its name ends in .png, else
// a raw PGM.
#include <grayedge/grayedge.h>

#include <cerrno>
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

  const std::optional<grayedge::FileFormat> format =
      grayedge::FormatForName(argv[2], grayedge::FileFormat::kPgm);
  if (!format) return Fail(argv[2], grayedge::InvalidArgument(grayedge::UnknownEndingReason(argv[2])));
  std::FILE* out = std::fopen(argv[2], "wb");
  if (!out) return Fail(argv[2], grayedge::SystemError(errno));
  grayedge::Status status = grayedge::WriteImage(out, gray, *format);
  if (std::fclose(out) != 0 && status) status = grayedge::SystemError(errno);
  return status ? 0 : Fail(argv[2], status);
}
