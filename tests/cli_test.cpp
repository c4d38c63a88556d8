// The grayedge tool run as a process.
#include <gtest/gtest.h>

#include "image/gray_image.h"
#include "image/rgb_image.h"
#include "support/files.h"
#include "support/shapes.h"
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

namespace grayedge {
namespace {

TEST(CliMarkTest, DrawsOnAGraymap) {
  TempDir dir;
  ASSERT_TRUE(GrayImage(7, 7, 0).Write(dir.File("in.pgm").c_str()));
  const auto result = RunProcess(
      Tool("mark --square 3,3 --plus 3,3 --value 9 --square 1,1 in.pgm out.pgm"), dir.path());
  ASSERT_EQ(result.status, 0) << result.out << result.err;
  GrayImage expected(7, 7, 0);
  expected.DrawSquare(3, 3);
  expected.DrawPlus(3, 3, 9);
  ASSERT_TRUE(expected.Write(dir.File("expected.pgm").c_str()));
  EXPECT_EQ(ReadFileBytes(dir.File("out.pgm")), ReadFileBytes(dir.File("expected.pgm")));
}

TEST(CliMarkTest, DrawsOnAPixmapInRedByDefault) {
  TempDir dir;
  RgbImage in(6, 6);
  in.maxVal = 200;
  ASSERT_TRUE(in.Write(dir.File("in.ppm").c_str()));
  ASSERT_EQ(
      RunProcess(Tool("mark --square 2,2 --colour 1,2,3 --square 3,3 in.ppm out.ppm"), dir.path())
          .status,
      0);
  RgbImage out(dir.File("out.ppm").c_str());
  EXPECT_EQ(out.maxVal, 200);
  // The colour option applies to every square, red first.
  EXPECT_EQ(out.data[0][0], 1);
  EXPECT_EQ(out.data[0][1], 2);
  EXPECT_EQ(out.data[0][2], 3);
  ASSERT_EQ(RunProcess(Tool("mark --square 2,2 in.ppm red.ppm"), dir.path()).status, 0);
  RgbImage red(dir.File("red.ppm").c_str());
  EXPECT_EQ(red.data[0][0], 255);
  EXPECT_EQ(red.data[0][1], 0);
  EXPECT_EQ(red.data[0][2], 0);
}

TEST(CliMarkTest, UsageErrors) {
  TempDir dir;
  ASSERT_TRUE(RgbImage(6, 6).Write(dir.File("in.ppm").c_str()));
  for (const char* arguments :
       {"mark --plus 2,2 in.ppm out.ppm", "mark --square 2 in.ppm out.ppm",
        "mark --square a,b in.ppm out.ppm", "mark --colour 1,2 in.ppm out.ppm",
        "mark --value 256 in.ppm out.ppm", "mark --square 2,2 in.ppm", "mark --bogus in.ppm o"}) {
    EXPECT_EQ(RunProcess(Tool(arguments), dir.path()).status, 2) << arguments;
  }
}

TEST(CliEdgesTest, OptionsAndDefaults) {
  TempDir dir;
  const GrayImage scene = test::Scene(40, 60);
  ASSERT_TRUE(scene.Write(dir.File("in.pgm").c_str()));
  ASSERT_TRUE(tools::MakeScene(40, 60).Write(dir.File("in.ppm").c_str()));
  ASSERT_EQ(RunProcess(Tool("edges in.pgm default.pgm"), dir.path()).status, 0);
  GrayImage expected(scene);
  expected.CannyEdges(0.2f, 0.1f, 1.0f);
  ASSERT_TRUE(expected.Write(dir.File("expected.pgm").c_str()));
  EXPECT_EQ(ReadFileBytes(dir.File("default.pgm")), ReadFileBytes(dir.File("expected.pgm")));
  // A pixmap is converted first, exactly as gray converts it.
  ASSERT_EQ(RunProcess(Tool("edges in.ppm from-ppm.pgm"), dir.path()).status, 0);
  EXPECT_EQ(ReadFileBytes(dir.File("from-ppm.pgm")), ReadFileBytes(dir.File("expected.pgm")));

  ASSERT_EQ(
      RunProcess(Tool("edges --searched --sigma 2 --high 0.3 --low 0.05 in.pgm s.pgm"), dir.path())
          .status,
      0);
  GrayImage searched(scene);
  searched.CannyEdgesSearched(0.3f, 0.05f, 2.0f);
  ASSERT_TRUE(searched.Write(dir.File("expected-s.pgm").c_str()));
  EXPECT_EQ(ReadFileBytes(dir.File("s.pgm")), ReadFileBytes(dir.File("expected-s.pgm")));

  for (const char* arguments : {"edges --sigma x in.pgm o.pgm", "edges --low nan in.pgm o.pgm",
                                "edges --high in.pgm o.pgm", "edges in.pgm"}) {
    EXPECT_EQ(RunProcess(Tool(arguments), dir.path()).status, 2) << arguments;
  }
  EXPECT_NE(RunProcess(Tool("edges --help"), dir.path()).out.find("--sigma 1 --low 0.1 --high 0.2"),
            std::string::npos);
}

}  // namespace
}  // namespace grayedge

namespace grayedge {
namespace {

TEST(CliPipelineTest, DashReadsStandardInputAndWritesStandardOutput) {
  TempDir dir;
  const RgbImage scene = tools::MakeScene(30, 40);
  ASSERT_TRUE(scene.Write(dir.File("in.ppm").c_str()));
  GrayImage expected(30, 40);
  scene.ToGray(expected);
  expected.CannyEdges(0.2f, 0.1f, 1.0f);
  ASSERT_TRUE(expected.Write(dir.File("expected.pgm").c_str()));

  const std::string pipeline =
      Tool("gray - - < in.ppm") + " | " + Tool("edges - -") + " | " + Tool("mark - out.pgm");
  const auto result = RunProcess(pipeline, dir.path());
  ASSERT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(ReadFileBytes(dir.File("out.pgm")), ReadFileBytes(dir.File("expected.pgm")));
  EXPECT_EQ(RunProcess(Tool("info - < in.ppm"), dir.path()).out, "P6 40 30 255\n");
}

TEST(CliPipelineTest, MessagesStayOffStandardOutputWhenItCarriesImages) {
  TempDir dir;
  WriteFileBytes(dir.File("bad.pgm"), "P5\n9 9\n255\nshort");
  for (const char* arguments :
       {"gray bad.pgm -", "edges bad.pgm -", "mark bad.pgm -", "gray - - < bad.pgm"}) {
    const auto result = RunProcess(Tool(arguments), dir.path());
    EXPECT_EQ(result.status, 1) << arguments;
    EXPECT_EQ(result.out, "") << arguments;
    EXPECT_EQ(result.err, "PGM raster ends before all its samples!\n") << arguments;
  }
  // With a file as output, messages go to standard output as the library's do.
  EXPECT_EQ(RunProcess(Tool("gray bad.pgm out.pgm"), dir.path()).out,
            "PGM raster ends before all its samples!\n");
}

}  // namespace
}  // namespace grayedge
