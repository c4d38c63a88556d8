// Many frames through the grayedge tool: batches with --out-dir, streams of
// concatenated images on "-", and a video through ffmpeg.
#include <gtest/gtest.h>

#include <string>

#include "grayedge/gray_image.h"
#include "grayedge/rgb_image.h"
#include "tests/support/files.h"
#include "tests/support/programs.h"
#include "tests/support/sanitizer.h"
#include "tools/scene.h"

namespace grayedge {
namespace {

using test::DirectoryEntries;
using test::FileExists;
using test::ReadFileBytes;
using test::RunProcess;
using test::TempDir;
using test::Tool;
using test::WriteFileBytes;

// Frames of a few kinds: colour, gray, and one wider than a vector strip.
void WriteFrames(const TempDir& dir) {
  ASSERT_TRUE(tools::MakeScene(30, 50, 1).Write(dir.File("a.ppm").c_str()));
  ASSERT_TRUE(tools::MakeScene(41, 77, 2).Write(dir.File("b.ppm").c_str()));
  GrayImage gray(40, 130);
  tools::MakeScene(40, 130, 3).ToGray(gray);
  ASSERT_TRUE(gray.Write(dir.File("c.pgm").c_str()));
}

// What single runs of `command` write for `input`.
std::string SingleRun(const TempDir& dir, const std::string& command, const std::string& input,
                      const char* extension = ".pgm") {
  const std::string out = "single" + std::string(extension);
  const auto result = RunProcess(Tool(command + " " + input + " " + out), dir.path());
  EXPECT_EQ(result.status, 0) << command << " " << input << ": " << result.err;
  return ReadFileBytes(dir.File(out));
}

TEST(BatchTest, EveryFrameGivesTheSingleRunsBytesAndFailuresAreNamed) {
  TempDir dir;
  WriteFrames(dir);
  WriteFileBytes(dir.File("bad.pgm"), "P5\n9 9\n255\nshort");
  ASSERT_EQ(RunProcess("mkdir " + dir.File("out")).status, 0);

  const auto result = RunProcess(
      Tool("edges --sigma 1.5 --out-dir out a.ppm missing.ppm b.ppm bad.pgm c.pgm"), dir.path());
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.out, "");
  EXPECT_NE(result.err.find("grayedge: missing.ppm: No such file or directory\n"),
            std::string::npos)
      << result.err;
  EXPECT_NE(result.err.find("grayedge: bad.pgm: "), std::string::npos) << result.err;
  // Nothing for the failed files, and no temporary file left behind.
  EXPECT_EQ(DirectoryEntries(dir.File("out")), (std::vector<std::string>{"a.pgm", "b.pgm", "c.pgm"}));
  for (const char* name : {"a.ppm", "b.ppm", "c.pgm"}) {
    const std::string stem = std::string(name).substr(0, 1);
    EXPECT_EQ(ReadFileBytes(dir.File("out/" + stem + ".pgm")),
              SingleRun(dir, "edges --sigma 1.5", name))
        << name;
  }

