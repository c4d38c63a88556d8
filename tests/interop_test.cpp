// Files exchanged with netpbm and ImageMagick. Skipped where a tool is not
// installed; CI installs both.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "grayedge/gray_image.h"
#include "grayedge/rgb_image.h"
#include "tests/support/files.h"
#include "tests/support/shapes.h"
#include "tools/scene.h"

namespace grayedge {
namespace {

using test::RunProcess;
using test::TempDir;

bool HaveTool(const char* tool) {
  return RunProcess(std::string("command -v ") + tool).status == 0;
}

#define REQUIRE_TOOL(tool) \
  if (!HaveTool(tool)) GTEST_SKIP() << tool << " is not installed"

// Samples of a plain PGM or PPM as a tool printed it: a magic, then numbers,
// with '#' comments running to the end of a line.
std::vector<int> PlainNumbers(const std::string& text) {
  std::istringstream in(text);
  std::string magic;
  in >> magic;
  std::vector<int> numbers;
  std::string token;
  while (in >> token) {
    if (token[0] == '#') {
      std::getline(in, token);
      continue;
    }
    numbers.push_back(std::stoi(token));
  }
  return numbers;
}

// width, height, maximum, then the samples: what the pixels of `image` must read as.
std::vector<int> Expected(const GrayImage& image) {
  std::vector<int> v = {image.width, image.height, 255};
  for (int y = 0; y < image.height; ++y)
    v.insert(v.end(), image.data[y], image.data[y] + image.width);
  return v;
}

std::vector<int> Expected(const RgbImage& image) {
  std::vector<int> v = {image.width, image.height, image.maxVal};
  for (int y = 0; y < image.height; ++y) {
    v.insert(v.end(), image.data[y], image.data[y] + 3 * image.width);
  }
  return v;
}

template <typename Image>
std::vector<int> ReadWithGrayedge(const std::string& path) {
  Image image(path.c_str());
  EXPECT_NE(image.data, nullptr) << path;
  return image.data ? Expected(image) : std::vector<int>{};
}

class InteropTest : public testing::Test {
 protected:
  void SetUp() override {
    const RgbImage scene = tools::MakeScene(23, 37, 2);  // odd sizes: plain lines wrap mid-row
    rgb_ = scene;
    gray_ = GrayImage(23, 37);
    scene.ToGray(gray_);
    ASSERT_TRUE(gray_.Write(File("ours.pgm").c_str()));
    ASSERT_TRUE(rgb_.Write(File("ours.ppm").c_str()));
  }
  std::string File(const std::string& name) const { return dir_.File(name); }
  std::string Run(const std::string& command) {
    const auto result = RunProcess(command, dir_.path());
    EXPECT_EQ(result.status, 0) << command << ": " << result.err;
    return result.out;
  }

  TempDir dir_;
  GrayImage gray_;
  RgbImage rgb_;
};

TEST_F(InteropTest, ReadsWhatNetpbmWrites) {
  REQUIRE_TOOL("pnmtopnm");
  Run("pnmtoplainpnm < ours.pgm > plain.pgm");  // P2, lines wrapped at 70 columns
  Run("pnmtopnm < plain.pgm > raw.pgm");
  Run("pnmtopnm < ours.ppm > raw.ppm");
  EXPECT_EQ(ReadWithGrayedge<GrayImage>(File("plain.pgm")), Expected(gray_));
  EXPECT_EQ(ReadWithGrayedge<GrayImage>(File("raw.pgm")), Expected(gray_));
  EXPECT_EQ(ReadWithGrayedge<RgbImage>(File("raw.ppm")), Expected(rgb_));

  // Images netpbm makes itself, checked against its own plain listing.
  Run("pgmramp -lr 37 23 > ramp.pgm");
  Run("ppmpat -g2 -color=red,blue -size=37 23 > pattern.ppm 2>/dev/null || "
      "ppmpat -g2 37 23 > pattern.ppm");
  EXPECT_EQ(ReadWithGrayedge<GrayImage>(File("ramp.pgm")),
            PlainNumbers(Run("pnmtoplainpnm < ramp.pgm")));
  EXPECT_EQ(ReadWithGrayedge<RgbImage>(File("pattern.ppm")),
            PlainNumbers(Run("pnmtoplainpnm < pattern.ppm")));
}

TEST_F(InteropTest, ReadsWhatImageMagickWrites) {
  REQUIRE_TOOL("convert");
  Run("convert ours.pgm -set comment 'made by ImageMagick\nsecond line' im-raw.pgm");
  Run("convert ours.pgm -compress none -set comment 'plain one' im-plain.pgm");
  Run("convert ours.ppm -set comment 'a pixmap' im-raw.ppm");
  EXPECT_EQ(ReadWithGrayedge<GrayImage>(File("im-raw.pgm")), Expected(gray_));
  EXPECT_EQ(ReadWithGrayedge<GrayImage>(File("im-plain.pgm")), Expected(gray_));
  EXPECT_EQ(ReadWithGrayedge<RgbImage>(File("im-raw.ppm")), Expected(rgb_));
}

TEST_F(InteropTest, ToolsReadWhatGrayedgeWrites) {
  REQUIRE_TOOL("pamfile");
  REQUIRE_TOOL("convert");
  EXPECT_NE(Run("pamfile ours.pgm").find("37 by 23"), std::string::npos);
  EXPECT_NE(Run("pamfile ours.ppm").find("37 by 23"), std::string::npos);
  EXPECT_EQ(PlainNumbers(Run("pnmtoplainpnm < ours.pgm")), Expected(gray_));
  EXPECT_EQ(PlainNumbers(Run("pnmtoplainpnm < ours.ppm")), Expected(rgb_));
  EXPECT_EQ(PlainNumbers(Run("convert ours.pgm -compress none pgm:-")), Expected(gray_));
  EXPECT_EQ(PlainNumbers(Run("convert ours.ppm -compress none ppm:-")), Expected(rgb_));
  // The same through netpbm's raw re-encoding, byte for byte in the raster.
  Run("pnmtopnm < ours.ppm > back.ppm");
  EXPECT_EQ(ReadWithGrayedge<RgbImage>(File("back.ppm")), Expected(rgb_));
}

}  // namespace
}  // namespace grayedge
