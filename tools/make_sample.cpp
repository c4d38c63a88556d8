// Writes the bundled sample frame: make_sample OUT.ppm [WIDTH HEIGHT [SEED]]
#include <cstdio>
#include <cstdlib>

#include "tools/scene.h"

int main(int argc, char** argv) {
  // Three is refused: a width needs its height.
  if (argc != 2 && argc != 4 && argc != 5) {
    std::fprintf(stderr, "usage: make_sample OUT.ppm [WIDTH HEIGHT [SEED]]\n");
    return 2;
  }
  const int width = argc >= 4 ? std::atoi(argv[2]) : 640;
  const int height = argc >= 4 ? std::atoi(argv[3]) : 480;
  const unsigned seed = argc == 5 ? static_cast<unsigned>(std::atoi(argv[4])) : 1;
  // The command line gives width first, MakeScene takes height first.
  const grayedge::RgbImage scene = grayedge::tools::MakeScene(height, width, seed);
  // Status 1 means the write failed; 2 is kept for wrong usage.
  return scene.Write(argv[1]) ? 0 : 1;
}