  // All good: status 0, the count alone.
  const auto good = RunProcess(Tool("edges --out-dir out a.ppm c.pgm"), dir.path());
  EXPECT_EQ(good.status, 0) << good.err;
  EXPECT_EQ(good.err, "grayedge: 2 written\n");
}

TEST(BatchTest, OutputKindsFollowTheCommandAndFormat) {
  TempDir dir;
  WriteFrames(dir);
  ASSERT_EQ(RunProcess("mkdir gray mark png", dir.path()).status, 0);
  ASSERT_EQ(RunProcess(Tool("gray --out-dir gray a.ppm c.pgm"), dir.path()).status, 0);
  EXPECT_EQ(DirectoryEntries(dir.File("gray")), (std::vector<std::string>{"a.pgm", "c.pgm"}));
  EXPECT_EQ(ReadFileBytes(dir.File("gray/a.pgm")), SingleRun(dir, "gray", "a.ppm"));

  // mark keeps each input's kind.
  ASSERT_EQ(RunProcess(Tool("mark --square 10,10 --out-dir mark a.ppm c.pgm"), dir.path()).status,
            0);
  EXPECT_EQ(DirectoryEntries(dir.File("mark")), (std::vector<std::string>{"a.ppm", "c.pgm"}));
  EXPECT_EQ(ReadFileBytes(dir.File("mark/a.ppm")),
            SingleRun(dir, "mark --square 10,10", "a.ppm", ".ppm"));
  EXPECT_EQ(ReadFileBytes(dir.File("mark/c.pgm")), SingleRun(dir, "mark --square 10,10", "c.pgm"));

  ASSERT_EQ(RunProcess(Tool("edges --format png --out-dir png a.ppm b.ppm"), dir.path()).status, 0);
  EXPECT_EQ(DirectoryEntries(dir.File("png")), (std::vector<std::string>{"a.png", "b.png"}));
  EXPECT_EQ(ReadFileBytes(dir.File("png/b.png")),
            SingleRun(dir, "edges --format png", "b.ppm", ".png"));
}

TEST(BatchTest, SkipExistingDoesOnlyWhatIsMissing) {
  TempDir dir;
  WriteFrames(dir);
  ASSERT_EQ(RunProcess("mkdir out", dir.path()).status, 0);
  WriteFileBytes(dir.File("out/a.pgm"), "kept");
  const auto result =
      RunProcess(Tool("edges --skip-existing --out-dir out a.ppm b.ppm"), dir.path());
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(ReadFileBytes(dir.File("out/a.pgm")), "kept");
  EXPECT_EQ(ReadFileBytes(dir.File("out/b.pgm")), SingleRun(dir, "edges", "b.ppm"));
  // Without it, outputs are replaced.
  ASSERT_EQ(RunProcess(Tool("edges --out-dir out a.ppm"), dir.path()).status, 0);
  EXPECT_EQ(ReadFileBytes(dir.File("out/a.pgm")), SingleRun(dir, "edges", "a.ppm"));

  // mark's output kind is the input's: a pixmap's output is NAME.ppm.
  WriteFileBytes(dir.File("out/a.ppm"), "kept");
  ASSERT_EQ(RunProcess(Tool("mark --square 9,9 --skip-existing --out-dir out a.ppm c.pgm"),
                       dir.path())
                .status,
            0);
  EXPECT_EQ(ReadFileBytes(dir.File("out/a.ppm")), "kept");
  EXPECT_EQ(ReadFileBytes(dir.File("out/c.pgm")), SingleRun(dir, "mark --square 9,9", "c.pgm"));

  // Frames of a stream on '-' too: frame 2 is there and stays.
  ASSERT_EQ(RunProcess("mkdir frames", dir.path()).status, 0);
  WriteFileBytes(dir.File("frames/frame000002.pgm"), "kept");
  ASSERT_EQ(RunProcess("cat a.ppm b.ppm c.pgm | " + Tool("edges --skip-existing --out-dir frames -"),
                       dir.path())
                .status,
            0);
  EXPECT_EQ(DirectoryEntries(dir.File("frames")),
            (std::vector<std::string>{"frame000001.pgm", "frame000002.pgm", "frame000003.pgm"}));
  EXPECT_EQ(ReadFileBytes(dir.File("frames/frame000001.pgm")), SingleRun(dir, "edges", "a.ppm"));
  EXPECT_EQ(ReadFileBytes(dir.File("frames/frame000002.pgm")), "kept");
  EXPECT_EQ(ReadFileBytes(dir.File("frames/frame000003.pgm")), SingleRun(dir, "edges", "c.pgm"));
}

TEST(BatchTest, RefusesWhatCannotWorkOut) {
  TempDir dir;
  WriteFrames(dir);
  ASSERT_EQ(RunProcess("mkdir out sub && cp a.ppm sub/a.pgm", dir.path()).status, 0);
  // Two inputs with one output name: the second is refused, the first done.
  auto result = RunProcess(Tool("gray --out-dir out a.ppm sub/a.pgm b.ppm"), dir.path());
  EXPECT_EQ(result.status, 1);
  EXPECT_NE(result.err.find("grayedge: sub/a.pgm: same output name as a.ppm"), std::string::npos)
      << result.err;
  EXPECT_EQ(DirectoryEntries(dir.File("out")), (std::vector<std::string>{"a.pgm", "b.pgm"}));

  // An output that would replace its own input.
  const std::string frame = ReadFileBytes(dir.File("c.pgm"));
  result = RunProcess(Tool("edges --out-dir . c.pgm"), dir.path());
  EXPECT_EQ(result.status, 1);
  EXPECT_NE(result.err.find("grayedge: c.pgm: its output ./c.pgm is this file itself"),
            std::string::npos)
      << result.err;
  EXPECT_EQ(ReadFileBytes(dir.File("c.pgm")), frame);

  // Standard input among named files has no name to write under.
  EXPECT_EQ(RunProcess(Tool("gray --out-dir out a.ppm - < a.ppm"), dir.path()).status, 2);
}

#ifndef GRAYEDGE_UNDER_ASAN
// (AddressSanitizer reserves far more address space than any limit here.)
// Every core asked for: the pool must fit itself to the limit rather than
// die starting workers it has no address space for.
TEST(BatchTest, AFrameTooLargeForMemoryFailsAlone) {
  TempDir dir;
  WriteFrames(dir);
  // Loaded, but the detector's working memory beside it does not fit.
  ASSERT_TRUE(GrayImage(4000, 4000, 100).Write(dir.File("big.pgm").c_str()));
  ASSERT_EQ(RunProcess("mkdir out", dir.path()).status, 0);
  const auto result =
      RunProcess("ulimit -v 30000; " + Tool("edges --out-dir out a.ppm big.pgm c.pgm"),
                 dir.path());
  EXPECT_EQ(result.status, 1);
  EXPECT_NE(result.err.find("grayedge: big.pgm: out of memory"), std::string::npos) << result.err;
  EXPECT_EQ(DirectoryEntries(dir.File("out")), (std::vector<std::string>{"a.pgm", "c.pgm"}));
  EXPECT_EQ(ReadFileBytes(dir.File("out/c.pgm")), SingleRun(dir, "edges", "c.pgm"));
}
#endif

TEST(FrameStreamTest, EachImageOfTheStreamGivesOneOutputInOrder) {
  TempDir dir;
  WriteFrames(dir);
  ASSERT_EQ(RunProcess("cat a.ppm c.pgm b.ppm > stream", dir.path()).status, 0);
  const std::string expected = SingleRun(dir, "edges --searched", "a.ppm") +
                               SingleRun(dir, "edges --searched", "c.pgm") +
                               SingleRun(dir, "edges --searched", "b.ppm");
  auto result = RunProcess(Tool("edges --searched - - < stream"), dir.path());
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.out, expected);
  EXPECT_EQ(result.err, "");

