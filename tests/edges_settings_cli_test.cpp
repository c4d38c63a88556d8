// The program's settings for thresholds, borders and masks: what it refuses
// and how it says so, and that a mask outside the frame cuts the map.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "tests/support/exif_files.h"
#include "tests/support/files.h"
#include "tests/support/programs.h"

namespace grayedge {
namespace {

using test::RunProcess;
using test::TempDir;
using test::Tool;

// Runs the built command-line tool as a child process in a fresh temporary directory per test and
// judges it by exit status, error text and the files it leaves. The first two tests walk tables of
// command lines paired with the message each must produce. The last compares two runs of the same
// settings byte for byte. No state passes between tests, but within one the input files must be
// written before the tool runs.
TEST(EdgesSettingsCliTest, SettingsThatCannotGoTogetherAreUsageErrors) {
  TempDir dir;
  test::WriteFileBytes(dir.File("in.pgm"), test::RawPgm(8, 6, std::vector<unsigned char>(48, 9)));
  // Same height as in.pgm but half its width (4 x 6 = 24 samples against 8 x 6 = 48), so a single
  // differing side must be enough for refusal.
  test::WriteFileBytes(dir.File("small.pgm"), test::RawPgm(4, 6, std::vector<unsigned char>(24, 1)));
  const struct {
    const char* options;
    // 2 marks options refused as such, 1 a mask file that is absent or of the wrong size, 0 a run
    // that only warns.
    int status;
    const char* says;
  } cases[] = {
      {"--thresholds otsu --high 0.3", 2, "--thresholds otsu chooses --high and --low itself"},
      {"--thresholds otsu --low 0.1", 2, "--thresholds otsu chooses --high and --low itself"},
      {"--ratio 0.3", 2, "--ratio: goes with --thresholds otsu"},
      {"--thresholds mean", 2, "'mean' is not one of relative, absolute, quantile, otsu"},
      {"--border wrap", 2, "--border: 'wrap' is not one of zero, reflect, replicate"},
      {"--mask missing.png", 1, "grayedge: --mask missing.png: No such file or directory"},
      {"--mask small.pgm", 1, "--mask small.pgm is 4 by 6, the image 8 by 6"},
      {"--thresholds otsu --ratio 1.5", 0, "warning: --ratio 1.5 lies outside 0 .. 1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.options);
    // The warning case expects its text here too, so -q must not silence warnings.
    const auto run = RunProcess(Tool(std::string("edges -q ") + c.options + " in.pgm out.pgm"), dir.path());
    EXPECT_EQ(run.status, c.status) << run.err;
    EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
    EXPECT_EQ(test::FileExists(dir.File("out.pgm")), c.status == 0);
    // A leftover output would make the existence check fail for a refused case that follows a
    // successful one.
    std::remove(dir.File("out.pgm").c_str());
  }
}

// Frames over the memory budget run in bands, which know no turn: refused
// by name.
TEST(EdgesSettingsCliTest, WhatBandsCannotDoIsRefusedByName) {
  TempDir dir;
  const std::string photo = std::string(PROJECT_SOURCE_DIR) + "/data/mobil000.ppm";
  // 921600 bytes of samples, far over the 100K budget given below.
  std::string rgb(640 * 480 * 3, '\0');
  for (std::size_t i = 0; i < rgb.size(); ++i) rgb[i] = static_cast<char>(i * 7 % 251);
  test::WriteFileBytes(dir.File("turned.tif"), test::OrientedTiff(640, 480, rgb, 6));
  const struct {
    std::string command;
    const char* says;
  } cases[] = {
      {"gray turned.tif", "; an image turned by its Exif orientation (6) does not run in bands"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    const auto run = RunProcess(Tool(c.command + " --max-memory 100K out.pgm"), dir.path());
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("(--max-memory)" + std::string(c.says)), std::string::npos) << run.err;
  }
  // Same file and budget with the turn ignored: success shows that the orientation alone caused
  // the refusal.
  EXPECT_EQ(RunProcess(Tool("gray --no-orient --max-memory 100K turned.tif out.pgm"), dir.path()).status, 0);
}

// The map written beside chains is the map alone, in every threshold mode,
// border and mask (the chains' detection asks for its planes too).
TEST(EdgesSettingsCliTest, TheMapBesideChainsIsTheMapAlone) {
  TempDir dir;
  const std::string photo = std::string(PROJECT_SOURCE_DIR) + "/data/mobil000.ppm";
  // Drawn over the photo itself, so the mask has the size the tool demands.
  ASSERT_EQ(RunProcess("convert " + photo + " -fill white -colorize 100 -fill black -draw "
                       "'rectangle 0,0 300,200' mask.png", dir.path()).status, 0);
  for (const char* options : {"--thresholds otsu", "--thresholds otsu --ratio 0.3 --border reflect",
                              "--thresholds quantile --low 0.8 --high 0.95 --mask mask.png",
                              "--border replicate --mask mask.png"}) {
    SCOPED_TRACE(options);
    const auto run = RunProcess(Tool(std::string("edges -q ") + options + " " + photo + " a.pgm") +
                                    " && " + Tool(std::string("edges -q ") + options +
                                                  " --chains c.json " + photo + " b.pgm"),
                                dir.path());
    // Stops before the comparison, which could otherwise read maps left by the previous options.
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(test::ReadFileBytes(dir.File("a.pgm")), test::ReadFileBytes(dir.File("b.pgm")));
  }
}

}  // namespace
}  // namespace grayedge
