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

// Runs twelve detections for the picture: three sigmas, two threshold pairs and both detectors.
// Each gets one edge map and one manifest line. The first failed detection or write returns false
// and leaves the files and lines already written where they are.
bool WriteEdges(const std::string& dir, const std::string& name, const GrayImage& picture,
                std::FILE* manifest) {
  const double sigmas[] = {1.0, 2.0, 4.5};
  // Each pair holds low first, while the detector calls take high first, hence t[1] before t[0]
  // below.
  const float thresholds[][2] = {{0.1f, 0.2f}, {0.05f, 0.3f}};
  for (double sigma : sigmas) {
    for (const auto& t : thresholds) {
      for (bool searched : {false, true}) {
        // Detection replaces the raster's own pixels, so each run starts from a fresh copy;
        // reusing one would feed an edge map to the next run.
        GrayImage edges = picture;
        const bool done = searched ? edges.CannyEdgesSearched(t[1], t[0], static_cast<float>(sigma))
                                   : edges.CannyEdges(t[1], t[0], static_cast<float>(sigma));
        char output[256];
        // The parameters go into the file name so that no run overwrites another:
        // "wide_disk.s4.5.l0.1.h0.2.plain.pgm".
        std::snprintf(output, sizeof output, "%s.s%g.l%g.h%g.%s.pgm", name.c_str(), sigma,
                      static_cast<double>(t[0]), static_cast<double>(t[1]),
                      searched ? "searched" : "plain");
        if (!done || !edges.Write((dir + "/" + output).c_str())) return false;
        // Nine significant digits bring a float back exactly: 0.1f is written as 0.100000001,
        // which reads back as the same float, so both sides can use identical thresholds.
        std::fprintf(manifest, "%s.pgm %s %.9g %.9g %.9g %d\n", name.c_str(), output, sigma,
                     static_cast<double>(t[0]), static_cast<double>(t[1]), searched ? 1 : 0);
      }
    }
  }
  // The input that the manifest lines name. It is the same for all twelve runs, so it is written
  // once.
  return picture.Write((dir + "/" + name + ".pgm").c_str());
}

// Threshold modes, a normaliser of the caller's and the planes, for
// test_controls.py. DIR/controls lists "input output thresholds max low
// high"; DIR/NAME.magnitude.f32 and .direction.u8 are the planes (raw,
// row-major, native float) and DIR/NAME.largest the largest magnitude.
bool WriteControls(const std::string& dir, const std::string& name, const GrayImage& picture,
                   std::FILE* list) {
  using grayedge::CannyOptions;
  using grayedge::ThresholdMode;
  struct Run {
    ThresholdMode mode;
    const char* word;
    float maxMagnitude, low, high;
  };
  // Only the last run supplies a maxMagnitude above 0. The thresholds of the absolute run are
  // magnitudes, those of the quantile run fractions of the pixels.
  const Run runs[] = {{ThresholdMode::kRelative, "relative", 0, 0.1f, 0.2f},
                      {ThresholdMode::kAbsolute, "absolute", 0, 40, 100},
                      {ThresholdMode::kQuantile, "quantile", 0, 0.7f, 0.9f},
                      {ThresholdMode::kRelative, "relative", 150, 0.1f, 0.3f}};
  int index = 0;
  for (const Run& run : runs) {
    GrayImage edges = picture;
    CannyOptions options;
    options.thresholds = run.mode;
    options.maxMagnitude = run.maxMagnitude;
    options.low = run.low;
    options.high = run.high;
    // Outputs are numbered by position in `runs`, from NAME.controls0.pgm to NAME.controls3.pgm.
    // The name does not tell the mode; the list line does.
    const std::string output = name + ".controls" + std::to_string(index++) + ".pgm";
    if (!grayedge::DetectEdges(edges, options) || !edges.Write((dir + "/" + output).c_str())) {
      return false;
    }
    std::fprintf(list, "%s.pgm %s %s %.9g %.9g %.9g\n", name.c_str(), output.c_str(), run.word,
                 static_cast<double>(run.maxMagnitude), static_cast<double>(run.low),
                 static_cast<double>(run.high));
  }
  // One more run with the other options at their defaults, made for its planes and levels; its
  // edge map is not written. The options hold pointers to both, so the two objects must live
  // through the call.
  GrayImage edges = picture;
  CannyOptions options;
  grayedge::CannyPlanes planes;
  grayedge::CannyLevels levels;
  options.planes = &planes;
  options.levels = &levels;
  if (!grayedge::DetectEdges(edges, options)) return false;
  auto dump = [&](const std::string& file, const void* data, std::size_t bytes) {
    std::FILE* f = std::fopen((dir + "/" + file).c_str(), "wb");
    if (!f) return false;
    const bool written = std::fwrite(data, 1, bytes, f) == bytes;
    // fclose comes first in the condition so that the file is closed after a short write too.
    // Buffered bytes may reach the disk only here, so its result counts as much as that of fwrite.
    return std::fclose(f) == 0 && written;
  };
  // Nine digits with sign, point and exponent take at most 15 characters, so the newline and the
  // terminator fit as well. The length excludes the terminator, which therefore stays out of the
  // file.
  char largest[32];
  const int length = std::snprintf(largest, sizeof largest, "%.9g\n",
                                   static_cast<double>(levels.largestMagnitude));
  return dump(name + ".magnitude.f32", planes.magnitude.data(), planes.magnitude.size() * 4) &&
         dump(name + ".direction.u8", planes.direction.data(), planes.direction.size()) &&
         dump(name + ".largest", largest, static_cast<std::size_t>(length));
}

