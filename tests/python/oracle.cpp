// python_oracle DIR: the C++ library's results on test pictures, written as
// files for the Python tests to compare with (tests/python/). DIR/manifest
// lists one detector run per line: "input output sigma low high searched".
#include <cstdio>
#include <string>
#include <vector>

#include "tests/support/shapes.h"
#include "tools/scene.h"

namespace {

using grayedge::GrayImage;
using grayedge::RgbImage;

bool WriteEdges(const std::string& dir, const std::string& name, const GrayImage& picture,
                std::FILE* manifest) {
  const double sigmas[] = {1.0, 2.0, 4.5};
  const float thresholds[][2] = {{0.1f, 0.2f}, {0.05f, 0.3f}};
  for (double sigma : sigmas) {
    for (const auto& t : thresholds) {
      for (bool searched : {false, true}) {
        GrayImage edges = picture;
        const bool done = searched ? edges.CannyEdgesSearched(t[1], t[0], static_cast<float>(sigma))
                                   : edges.CannyEdges(t[1], t[0], static_cast<float>(sigma));
        char output[256];
        std::snprintf(output, sizeof output, "%s.s%g.l%g.h%g.%s.pgm", name.c_str(), sigma,
                      static_cast<double>(t[0]), static_cast<double>(t[1]),
                      searched ? "searched" : "plain");
        if (!done || !edges.Write((dir + "/" + output).c_str())) return false;
        std::fprintf(manifest, "%s.pgm %s %.9g %.9g %.9g %d\n", name.c_str(), output, sigma,
                     static_cast<double>(t[0]), static_cast<double>(t[1]), searched ? 1 : 0);
      }
    }
  }
  return picture.Write((dir + "/" + name + ".pgm").c_str());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: python_oracle DIR\n");
    return 2;
  }
  const std::string dir = argv[1];
  namespace test = grayedge::test;

  // Pictures: the small shapes, and larger ones wider than any vector strip.
  std::vector<test::NamedImage> pictures = test::ShapeGallery();
  pictures.push_back({"wide disk", test::Disk(203, 80, 240, 15)});
  pictures.push_back({"wide checkerboard", test::Checkerboard(120, 211, 7)});
  pictures.push_back({"wide noise", test::Noise(64, 131, 9)});
  pictures.push_back({"wide scene", test::Scene(181, 517, 3)});

  std::FILE* manifest = std::fopen((dir + "/manifest").c_str(), "w");
  if (!manifest) return 1;
  bool ok = true;
  for (const auto& picture : pictures) {
    std::string name = picture.name;
    for (char& c : name) c = c == ' ' ? '_' : c;
    ok = ok && WriteEdges(dir, name, picture.image, manifest);
  }
  ok = std::fclose(manifest) == 0 && ok;

  // The gray conversion and the markers.
  RgbImage scene = grayedge::tools::MakeScene(163, 301, 7);
  GrayImage gray(scene.height, scene.width);
  scene.ToGray(gray);
  ok = ok && scene.Write((dir + "/scene.ppm").c_str()) && gray.Write((dir + "/scene.gray.pgm").c_str());

  const unsigned char colour[3] = {30, 20, 10};  // blue, green, red
  scene.DrawSquare(30, 40, colour);
  scene.DrawSquare(2, 2, colour);
  scene.DrawSquare(1, 50, colour);  // leaves the raster: not drawn
  ok = ok && scene.Write((dir + "/scene.marked.ppm").c_str());
  gray.DrawSquare(10, 7);
  gray.DrawPlus(20, 9, 77);
  gray.DrawPlus(gray.width - 3, gray.height - 3, 5);
  gray.DrawSquare(gray.width - 2, 20);  // leaves the raster: not drawn
  gray.DrawPlus(40, 1, 9);              // likewise
  ok = ok && gray.Write((dir + "/scene.gray.marked.pgm").c_str());
  return ok ? 0 : 1;
}
