// The grayedge tool run as a process.
#include <gtest/gtest.h>

#include <cstring>

#include "grayedge/gray_image.h"
#include "grayedge/image_loader.h"
#include "grayedge/rgb_image.h"
#include "grayedge/image_writer.h"
#include "tests/support/files.h"
#include "tests/support/programs.h"
#include "tests/support/shapes.h"
#include "tools/scene.h"

namespace grayedge {
namespace {

using test::ReadFileBytes;
using test::RunProcess;
using test::TempDir;
using test::Tool;
using test::WriteFileBytes;

TEST(CliGrayTest, ConvertsAPixmapAsTograyDoes) {
  TempDir dir;
  const RgbImage scene = tools::MakeScene(30, 50);
  ASSERT_TRUE(scene.Write(dir.File("in.ppm").c_str()));
  const auto result = RunProcess(Tool("gray in.ppm out.pgm"), dir.path());
  ASSERT_EQ(result.status, 0) << result.out << result.err;
  // ToGray fills an image that already has the scene's size, here 30 rows of 50. The expected file
  // thus comes from the library in this process, and the test checks that the tool adds nothing of
  // its own.
  GrayImage expected(30, 50);
  scene.ToGray(expected);
  ASSERT_TRUE(expected.Write(dir.File("expected.pgm").c_str()));
  EXPECT_EQ(ReadFileBytes(dir.File("out.pgm")), ReadFileBytes(dir.File("expected.pgm")));
}

TEST(CliGrayTest, TakesAGraymapAsItIsAndWritesItRaw) {
  TempDir dir;
  // The samples are decimal text in this plain graymap. In the raw output each becomes one byte,
  // 44 as 0x2c, with no newline after the last; the writer's header comment is part of the exact
  // match.
  WriteFileBytes(dir.File("in.pgm"), "P2\n3 1\n255\n1 2 44\n");
  ASSERT_EQ(RunProcess(Tool("gray in.pgm out.pgm"), dir.path()).status, 0);
  EXPECT_EQ(ReadFileBytes(dir.File("out.pgm")),
            "P5\n#this is a pgm file in binaray format\n3 1\n255\n\x01\x02\x2c");
}

TEST(CliInfoTest, OneLinePerFileAndAnErrorPerFile) {
  TempDir dir;
  // Two pixels of three samples take the six bytes. The last two, 101 and 102, lie above the
  // maxval of 100, and info still has to describe the file and exit with 0.
  WriteFileBytes(dir.File("a.ppm"), "P6\n2 1\n100\nabcdef");
  WriteFileBytes(dir.File("b.pgm"), "P2\n# c\n2 2\n15\n1 2 3 4\n");
  // The missing file stands between two good ones to show that info goes on after an error: both
  // lines still reach standard output, the message goes to standard error, and the one failure
  // makes the status 1.
  const auto result = RunProcess(Tool("info a.ppm missing b.pgm"), dir.path());
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.out,
            "a.ppm: PPM raw, 2 by 1, maxval 100, depth 8, channels 3\n"
            "b.pgm: PGM plain, 2 by 2, maxval 15, depth 8, channels 1\n");
  EXPECT_EQ(result.err, "grayedge: missing: No such file or directory\n");
  EXPECT_EQ(RunProcess(Tool("info a.ppm b.pgm"), dir.path()).status, 0);
}

TEST(CliTest, ExitStatusesAndMessages) {
  TempDir dir;
  // The header promises 16 samples and only two follow, so the reader must reject the file after a
  // valid header.
  WriteFileBytes(dir.File("bad.pgm"), "P5\n4 4\n255\nab");
  WriteFileBytes(dir.File("ok.pgm"), "P5\n1 1\n255\nx");
  WriteFileBytes(dir.File("wide0.ppm"), "P6\n0 5\n255\n");
  WriteFileBytes(dir.File("high0.pgm"), "P5\n5 0\n255\n");
  ASSERT_EQ(RunProcess("mkdir adir", dir.path()).status, 0);
  // Longer than the 255 bytes that common file systems allow for a name, so opening it fails with
  // the system's own message for that.
  const std::string longName(300, 'n');
  // Status 2 stands for a usage error and 1 for a failure with a file. `arguments` and `err` are
  // std::string because some rows are put together at run time from longName.
  const struct {
    std::string arguments;
    int status;
    std::string err;  // the first line of standard error; empty: not checked
  } cases[] = {
      {"", 2, "grayedge: no command given"},
      {"frobnicate a b", 2, "grayedge: 'frobnicate' is not a command"},
      {"gray a b c", 2, "grayedge: expected only IN and OUT"},
      {"gray missing.pgm out.pgm", 1, "grayedge: missing.pgm: No such file or directory"},
      {"gray adir out.pgm", 1, "grayedge: adir: Is a directory"},
      {"gray " + longName + " out.pgm", 1, "grayedge: " + longName + ": File name too long"},
      {"gray ok.pgm nodir/out.pgm", 1, "grayedge: nodir/out.pgm: No such file or directory"},
      {"gray ok.pgm adir", 1, "grayedge: adir: Is a directory"},
      {"gray wide0.ppm out.pgm", 1, "grayedge: wide0.ppm: width is zero: the image has no pixels"},
      {"edges high0.pgm out.pgm", 1,
       "grayedge: high0.pgm: height is zero: the image has no pixels"},
      {"--version", 0, ""},
      {"--help", 0, ""},
      {"gray --help", 0, ""},
  };
  for (const auto& c : cases) {
    const auto result = RunProcess(Tool(c.arguments), dir.path());
    EXPECT_EQ(result.status, c.status) << c.arguments;
    if (!c.err.empty()) {
      // When standard error has no newline, find gives npos and substr takes the whole text, so a
      // single unterminated line is compared too.
      EXPECT_EQ(result.err.substr(0, result.err.find('\n')), c.err) << c.arguments;
    }
    if (c.status == 2) {
      EXPECT_NE(result.err.find("usage: grayedge"), std::string::npos) << c.arguments;
    }
    // No case may leave out.pgm behind, whether it fails or only prints help. The directory is
    // shared, so one stray output would make the later cases fail as well.
    EXPECT_FALSE(test::FileExists(dir.File("out.pgm"))) << c.arguments;
  }
  // A rejected file is named, with the reader's reason after it.
  const auto rejected = RunProcess(Tool("gray bad.pgm out.pgm"), dir.path());
  EXPECT_EQ(rejected.status, 1);
  EXPECT_EQ(rejected.out, "");
  EXPECT_NE(rejected.err.find("grayedge: bad.pgm: "), std::string::npos) << rejected.err;
  std::string help = RunProcess(Tool("--help"), dir.path()).out;
  // The help text is wrapped, so line breaks become spaces to let the phrase below match even
  // where it runs over two lines.
  for (char& c : help) c = c == '\n' ? ' ' : c;
  EXPECT_NE(help.find("alpha channel is dropped"), std::string::npos) << help;
  // Searching backwards from position 0 can match only at the start, so this tests for a prefix
  // and leaves the version itself open.
  EXPECT_EQ(RunProcess(Tool("--version"), dir.path()).out.rfind("grayedge ", 0), 0u);
}

}  // namespace
}  // namespace grayedge