  // gray and mark take streams too; mark keeps each frame's kind.
  result = RunProcess(Tool("gray - - < stream"), dir.path());
  EXPECT_EQ(result.out, SingleRun(dir, "gray", "a.ppm") + SingleRun(dir, "gray", "c.pgm") +
                            SingleRun(dir, "gray", "b.ppm"));
  result = RunProcess(Tool("mark --square 5,5 - - < stream"), dir.path());
  EXPECT_EQ(result.out, SingleRun(dir, "mark --square 5,5", "a.ppm", ".ppm") +
                            SingleRun(dir, "mark --square 5,5", "c.pgm") +
                            SingleRun(dir, "mark --square 5,5", "b.ppm", ".ppm"));
}

TEST(FrameStreamTest, ANamedOutputTakesEveryFrameWhole) {
  TempDir dir;
  WriteFrames(dir);
  ASSERT_EQ(RunProcess("cat a.ppm c.pgm > stream", dir.path()).status, 0);
  auto result = RunProcess(Tool("gray - all.pgm < stream"), dir.path());
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(ReadFileBytes(dir.File("all.pgm")),
            SingleRun(dir, "gray", "a.ppm") + SingleRun(dir, "gray", "c.pgm"));
  // A PNG holds one image: nothing is written.
  result = RunProcess(Tool("gray - all.png < stream"), dir.path());
  EXPECT_EQ(result.status, 1);
  EXPECT_NE(result.err.find("grayedge: all.png: frame 2: a PNG file holds one image"),
            std::string::npos)
      << result.err;
  EXPECT_FALSE(FileExists(dir.File("all.png")));
}

TEST(FrameStreamTest, ABrokenFrameEndsTheStreamAndIsNamed) {
  TempDir dir;
  WriteFrames(dir);
  WriteFileBytes(dir.File("bad.pgm"), "P5\n9 9\n255\nshort");
  // A frame cut short can only be told at the end: it would take the next
  // frame's bytes for its own.
  ASSERT_EQ(RunProcess("cat a.ppm bad.pgm > stream", dir.path()).status, 0);
  const auto result = RunProcess(Tool("gray - - < stream"), dir.path());
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.out, SingleRun(dir, "gray", "a.ppm"));  // the frames before it
  EXPECT_NE(result.err.find("grayedge: standard input: frame 2: "), std::string::npos)
      << result.err;
}

