// The grayedge tool run as a process.
#include <gtest/gtest.h>

#include "image/gray_image.h"
#include "image/rgb_image.h"
#include "support/files.h"
#include "tools/scene.h"

namespace grayedge {
namespace {

using test::ReadFileBytes;
using test::RunProcess;
using test::TempDir;
using test::WriteFileBytes;

std::string Tool(const std::string& arguments) {
  return std::string(GRAYEDGE_PATH) + " " + arguments;
}

TEST(CliGrayTest, ConvertsAPixmapAsTograyDoes) {
  TempDir dir;
  const RgbImage scene = tools::MakeScene(30, 50);
  ASSERT_TRUE(scene.Write(dir.File("in.ppm").c_str()));
  const auto result = RunProcess(Tool("gray in.ppm out.pgm"), dir.path());
  ASSERT_EQ(result.status, 0) << result.out << result.err;
  GrayImage expected(30, 50);
  scene.ToGray(expected);
  ASSERT_TRUE(expected.Write(dir.File("expected.pgm").c_str()));
  EXPECT_EQ(ReadFileBytes(dir.File("out.pgm")), ReadFileBytes(dir.File("expected.pgm")));
}

TEST(CliGrayTest, TakesAGraymapAsItIsAndWritesItRaw) {
  TempDir dir;
  WriteFileBytes(dir.File("in.pgm"), "P2\n3 1\n15\n1 2 300\n");
  ASSERT_EQ(RunProcess(Tool("gray in.pgm out.pgm"), dir.path()).status, 0);
  EXPECT_EQ(ReadFileBytes(dir.File("out.pgm")),
            "P5\n#this is a pgm file in binaray format\n3 1\n255\n\x01\x02\x2c");
}

TEST(CliInfoTest, PrintsMagicSizeAndMaximum) {
  TempDir dir;
  WriteFileBytes(dir.File("a.ppm"), "P6\n2 1\n100\nabcdef");
  WriteFileBytes(dir.File("b.pgm"), "P2\n# c\n2 2\n15\n1 2 3 4\n");
  auto result = RunProcess(Tool("info a.ppm"), dir.path());
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.out, "P6 2 1 100\n");
  result = RunProcess(Tool("info b.pgm"), dir.path());
  EXPECT_EQ(result.out, "P2 2 2 15\n");
}

TEST(CliTest, ExitStatuses) {
  TempDir dir;
  WriteFileBytes(dir.File("bad.pgm"), "P5\n4 4\n255\nab");
  WriteFileBytes(dir.File("plain.ppm"), "P3\n1 1\n255\n1 2 3\n");
  WriteFileBytes(dir.File("ok.pgm"), "P5\n1 1\n255\nx");
  const struct {
    const char* arguments;
    int status;
    const char* out;
  } cases[] = {
      {"", 2, ""},
      {"frobnicate a b", 2, ""},
      {"gray onlyone", 2, ""},
      {"info", 2, ""},
      {"gray missing.pgm out.pgm", 1, "File does not exist!\n"},
      {"gray bad.pgm out.pgm", 1, "PGM raster ends before all its samples!\n"},
      {"info plain.ppm", 1, "Not a PGM or PPM file!\n"},
      {"gray ok.pgm nodir/out.pgm", 1, "Cannot write nodir/out.pgm!\n"},
      {"--version", 0, nullptr},
      {"--help", 0, nullptr},
      {"gray --help", 0, nullptr},
  };
  for (const auto& c : cases) {
    const auto result = RunProcess(Tool(c.arguments), dir.path());
    EXPECT_EQ(result.status, c.status) << c.arguments;
    if (c.out) {
      EXPECT_EQ(result.out, c.out) << c.arguments;
    }
    if (c.status == 2) {
      EXPECT_NE(result.err.find("usage: grayedge"), std::string::npos) << c.arguments;
    }
  }
  EXPECT_NE(RunProcess(Tool("--help"), dir.path()).out.find("gray IN OUT"), std::string::npos);
  EXPECT_EQ(RunProcess(Tool("--version"), dir.path()).out.rfind("grayedge ", 0), 0u);
}

}  // namespace
}  // namespace grayedge
