// What made a map travels with it: PNG tEXt, TIFF tags, JPEG comments and
// WebP XMP carry the program, every setting and the resolved levels; info
// prints them; Netpbm bytes stay as they are; other commands add nothing.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "edges/canny.h"
#include "grayedge/image_loader.h"
#include "tests/support/files.h"
#include "tests/support/programs.h"

namespace grayedge {
namespace {

using test::ReadFileBytes;
using test::RunProcess;
using test::TempDir;
using test::Tool;

std::string Decimal(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.9g", value);
  return text;
}

TEST(ProvenanceTest, MapsCarryTheSettingsAndTheResolvedLevels) {
  TempDir dir;
  const std::string photo = std::string(PROJECT_SOURCE_DIR) + "/data/mobil000.ppm";
  // The levels the library resolves for the same frame.
  LoadedImage image;
  LoadOptions gray;
  gray.gray = true;
  ASSERT_TRUE(LoadImage(photo.c_str(), image, gray).ok());
  CannyOptions options;
  options.sigma = 1.5f;
  options.thresholds = ThresholdMode::kOtsu;
  options.ratio = 0.4f;
  options.border = BorderMode::kReplicate;
  CannyLevels levels;
  options.levels = &levels;
  ASSERT_TRUE(DetectEdges(image.gray, options).ok());
  const std::string resolved = "; largest magnitude " + Decimal(levels.largestMagnitude) +
                               ", high " + Decimal(double(levels.high) * levels.normaliser) + ", low " +
                               Decimal(double(levels.low) * levels.normaliser) +
                               " (as magnitudes), orientation 1";
  const std::string settings =
      "edges --sigma 1.5 --thresholds otsu --ratio 0.4 --border replicate --weights "
      "0.3811,0.5783,0.0402";
  for (const char* out : {"e.png", "e.tif", "e.jpg", "e.webp"}) {
    SCOPED_TRACE(out);
    const auto run = RunProcess(Tool("edges -q --sigma 1.5 --thresholds otsu --ratio 0.4 "
                                     "--border replicate " + photo + " " + out),
                                dir.path());
    ASSERT_EQ(run.status, 0) << run.err;
    ImageInfo info;
    ASSERT_TRUE(ReadImageInfo(dir.File(out).c_str(), info).ok());
    EXPECT_EQ(info.software, "grayedge " GRAYEDGE_VERSION);
    EXPECT_EQ(info.description, settings + resolved);
    const auto shown = RunProcess(Tool(std::string("info ") + out), dir.path());
    EXPECT_NE(shown.out.find("\n  software: grayedge " GRAYEDGE_VERSION "\n  description: " +
                             settings + resolved + "\n"),
              std::string::npos)
        << shown.out;
  }
  // The PNG's chunks as PNG keeps them, and as ImageMagick reads them.
  const std::string png = ReadFileBytes(dir.File("e.png"));
  EXPECT_NE(png.find(std::string("tEXtSoftware\0grayedge ", 22)), std::string::npos);
  EXPECT_NE(png.find(std::string("tEXtDescription\0edges --sigma", 29)), std::string::npos);
  const auto magick = RunProcess("identify -format '%[Description]|%[Software]' e.png", dir.path());
  EXPECT_EQ(magick.out, settings + resolved + "|grayedge " GRAYEDGE_VERSION);
}

TEST(ProvenanceTest, NetpbmBytesStayAndOtherCommandsAddNothing) {
  TempDir dir;
  const std::string photo = std::string(PROJECT_SOURCE_DIR) + "/data/mobil000.ppm";
  ASSERT_EQ(RunProcess(Tool("edges -q " + photo + " e.pgm") + " && " + Tool("edges -q " + photo + " e.png") +
                           " && " + Tool("gray -q e.png g.png") + " && " + Tool("mark -q e.png m.tif"),
                       dir.path())
                .status,
            0);
  LoadedImage map;
  ASSERT_TRUE(LoadImage(dir.File("e.png").c_str(), map).ok());
  EXPECT_EQ(map.info.description, "");  // loading starts anew
  std::string pgm = "P5\n#this is a pgm file in binaray format\n640 480\n255\n";
  for (int y = 0; y < map.gray.height; ++y) pgm.append(reinterpret_cast<char*>(map.gray.data[y]), 640);
  EXPECT_EQ(ReadFileBytes(dir.File("e.pgm")), pgm);
  for (const char* f : {"g.png", "m.tif"}) {
    ImageInfo info;
    ASSERT_TRUE(ReadImageInfo(dir.File(f).c_str(), info).ok());
    EXPECT_EQ(info.software, "") << f;
    EXPECT_EQ(info.description, "") << f;
  }
}

}  // namespace
}  // namespace grayedge
