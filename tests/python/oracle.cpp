// python_oracle DIR: the C++ library's results on test pictures, written as
// files for the Python tests to compare with (tests/python/). DIR/manifest
// lists one detector run per line: "input output sigma low high searched";
// DIR/manifest16 the same for 16-bit inputs.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "grayedge/canny_options.h"
#include "grayedge/image_writer.h"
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

template <typename Raster>
bool WriteDeep(const std::string& path, const Raster& image) {
  std::FILE* stream = std::fopen(path.c_str(), "wb");
  if (!stream) return false;
  const bool written = grayedge::WriteImage(stream, image, grayedge::FileFormat::kPgm).ok();
  return std::fclose(stream) == 0 && written;
}

bool WriteDeepPpm(const std::string& path, const grayedge::RgbImage16& image) {
  std::FILE* stream = std::fopen(path.c_str(), "wb");
  if (!stream) return false;
  const bool written = grayedge::WriteImage(stream, image, grayedge::FileFormat::kPpm).ok();
  return std::fclose(stream) == 0 && written;
}

// 16 bits: a colour scene whose low bytes carry noise, its gray conversion,
// the gray's edge maps and markers drawn at 16 bits.
bool WriteDeepResults(const std::string& dir) {
  const RgbImage scene = grayedge::tools::MakeScene(97, 233, 4);
  grayedge::RgbImage16 deep(scene.height, scene.width);
  std::uint32_t state = 3;
  for (int y = 0; y < deep.height; ++y) {
    for (int i = 0; i < 3 * deep.width; ++i) {
      state = state * 1664525u + 1013904223u;
      deep.data[y][i] = static_cast<std::uint16_t>(scene.data[y][i] * 257 ^ (state >> 24));
    }
  }
  grayedge::GrayImage16 gray(deep.height, deep.width);
  deep.ToGray(gray);
  bool ok = WriteDeepPpm(dir + "/deep.ppm", deep) && WriteDeep(dir + "/deep.gray.pgm", gray);
  std::FILE* manifest = std::fopen((dir + "/manifest16").c_str(), "w");
  if (!manifest) return false;
  for (double sigma : {1.0, 2.0}) {
    for (bool searched : {false, true}) {
      grayedge::CannyOptions options;
      options.sigma = static_cast<float>(sigma);
      options.searched = searched;
      GrayImage edges;
      char output[64];
      std::snprintf(output, sizeof output, "deep.s%g.%s.pgm", sigma, searched ? "searched" : "plain");
      ok = ok && grayedge::DetectEdges(gray, edges, options).ok() &&
           edges.Write((dir + "/" + output).c_str());
      std::fprintf(manifest, "deep.gray.pgm %s %.9g 0.1 0.2 %d\n", output, sigma, searched ? 1 : 0);
    }
  }
  ok = std::fclose(manifest) == 0 && ok;
  const std::uint16_t colour[3] = {1000, 2000, 60000};  // blue, green, red
  deep.DrawSquare(30, 40, colour);
  gray.DrawSquare(10, 7);
  gray.DrawPlus(20, 9, 40000);
  return ok && WriteDeepPpm(dir + "/deep.marked.ppm", deep) &&
         WriteDeep(dir + "/deep.gray.marked.pgm", gray);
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
  ok = ok && WriteDeepResults(dir);
  return ok ? 0 : 1;
}
