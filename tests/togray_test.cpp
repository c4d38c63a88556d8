// togray run as a process in a directory of its own.
#include <gtest/gtest.h>

#include "grayedge/gray_image.h"
#include "grayedge/rgb_image.h"
#include "tests/support/files.h"
#include "tools/scene.h"

namespace grayedge {
namespace {

using test::FileExists;
using test::ReadFileBytes;
using test::RunProcess;
using test::TempDir;
using test::WriteFileBytes;

TEST(TograyTest, ConvertsTheInputAndPrintsNothing) {
  TempDir dir;
  const RgbImage scene = tools::MakeScene(48, 64);
  // The command line names no file: the input must lie in the working directory as mobil000.ppm
  // before the run, and the result appears there as out.pgm.
  ASSERT_TRUE(scene.Write(dir.File("mobil000.ppm").c_str()));
  // The extra words must change neither the status, the silence nor the output.
  const auto result = RunProcess(std::string(TOGRAY_PATH) + " ignored arguments", dir.path());
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.out, "");
  // The expected raster comes from the library's own ToGray, so this compares the process with the
  // library, not with fixed numbers.
  GrayImage expected(48, 64);
  scene.ToGray(expected);
  ASSERT_TRUE(FileExists(dir.File("out.pgm")));
  GrayImage written(dir.File("out.pgm").c_str());
  // The size has to be settled before the loop indexes 48 rows of 64 samples.
  ASSERT_EQ(written.height, 48);
  ASSERT_EQ(written.width, 64);
  for (int i = 0; i < 48; ++i) {
    ASSERT_EQ(std::string(written.data[i], written.data[i] + 64),
              std::string(expected.data[i], expected.data[i] + 64));
  }
}

TEST(TograyTest, HeaderOnlyOutputForAnEmptyPixmap) {
  TempDir dir;
  // Width 0 with height 3 leaves no samples, yet both sizes survive in the output header, whose
  // maximum is 255, not the input's 100.
  WriteFileBytes(dir.File("mobil000.ppm"), "P6\n0 3\n100\n");
  EXPECT_EQ(RunProcess(TOGRAY_PATH, dir.path()).status, 0);
  EXPECT_EQ(ReadFileBytes(dir.File("out.pgm")),
            "P5\n#this is a pgm file in binaray format\n0 3\n255\n");
}

TEST(TograyTest, FailuresExit1AndLeaveOutPgmAlone) {
  const struct {
    const char* name;
    const char* input;  // null: no input file
    const char* message;
  } cases[] = {
      {"missing input", nullptr, "File does not exist!\n"},
      {"not a pixmap", "P5\n1 1\n255\nx", "Not a PPM file!\n"},
      {"truncated raster", "P6\n4 4\n255\nabc", "PPM raster ends before all its samples!\n"},
  };
  // The truncated case promises 4 x 4 x 3 = 48 samples and holds 3.
  for (const auto& c : cases) {
    TempDir dir;
    if (c.input) WriteFileBytes(dir.File("mobil000.ppm"), c.input);
    // An earlier result is put in place to show that a failed run neither empties nor replaces it.
    WriteFileBytes(dir.File("out.pgm"), "keep me");
    const auto result = RunProcess(TOGRAY_PATH, dir.path());
    EXPECT_EQ(result.status, 1) << c.name;
    EXPECT_EQ(result.out, c.message) << c.name;
    EXPECT_EQ(ReadFileBytes(dir.File("out.pgm")), "keep me") << c.name;
  }
}

TEST(TograyTest, UnwritableOutputExits1WithOneLine) {
  TempDir dir;
  // The input is valid, so the output is the one thing left to fail.
  ASSERT_TRUE(tools::MakeScene(8, 8).Write(dir.File("mobil000.ppm").c_str()));
  ASSERT_EQ(RunProcess("mkdir out.pgm", dir.path()).status, 0);  // a directory cannot be opened
  const auto result = RunProcess(TOGRAY_PATH, dir.path());
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.out, "Cannot write out.pgm!\n");
}

}  // namespace
}  // namespace grayedge
