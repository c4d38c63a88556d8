// The programs on files deeper than 8 bits: gray and edges keep the depth,
// --depth 8 scales first as before, info states it.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "grayedge/canny_options.h"
#include "grayedge/gray_conversion.h"
#include "grayedge/image_loader.h"
#include "grayedge/image_writer.h"
#include "tests/support/files.h"
#include "tests/support/programs.h"
#include "tests/support/gray_reference.h"
#include "tests/support/shapes.h"
#include "tools/scene.h"

namespace grayedge {
namespace {

using test::ReadFileBytes;
using test::RunProcess;
using test::TempDir;
using test::Tool;

// The scene at 16 bits, each colour sample v as 257 v, minus a little
// noise so the low byte carries information, then cut to `maxVal`.
RgbImage16 DeepScene(int height, int width, int maxVal) {
  const RgbImage scene = tools::MakeScene(height, width);
  RgbImage16 deep(height, width);
  deep.maxVal = maxVal;
  // The fixed seed gives the same noise on every run. The arithmetic is unsigned, so it wraps
  // modulo 2^32 as the language defines.
  std::uint32_t state = 7;
  for (int y = 0; y < height; ++y) {
    for (int i = 0; i < 3 * width; ++i) {
      state = state * 1664525u + 1013904223u;
      // The noise is 0 to 199, so v runs from -199 to 65535: a sample of 10 with noise 150 gives
      // 2570 - 150 = 2420.
      const int v = scene.data[y][i] * 257 - static_cast<int>(state >> 24) % 200;
      // A dark sample can leave v negative; it is raised to 0 first, as the cast to 16 bits could
      // wrap it to a large value. The division drops the fraction: 2420 at maxVal 4095 gives 151.
      deep.data[y][i] =
          static_cast<std::uint16_t>(std::max(0, v) * static_cast<long>(maxVal) / 65535);
    }
  }
  return deep;
}

// Takes rasters of any type WriteImage accepts. It has to return void because ASSERT_TRUE leaves
// by a plain return; a failed write ends this helper and marks the test failed, but the calling
// test goes on.
template <typename Raster>
void WriteTo(const std::string& path, const Raster& image, FileFormat format) {
  std::FILE* stream = std::fopen(path.c_str(), "wb");
  ASSERT_TRUE(WriteImage(stream, image, format).ok());
  // Closing flushes the buffered bytes, so the file is complete before a child process or
  // ReadFileBytes opens it.
  std::fclose(stream);
}

// Uses EXPECT_TRUE since a function that returns a value cannot hold an ASSERT. After a failed
// load the caller still gets the image, with the failure recorded.
LoadedImage Load(const std::string& path, bool keepDepth) {
  LoadOptions options;
  options.keepDepth = keepDepth;
  LoadedImage image;
  EXPECT_TRUE(LoadImage(path.c_str(), image, options).ok()) << path;
  return image;
}

TEST(CliDepthTest, GrayKeepsTheFilesDepthAndDepth8ScalesFirst) {
  // Each maximum is above 255, so every file here stores two bytes a sample, also where fewer than
  // 16 bits are in use.
  for (int maxVal : {65535, 4095, 1023}) {
    TempDir dir;
    const RgbImage16 scene = DeepScene(40, 57, maxVal);
    WriteTo(dir.File("in.ppm"), scene, FileFormat::kPpm);
    ASSERT_EQ(RunProcess(Tool("gray in.ppm out.pgm"), dir.path()).status, 0);
    // No maxVal is set here: ToGray has to carry it over from the scene, or the bytes and the info
    // line below would not agree for 4095 and 1023.
    GrayImage16 expected(40, 57);
    scene.ToGray(expected);
    WriteTo(dir.File("expected.pgm"), expected, FileFormat::kPgm);
    EXPECT_EQ(ReadFileBytes(dir.File("out.pgm")), ReadFileBytes(dir.File("expected.pgm")))
        << maxVal;
    // info gives the width first, while the rasters are built with the height first. The depth is
    // that of the stored samples, hence 16 even for maxval 1023.
    const std::string info = RunProcess(Tool("info out.pgm"), dir.path()).out;
    EXPECT_EQ(info, "out.pgm: PGM raw, 57 by 40, maxval " + std::to_string(maxVal) +
                        ", depth 16, channels 1\n");

    // --depth 8: the 8-bit load, then the 8-bit conversion, as before.
    ASSERT_EQ(RunProcess(Tool("gray --depth 8 in.ppm out8.pgm"), dir.path()).status, 0);
    // The order matters: scaling to 8 bits and then weighting the channels can round differently
    // from weighting first, so the expected file takes the same two steps.
    const LoadedImage eight = Load(dir.File("in.ppm"), false);
    GrayImage gray8(40, 57);
    eight.rgb.ToGray(gray8);
    ASSERT_TRUE(gray8.Write(dir.File("expected8.pgm").c_str()));
    EXPECT_EQ(ReadFileBytes(dir.File("out8.pgm")), ReadFileBytes(dir.File("expected8.pgm")));

    // A gray file at its depth is written back as it is.
    ASSERT_EQ(RunProcess(Tool("gray expected.pgm again.pgm"), dir.path()).status, 0);
    EXPECT_EQ(ReadFileBytes(dir.File("again.pgm")), ReadFileBytes(dir.File("expected.pgm")));
  }
}

// Checks both routes for two kernel widths: the 16-bit DetectEdges, which reads one raster and
// fills a separate map, and the 8-bit one, which replaces its input with the map. The thresholds
// stay unset on both sides, so the tool's defaults must match those of CannyOptions.
TEST(CliDepthTest, EdgesDetectOnTheSamplesThemselves) {
  TempDir dir;
  const RgbImage16 scene = DeepScene(90, 120, 4095);
  WriteTo(dir.File("in.ppm"), scene, FileFormat::kPpm);
  for (const char* sigma : {"1", "2"}) {
    ASSERT_EQ(
        RunProcess(Tool("edges --sigma " + std::string(sigma) + " in.ppm out.pgm"), dir.path())
            .status,
        0);
    GrayImage16 gray(90, 120);
    scene.ToGray(gray);
    CannyOptions options;
    options.sigma = std::stof(sigma);
    GrayImage map;
    ASSERT_TRUE(DetectEdges(gray, map, options).ok());
    ASSERT_TRUE(map.Write(dir.File("expected.pgm").c_str()));
    EXPECT_EQ(ReadFileBytes(dir.File("out.pgm")), ReadFileBytes(dir.File("expected.pgm"))) << sigma;

    ASSERT_EQ(RunProcess(Tool("edges --depth 8 --sigma " + std::string(sigma) + " in.ppm out8.pgm"),
                         dir.path())
                  .status,
              0);
    // Loaded and converted anew for each sigma, because DetectEdges below overwrites gray8 with
    // its edges.
    LoadedImage eight = Load(dir.File("in.ppm"), false);
    GrayImage gray8(90, 120);
    eight.rgb.ToGray(gray8);
    ASSERT_TRUE(DetectEdges(gray8, options).ok());
    ASSERT_TRUE(gray8.Write(dir.File("expected8.pgm").c_str()));
    EXPECT_EQ(ReadFileBytes(dir.File("out8.pgm")), ReadFileBytes(dir.File("expected8.pgm")));
  }
}

// gray keeps an alpha channel where OUT's format holds it: PNG and PAM read
// back by the loader, TIFF through ImageMagick and WebP through dwebp (both
// installed by .ci/run); PGM and JPEG leave it out. edges ignores it.
TEST(CliDepthTest, GrayKeepsAlphaWhereTheFormatHoldsIt) {
  TempDir dir;
  std::string samples8, samples16;
  std::vector<int> alpha8, alpha16, gray8, gray16;
  for (int i = 0; i < 12; ++i) {
    // Twelve pixels, each with its own alpha (0, 97, 194, 35, ...), so a plane that is shifted,
    // constant or in the wrong order does not compare equal.
    const int r = 20 * i, g = 255 - 13 * i, b = 7 * i, a = (i * 97) % 256;
    samples8 +=
        {static_cast<char>(r), static_cast<char>(g), static_cast<char>(b), static_cast<char>(a)};
    alpha8.push_back(a);
    gray8.push_back(test::ReferenceGray(r, g, b));
    // The added i and 3 * i make low bytes differ from high ones, so alpha cut to 8 bits on the
    // way would show: for i = 1, a16 is 97 * 257 + 3 = 24932, where 8 bits would bring back 24929.
    const int r16 = r * 257 + i, g16 = g * 257, b16 = 65535 - b, a16 = a * 257 + 3 * i;
    // PAM stores samples above 255 with the high byte first.
    for (int v : {r16, g16, b16, a16})
      samples16 += {static_cast<char>(v >> 8), static_cast<char>(v & 255)};
    alpha16.push_back(a16);
    gray16.push_back(test::ReferenceGray(r16, g16, b16));
  }
  const std::string header = "P7\nWIDTH 4\nHEIGHT 3\nDEPTH 4\nMAXVAL ";
  test::WriteFileBytes(dir.File("in8.pam"),
                       header + "255\nTUPLTYPE RGB_ALPHA\nENDHDR\n" + samples8);
  test::WriteFileBytes(dir.File("in16.pam"),
                       header + "65535\nTUPLTYPE RGB_ALPHA\nENDHDR\n" + samples16);
  for (const char* ending : {"png", "pam", "tif", "webp", "pgm", "jpg"}) {
    // The ending is joined to the finished command line, which works only while OUT is its last
    // word.
    ASSERT_EQ(RunProcess(Tool("gray in8.pam out8.") + ending, dir.path()).status, 0) << ending;
  }
  for (const char* ending : {"png", "pam", "tif"}) {
    ASSERT_EQ(RunProcess(Tool("gray in16.pam out16.") + ending, dir.path()).status, 0) << ending;
  }
  ASSERT_EQ(RunProcess("convert out8.tif -alpha extract -depth 8 pgm:tif8.pgm && "
                       "convert out16.tif -alpha extract -depth 16 pgm:tif16.pgm && "
                       "dwebp -quiet -pam out8.webp -o webp8.pam",
                       dir.path())
                .status,
            0);
  LoadOptions options;
  options.keepDepth = options.keepAlpha = true;
  // Flattens a raster of either depth into ints, row by row through its row pointers, so that it
  // compares directly with the expected vectors. An empty raster gives an empty vector and fails
  // the comparison.
  auto plane = [](const auto& raster) {
    std::vector<int> v;
    for (int y = 0; y < raster.height; ++y)
      v.insert(v.end(), raster.data[y], raster.data[y] + raster.width);
    return v;
  };
  for (const char* name : {"out8.png", "out8.pam", "webp8.pam"}) {
    LoadedImage withAlpha;
    ASSERT_TRUE(LoadImage(dir.File(name).c_str(), withAlpha, options).ok()) << name;
    EXPECT_EQ(plane(withAlpha.alpha), alpha8) << name;
    // dwebp writes its PAM as RGBA, so that file loads as colour and has only its alpha compared.
    if (!withAlpha.colour) {
      EXPECT_EQ(plane(withAlpha.gray), gray8) << name;
    }
  }
  for (const char* name : {"out16.png", "out16.pam"}) {
    LoadedImage withAlpha;
    ASSERT_TRUE(LoadImage(dir.File(name).c_str(), withAlpha, options).ok()) << name;
    EXPECT_EQ(plane(withAlpha.alpha16), alpha16) << name;
    EXPECT_EQ(plane(withAlpha.gray16), gray16) << name;
  }
  // The extracted alpha is an ordinary gray picture, so it arrives in the gray plane; keepDepth
  // leaves the 8-bit file in gray and puts the deeper one in gray16.
  EXPECT_EQ(plane(Load(dir.File("tif8.pgm"), true).gray), alpha8);
  EXPECT_EQ(plane(Load(dir.File("tif16.pgm"), true).gray16), alpha16);
  for (const char* name : {"out8.pgm", "out8.jpg"}) {
    LoadedImage withAlpha;
    ASSERT_TRUE(LoadImage(dir.File(name).c_str(), withAlpha, options).ok()) << name;
    // Asking for alpha does not make one up: the plane stays without data when the file has none.
    EXPECT_EQ(withAlpha.alpha.data, nullptr) << name;
  }
  // edges writes its map alone.
  ASSERT_EQ(RunProcess(Tool("edges in8.pam edges.png"), dir.path()).status, 0);
  const std::string described = RunProcess(Tool("info edges.png"), dir.path()).out;
  // Only the first line is compared, its newline included. Without a newline, npos + 1 wraps to 0
  // and the empty string fails the test.
  EXPECT_EQ(described.substr(0, described.find('\n') + 1),
            "edges.png: PNG, 4 by 3, maxval 255, depth 8, channels 1\n");
}

// mark keeps the depth too, its values scaled to it: 255 is the maximum.
TEST(CliDepthTest, MarkDrawsAtTheFilesDepth) {
  TempDir dir;
  const RgbImage16 scene = DeepScene(20, 30, 4095);
  WriteTo(dir.File("in.ppm"), scene, FileFormat::kPpm);
  ASSERT_EQ(
      RunProcess(Tool("mark --square 10,8 --colour 255,128,0 in.ppm out.ppm"), dir.path()).status,
      0);
  RgbImage16 expected(scene);
  // The array runs opposite to --colour, which takes red first.
  const std::uint16_t colour[3] = {0, 2056, 4095};  // blue, green, red: 128 * 4095 / 255 rounded
  expected.DrawSquare(10, 8, colour);
  WriteTo(dir.File("expected.ppm"), expected, FileFormat::kPpm);
  EXPECT_EQ(ReadFileBytes(dir.File("out.ppm")), ReadFileBytes(dir.File("expected.ppm")));

  GrayImage16 gray(20, 30);
  scene.ToGray(gray);
  // Written before the markers are drawn, since the same raster then becomes the expected result.
  WriteTo(dir.File("gray.pgm"), gray, FileFormat::kPgm);
  ASSERT_EQ(
      RunProcess(Tool("mark --square 5,5 --plus 12,9 --value 51 gray.pgm marked.pgm"), dir.path())
          .status,
      0);
  gray.DrawSquare(5, 5);  // 4095, the maximum
  // --value belongs to the plus alone, the square keeping its default: 51 * 4095 / 255 = 819.
  gray.DrawPlus(12, 9, 819);
  WriteTo(dir.File("expected.pgm"), gray, FileFormat::kPgm);
  EXPECT_EQ(ReadFileBytes(dir.File("marked.pgm")), ReadFileBytes(dir.File("expected.pgm")));

  // --depth 8: the 8-bit load and the 8-bit markers, as before.
  ASSERT_EQ(RunProcess(Tool("mark --depth 8 --square 10,8 in.ppm out8.ppm"), dir.path()).status, 0);
  LoadedImage eight = Load(dir.File("in.ppm"), false);
  // Blue first again, so this is red, the colour expected when --colour is not given.
  const unsigned char red[3] = {0, 0, 255};
  eight.rgb.DrawSquare(10, 8, red);
  ASSERT_TRUE(eight.rgb.Write(dir.File("expected8.ppm").c_str()));
  EXPECT_EQ(ReadFileBytes(dir.File("out8.ppm")), ReadFileBytes(dir.File("expected8.ppm")));
}

TEST(CliDepthTest, DepthTakesOnly8) {
  TempDir dir;
  // a.ppm does not exist, so the option has to be refused before the input is opened for this
  // status and message to appear.
  const auto result = RunProcess(Tool("gray --depth 16 a.ppm b.pgm"), dir.path());
  EXPECT_EQ(result.status, 2);
  EXPECT_NE(result.err.find("--depth: '16' is not 8"), std::string::npos) << result.err;
}

}  // namespace
}  // namespace grayedge
