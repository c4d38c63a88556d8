// togray: converts "mobil000.ppm" in the working directory to the 8-bit
// graymap "out.pgm". Arguments are ignored, but for a first one of --help
// or --version, which print and do nothing else. Exits 1, leaving "out.pgm"
// as it was, when the input is missing or rejected, and when "out.pgm"
// cannot be written: it is replaced only once the new file is complete (see
// common/output_file.h), also on a full disk or a fatal signal.
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

#include "grayedge/messages.h"
#include "common/output_file.h"
#include "grayedge/rgb_image.h"

namespace {

void PrintUsage() {
  std::fputs(
      "usage: togray\n"
      "  Converts mobil000.ppm (a raw PPM) in the working directory to the raw PGM\n"
      "  out.pgm there, each sample Round(0.3811 R + 0.5783 G + 0.0402 B). out.pgm is\n"
      "  replaced only once complete. Arguments are ignored; 'grayedge gray IN OUT'\n"
      "  converts other files the same way.\n"
      "\n"
      "Exit status: 0 done; 1 when mobil000.ppm cannot be read or out.pgm cannot be\n"
      "written (a line on standard output says which).\n",
      stdout);
}

int Run() {
  auto colour = std::make_unique<grayedge::RgbImage>("mobil000.ppm");
  if (!colour->data) return 1;  // the reader has said why
  // The gray rows go straight to the file: the same bytes as converting into
  // a gray raster and writing it, without a second frame in memory.
  if (!colour->WriteGray("out.pgm")) {
    grayedge::Message("Cannot write out.pgm!\n");
    return 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
    PrintUsage();
    return 0;
  }
  if (argc > 1 && std::strcmp(argv[1], "--version") == 0) {
    std::puts("togray " GRAYEDGE_VERSION);
    return 0;
  }
  grayedge::ReserveStandardStreams();
  try {
    return Run();
  } catch (const std::bad_alloc&) {
    grayedge::Message("Out of memory!\n");
    return 1;
  }
}
