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
#include "tests/support/shapes.h"
#include "tools/scene.h"

namespace grayedge {
namespace {

using test::ReadFileBytes;
using test::RunProcess;
using test::TempDir;

std::string Tool(const std::string& arguments) {
  return std::string(GRAYEDGE_PATH) + " " + arguments;
}

// The scene at 16 bits, each colour sample v as 257 v, minus a little
// noise so the low byte carries information, then cut to `maxVal`.
RgbImage16 DeepScene(int height, int width, int maxVal) {
  const RgbImage scene = tools::MakeScene(height, width);
  RgbImage16 deep(height, width);
  deep.maxVal = maxVal;
  std::uint32_t state = 7;
  for (int y = 0; y < height; ++y) {
    for (int i = 0; i < 3 * width; ++i) {
      state = state * 1664525u + 1013904223u;
      const int v = scene.data[y][i] * 257 - static_cast<int>(state >> 24) % 200;
      deep.data[y][i] =
          static_cast<std::uint16_t>(std::max(0, v) * static_cast<long>(maxVal) / 65535);
    }
  }
  return deep;
}

template <typename Raster>
void WriteTo(const std::string& path, const Raster& image, FileFormat format) {
  std::FILE* stream = std::fopen(path.c_str(), "wb");
  ASSERT_TRUE(WriteImage(stream, image, format).ok());
  std::fclose(stream);
}

LoadedImage Load(const std::string& path, bool keepDepth) {
  LoadOptions options;
  options.keepDepth = keepDepth;
  LoadedImage image;
  EXPECT_TRUE(LoadImage(path.c_str(), image, options).ok()) << path;
  return image;
}

TEST(CliDepthTest, GrayKeepsTheFilesDepthAndDepth8ScalesFirst) {
  for (int maxVal : {65535, 4095, 1023}) {
    TempDir dir;
    const RgbImage16 scene = DeepScene(40, 57, maxVal);
    WriteTo(dir.File("in.ppm"), scene, FileFormat::kPpm);
    ASSERT_EQ(RunProcess(Tool("gray in.ppm out.pgm"), dir.path()).status, 0);
    GrayImage16 expected(40, 57);
    scene.ToGray(expected);
    WriteTo(dir.File("expected.pgm"), expected, FileFormat::kPgm);
    EXPECT_EQ(ReadFileBytes(dir.File("out.pgm")), ReadFileBytes(dir.File("expected.pgm")))
        << maxVal;
    const std::string info = RunProcess(Tool("info out.pgm"), dir.path()).out;
    EXPECT_EQ(info, "out.pgm: PGM raw, 57 by 40, maxval " + std::to_string(maxVal) +
                        ", depth 16, channels 1\n");

    // --depth 8: the 8-bit load, then the 8-bit conversion, as before.
    ASSERT_EQ(RunProcess(Tool("gray --depth 8 in.ppm out8.pgm"), dir.path()).status, 0);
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
    LoadedImage eight = Load(dir.File("in.ppm"), false);
    GrayImage gray8(90, 120);
    eight.rgb.ToGray(gray8);
    ASSERT_TRUE(DetectEdges(gray8, options).ok());
    ASSERT_TRUE(gray8.Write(dir.File("expected8.pgm").c_str()));
    EXPECT_EQ(ReadFileBytes(dir.File("out8.pgm")), ReadFileBytes(dir.File("expected8.pgm")));
  }
}

TEST(CliDepthTest, DepthTakesOnly8) {
  TempDir dir;
  const auto result = RunProcess(Tool("gray --depth 16 a.ppm b.pgm"), dir.path());
  EXPECT_EQ(result.status, 2);
  EXPECT_NE(result.err.find("--depth: '16' is not 8"), std::string::npos) << result.err;
}

}  // namespace
}  // namespace grayedge