// Writes the raster as PGM through a stream of its own and reports failure if opening, writing or
// closing fails.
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
  // A fixed start value gives the same noise on every run; the unsigned arithmetic wraps at 32
  // bits by definition.
  std::uint32_t state = 3;
  for (int y = 0; y < deep.height; ++y) {
    for (int i = 0; i < 3 * deep.width; ++i) {
      state = state * 1664525u + 1013904223u;
      // Multiplying by 257 repeats the byte in both halves: 200 becomes 51400, or 0xC8C8. The
      // product is formed before the XOR, and the noise is at most 255, so it changes the low byte
      // alone and the high byte stays the scene's.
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
      // Thresholds are left at their defaults here, and the manifest line gives 0.1 and 0.2 as
      // fixed text. A change to either must be carried over to the other.
      grayedge::CannyOptions options;
      options.sigma = static_cast<float>(sigma);
      options.searched = searched;
      GrayImage edges;
      char output[64];
      std::snprintf(output, sizeof output, "deep.s%g.%s.pgm", sigma, searched ? "searched" : "plain");
      // After a failure the remaining detections are skipped, while their lines are still printed;
      // the returned status tells whether the set is complete.
      ok = ok && grayedge::DetectEdges(gray, edges, options).ok() &&
           edges.Write((dir + "/" + output).c_str());
      std::fprintf(manifest, "deep.gray.pgm %s %.9g 0.1 0.2 %d\n", output, sigma, searched ? 1 : 0);
    }
  }
  ok = std::fclose(manifest) == 0 && ok;
  const std::uint16_t colour[3] = {1000, 2000, 60000};  // blue, green, red
  // Markers come last: the unmarked pictures are already on disk and the edge maps were taken from
  // the unmarked gray.
  deep.DrawSquare(30, 40, colour);
  gray.DrawSquare(10, 7);
  gray.DrawPlus(20, 9, 40000);
  return ok && WriteDeepPpm(dir + "/deep.marked.ppm", deep) &&
         WriteDeep(dir + "/deep.gray.marked.pgm", gray);
}

}  // namespace

// Exits with 2 on wrong usage, 1 when something could not be computed or written, and 0 when the
// whole set is there.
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

  // DIR must already exist, since fopen creates no directories. An earlier manifest is replaced.
  std::FILE* manifest = std::fopen((dir + "/manifest").c_str(), "w");
  if (!manifest) return 1;
  bool ok = true;
  for (const auto& picture : pictures) {
    std::string name = picture.name;
    // Manifest fields are separated by spaces, so a name may not contain one: "wide disk" becomes
    // "wide_disk".
    for (char& c : name) c = c == ' ' ? '_' : c;
    ok = ok && WriteEdges(dir, name, picture.image, manifest);
  }
  ok = std::fclose(manifest) == 0 && ok;
  std::FILE* controls = std::fopen((dir + "/controls").c_str(), "w");
  if (!controls) return 1;
  for (const auto& picture : pictures) {
    std::string name = picture.name;
    // The same replacement as for the manifest, because the controls list refers to the NAME.pgm
    // files that WriteEdges wrote; WriteControls does not write the input itself.
    for (char& c : name) c = c == ' ' ? '_' : c;
    ok = ok && WriteControls(dir, name, picture.image, controls);
  }
  ok = std::fclose(controls) == 0 && ok;

  // The gray conversion and the markers.
  RgbImage scene = grayedge::tools::MakeScene(163, 301, 7);
  GrayImage gray(scene.height, scene.width);
  scene.ToGray(gray);
  // Written before any marker is drawn, as the drawing below changes both rasters in place.
  ok = ok && scene.Write((dir + "/scene.ppm").c_str()) && gray.Write((dir + "/scene.gray.pgm").c_str());

  const unsigned char colour[3] = {30, 20, 10};  // blue, green, red
  scene.DrawSquare(30, 40, colour);
  // A square reaches two pixels from its centre, so this one just fits, touching row 0 and column
  // 0.
  scene.DrawSquare(2, 2, colour);
  scene.DrawSquare(1, 50, colour);  // leaves the raster: not drawn
  ok = ok && scene.Write((dir + "/scene.marked.ppm").c_str());
  gray.DrawSquare(10, 7);
  gray.DrawPlus(20, 9, 77);
  // The arms also reach two pixels and end exactly on the last column and the last row.
  gray.DrawPlus(gray.width - 3, gray.height - 3, 5);
  gray.DrawSquare(gray.width - 2, 20);  // leaves the raster: not drawn
  gray.DrawPlus(40, 1, 9);              // likewise
  ok = ok && gray.Write((dir + "/scene.gray.marked.pgm").c_str());
  ok = ok && WriteDeepResults(dir);
  return ok ? 0 : 1;
}