TEST(FrameStreamTest, AFileOfSeveralImagesSaysSoAndGivesTheFirst) {
  TempDir dir;
  WriteFrames(dir);
  ASSERT_EQ(RunProcess("cat a.ppm b.ppm > two.ppm && printf '\\n' >> a.ppm", dir.path()).status, 0);
  auto result = RunProcess(Tool("edges two.ppm out.pgm"), dir.path());
  EXPECT_EQ(result.status, 0);
  EXPECT_NE(result.err.find("grayedge: two.ppm: "), std::string::npos) << result.err;
  EXPECT_NE(result.err.find("only the first"), std::string::npos) << result.err;
  EXPECT_EQ(ReadFileBytes(dir.File("out.pgm")), SingleRun(dir, "edges", "a.ppm"));
  // White space after the one image is not another image.
  result = RunProcess(Tool("edges a.ppm out.pgm"), dir.path());
  EXPECT_EQ(result.err, "");
}

// ffmpeg decodes a clip into a stream of PPM frames, grayedge maps each, and
// ffmpeg encodes the maps again.
class VideoTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (RunProcess("command -v ffmpeg && command -v ffprobe").status != 0) {
      GTEST_SKIP() << "ffmpeg is not installed";
    }
  }
  static std::string Ffmpeg(const std::string& arguments) {
    return "ffmpeg -nostdin -hide_banner -loglevel error -y " + arguments;
  }
};

TEST_F(VideoTest, EdgesOfEveryFrameThroughPipes) {
  TempDir dir;
  // Ten frames of ffmpeg's test pattern, stored losslessly.
  ASSERT_EQ(RunProcess(Ffmpeg("-f lavfi -i testsrc=size=160x96:rate=10:duration=1 "
                              "-c:v ffv1 clip.mkv"),
                       dir.path())
                .status,
            0);
  const auto pipeline = RunProcess(
      Ffmpeg("-i clip.mkv -f image2pipe -c:v ppm -") + " | " + Tool("edges - -") + " | " +
          Ffmpeg("-f image2pipe -c:v pgm -i - -c:v ffv1 -pix_fmt gray edges.mkv"),
      dir.path());
  ASSERT_EQ(pipeline.status, 0) << pipeline.err;
  const auto count = RunProcess(
      "ffprobe -v error -count_frames -select_streams v:0 -show_entries stream=nb_read_frames "
      "-of csv=p=0 edges.mkv",
      dir.path());
  EXPECT_EQ(count.out, "10\n");

  // Frame 4 of the maps equals a single run on frame 4 of the clip; both
  // pass through `grayedge gray` so that their headers match.
  ASSERT_EQ(
      RunProcess(Ffmpeg("-i clip.mkv -vf 'select=eq(n\\,4)' -frames:v 1 frame4.ppm") + " && " +
                     Ffmpeg("-i edges.mkv -vf 'select=eq(n\\,4)' -frames:v 1 map4.pgm") + " && " +
                     Tool("edges frame4.ppm single4.pgm") + " && " +
                     Tool("gray map4.pgm map4-raw.pgm"),
                 dir.path())
          .status,
      0);
  EXPECT_EQ(ReadFileBytes(dir.File("map4-raw.pgm")), ReadFileBytes(dir.File("single4.pgm")));

  // The same with an mp4 clip on both ends, as users have them.
  const auto mp4 = RunProcess(
      Ffmpeg("-f lavfi -i testsrc=size=160x96:rate=10:duration=1 -pix_fmt yuv420p clip.mp4") +
          " && " + Ffmpeg("-i clip.mp4 -f image2pipe -c:v ppm -") + " | " + Tool("edges - -") +
          " | " + Ffmpeg("-f image2pipe -c:v pgm -i - -pix_fmt yuv420p edges.mp4"),
      dir.path());
  ASSERT_EQ(mp4.status, 0) << mp4.err;
  EXPECT_EQ(RunProcess("ffprobe -v error -count_frames -select_streams v:0 -show_entries "
                       "stream=nb_read_frames -of csv=p=0 edges.mp4",
                       dir.path())
                .out,
            "10\n");
}

}  // namespace
}  // namespace grayedge