namespace grayedge {
namespace {

// Whether this build's writer has PNG (it arrives with the loader).
bool WritesPng() {
  // Tries a real write of one pixel instead of asking for a feature flag. The temporary file has
  // no name to clean up and vanishes when it is closed.
  std::FILE* stream = std::tmpfile();
  const bool ok = WriteImage(stream, GrayImage(1, 1), FileFormat::kPng).ok();
  std::fclose(stream);
  return ok;
}

TEST(CliFormatTest, OutputFormatFromTheOptionTheNameOrTheImage) {
  TempDir dir;
  ASSERT_TRUE(RgbImage(4, 6).Write(dir.File("in.ppm").c_str()));
  // The rows go through the ways a format is chosen: by --format, by the ending of OUT in either
  // case, or, with neither, by the kind of image the command produces. mark without markers passes
  // its input through, so it serves to show the last of these for a pixmap.
  const struct {
    const char* command;  // followed by "in.ppm OUT"
    const char* out;
    const char* magic;  // how OUT starts
  } cases[] = {
      {"mark", "out", "P6\n"},  // a pixmap stays a pixmap
      {"mark --format pgm", "out", "P5\n"},
      {"gray", "out", "P5\n"},
      {"gray", "out.PNG", "\x89PNG"},
      {"edges --format png", "out", "\x89PNG"},
  };
  for (const auto& c : cases) {
    // The PNM signatures start with 'P' and the PNG one with the byte 0x89, so this skips just the
    // PNG rows when the writer lacks that format.
    if (c.magic[0] != 'P' && !WritesPng()) continue;
    const std::string arguments = std::string(c.command) + " in.ppm " + c.out;
    const auto result = RunProcess(Tool(arguments), dir.path());
    ASSERT_EQ(result.status, 0) << arguments << result.err;
    // Only as many bytes as the signature has are compared; the content of the image is not looked
    // at here.
    EXPECT_EQ(ReadFileBytes(dir.File(c.out)).substr(0, std::strlen(c.magic)), c.magic) << arguments;
  }
}

// A command whose result is gray writes gray in every format, also from a
// colour input: PNG and PPM outputs hold the converted samples.
TEST(CliFormatTest, GrayResultsOfAPixmapAreGrayInEveryFormat) {
  TempDir dir;
  const RgbImage scene = tools::MakeScene(12, 17);
  ASSERT_TRUE(scene.Write(dir.File("in.ppm").c_str()));
  GrayImage expected(12, 17);
  scene.ToGray(expected);
  for (const char* out : {"out.pgm", "out.png", "out.ppm"}) {
    if (std::string(out) == "out.png" && !WritesPng()) continue;
    // Skipping the four characters of "out." leaves the ending, so "out.png" gives --format png
    // and the option agrees with the name.
    const std::string arguments = std::string("gray --format ") + (out + 4) + " in.ppm " + out;
    const auto result = RunProcess(Tool(arguments), dir.path());
    ASSERT_EQ(result.status, 0) << arguments << result.err;
    LoadedImage loaded;
    ASSERT_TRUE(LoadImage(dir.File(out).c_str(), loaded).ok()) << out;
    for (int y = 0; y < 12; ++y) {
      for (int x = 0; x < 17; ++x) {
        // A PPM has no gray form and is loaded as colour with three samples per pixel. The middle
        // one is taken as the gray value here, and the checks below require its two neighbours to
        // equal it.
        const int sample = loaded.colour ? loaded.rgb.data[y][3 * x + 1] : loaded.gray.data[y][x];
        ASSERT_EQ(sample, expected.data[y][x]) << out << " at " << x << "," << y;
        if (loaded.colour) {
          ASSERT_EQ(loaded.rgb.data[y][3 * x], sample) << out;
          ASSERT_EQ(loaded.rgb.data[y][3 * x + 2], sample) << out;
        }
      }
    }
  }
}

TEST(CliMarkTest, DrawsOnAGraymap) {
  TempDir dir;
  ASSERT_TRUE(GrayImage(7, 7, 0).Write(dir.File("in.pgm").c_str()));
  // The square at 1,1 is left out of the expected image: its 5x5 box would span -1..3 and leave
  // the 7x7 image, so the tool skips it and still exits with 0. --value 9 affects the plus but not
  // the square, which keeps its default.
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
  const RgbImage in(6, 6);
  ASSERT_TRUE(in.Write(dir.File("in.ppm").c_str()));
  ASSERT_EQ(
      RunProcess(Tool("mark --square 2,2 --colour 1,2,3 --square 3,3 in.ppm out.ppm"), dir.path())
          .status,
      0);
  // Centred on 2,2, the first square's box spans 0..4 and its corner is the top left pixel. The
  // second spans 1..5 and can't touch that pixel, so the values read here come from the square
  // given before --colour.
  RgbImage out(dir.File("out.ppm").c_str());
  // The colour option applies to every square, red first.
  EXPECT_EQ(out.data[0][0], 1);
  // The raster stores red, green, blue, in the order in which the option lists them.
  EXPECT_EQ(out.data[0][1], 2);
  EXPECT_EQ(out.data[0][2], 3);
  ASSERT_EQ(RunProcess(Tool("mark --square 2,2 in.ppm red.ppm"), dir.path()).status, 0);
  RgbImage red(dir.File("red.ppm").c_str());
  EXPECT_EQ(red.data[0][0], 255);
  EXPECT_EQ(red.data[0][1], 0);
  EXPECT_EQ(red.data[0][2], 0);
}

TEST(CliMarkTest, OptionsThatDoNotSuitTheImageAreUsageErrors) {
  TempDir dir;
  ASSERT_TRUE(RgbImage(6, 6).Write(dir.File("in.ppm").c_str()));
  ASSERT_TRUE(GrayImage(6, 6).Write(dir.File("in.pgm").c_str()));
  // Several of these depend on what IN holds: --plus and --value belong to graymaps and --colour
  // to pixmaps. The tool can therefore refuse them only once it knows the kind of image, yet the
  // status is still 2, as for a malformed value.
  const struct {
    const char* arguments;
    const char* problem;
  } cases[] = {
      {"mark --plus 2,2 in.ppm out.ppm", "--plus: IN is a pixmap"},
      {"mark --value 9 in.ppm out.ppm", "--value: IN is a pixmap"},
      {"mark --colour 1,2,3 in.pgm out.pgm", "--colour: IN is a graymap"},
      {"mark --square 2 in.ppm out.ppm", "--square: '2' is not two decimal whole numbers"},
      {"mark --square a,b in.ppm out.ppm", "--square: 'a,b'"},
      {"mark --colour 1,2 in.ppm out.ppm", "--colour: '1,2'"},
      {"mark --value 256 in.pgm out.pgm", "--value: '256' has a value outside 0..255"},
      {"mark --square 2,2 in.ppm a b", "expected only IN and OUT"},
      {"mark --bogus in.ppm o", "--bogus: unknown option"},
  };
  for (const auto& c : cases) {
    const auto result = RunProcess(Tool(c.arguments), dir.path());
    EXPECT_EQ(result.status, 2) << c.arguments;
    // Searching for a part of the message lets a row give just the option and the rejected value
    // where the rest of the wording doesn't matter.
    EXPECT_NE(result.err.find(std::string("grayedge: ") + c.problem), std::string::npos)
        << c.arguments << ": " << result.err;
    EXPECT_FALSE(test::FileExists(dir.File("out.ppm")) || test::FileExists(dir.File("out.pgm")))
        << c.arguments;
  }
}

TEST(CliMarkTest, ASkippedMarkerIsAWarning) {
  TempDir dir;
  ASSERT_TRUE(GrayImage(7, 7, 0).Write(dir.File("in.pgm").c_str()));
  // The plus at 1,3 would need columns -1..3 and is skipped, while the square at 3,3 covers 1..5
  // and fits. The square comes second, so this also shows that a skipped marker doesn't stop the
  // later ones.
  const auto result = RunProcess(Tool("mark --plus 1,3 --square 3,3 in.pgm out.pgm"), dir.path());
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.err,
            "grayedge: in.pgm: warning: --plus 1,3: the marker's 5x5 box leaves the 7x7 image; "
            "skipped\n");
  GrayImage out(dir.File("out.pgm").c_str());
  // Row 1, column 1 is the corner of the square's box, and 255 is the default value on a black
  // image.
  EXPECT_EQ(out.data[1][1], 255);  // the square was drawn
}

TEST(CliEdgesTest, OptionsAndDefaults) {
  TempDir dir;
  const GrayImage scene = test::Scene(40, 60);
  ASSERT_TRUE(scene.Write(dir.File("in.pgm").c_str()));
  ASSERT_TRUE(tools::MakeScene(40, 60).Write(dir.File("in.ppm").c_str()));
  ASSERT_EQ(RunProcess(Tool("edges in.pgm default.pgm"), dir.path()).status, 0);
  GrayImage expected(scene);
  // These are the tool's defaults written out as high, low and sigma. Changing a default in the
  // tool means changing it here too.
  expected.CannyEdges(0.2f, 0.1f, 1.0f);
  ASSERT_TRUE(expected.Write(dir.File("expected.pgm").c_str()));
  EXPECT_EQ(ReadFileBytes(dir.File("default.pgm")), ReadFileBytes(dir.File("expected.pgm")));
  // A pixmap is converted first, exactly as gray converts it.
  ASSERT_EQ(RunProcess(Tool("edges in.ppm from-ppm.pgm"), dir.path()).status, 0);
  // Compared with the map of the graymap, so this relies on test::Scene holding the same samples
  // as the gray conversion of tools::MakeScene at the same size.
  EXPECT_EQ(ReadFileBytes(dir.File("from-ppm.pgm")), ReadFileBytes(dir.File("expected.pgm")));

  // Mixes both ways of giving a value and ends the options with --. The expected map is computed
  // without setting a thread count, so --threads 1 must not change the result.
  ASSERT_EQ(RunProcess(Tool("edges --searched --sigma=2 --high 0.3 --low=0.05 --threads 1 -- "
                            "in.pgm s.pgm"),
                       dir.path())
                .status,
            0);
  GrayImage searched(scene);
  // Again high, low, sigma, while the command line names them in another order.
  searched.CannyEdgesSearched(0.3f, 0.05f, 2.0f);
  ASSERT_TRUE(searched.Write(dir.File("expected-s.pgm").c_str()));
  EXPECT_EQ(ReadFileBytes(dir.File("s.pgm")), ReadFileBytes(dir.File("expected-s.pgm")));

  EXPECT_NE(RunProcess(Tool("edges --help"), dir.path()).out.find("--sigma S"), std::string::npos);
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

  // Three processes joined by pipes: colour to gray, gray to edges, and a mark without markers
  // that only copies its input to a named file. The shell reports the status of the last stage, so
  // a fault in an earlier one shows up in the comparison of the files.
  const std::string pipeline =
      Tool("gray - - < in.ppm") + " | " + Tool("edges - -") + " | " + Tool("mark - out.pgm");
  const auto result = RunProcess(pipeline, dir.path());
  ASSERT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(ReadFileBytes(dir.File("out.pgm")), ReadFileBytes(dir.File("expected.pgm")));
  // info keeps the dash as the name in its line, whereas error messages say "standard input", as
  // the next test checks.
  EXPECT_EQ(RunProcess(Tool("info - < in.ppm"), dir.path()).out,
            "-: PPM raw, 40 by 30, maxval 255, depth 8, channels 3\n");
}

TEST(CliPipelineTest, MessagesStayOffStandardOutput) {
  TempDir dir;
  // The header calls for 81 samples and five bytes follow, so the input turns out to be short only
  // after its header has been accepted.
  WriteFileBytes(dir.File("bad.pgm"), "P5\n9 9\n255\nshort");
  for (const char* arguments : {"gray bad.pgm -", "edges bad.pgm -", "mark bad.pgm -",
                                "gray - - < bad.pgm", "gray bad.pgm out.pgm"}) {
    const auto result = RunProcess(Tool(arguments), dir.path());
    EXPECT_EQ(result.status, 1) << arguments;
    // With - as OUT, standard output carries the image. It has to stay empty, so not even a header
    // may be written before the input has been read successfully; the next program in a pipe would
    // take it for the start of a picture.
    EXPECT_EQ(result.out, "") << arguments;
    EXPECT_NE(result.err.find("grayedge: "), std::string::npos) << arguments;
  }
  EXPECT_NE(
      RunProcess(Tool("gray - - < bad.pgm"), dir.path()).err.find("grayedge: standard input: "),
      std::string::npos);
}

}  // namespace
}  // namespace grayedge
