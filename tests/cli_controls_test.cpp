// grayedge edges' threshold modes, steady thresholds over frames, warnings
// and magnitude output, run as a process against the library.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "grayedge/round.h"
#include "grayedge/canny_options.h"
#include "grayedge/gray_conversion.h"
#include "grayedge/gray_image.h"
#include "grayedge/gray_image16.h"
#include "grayedge/image_loader.h"
#include "grayedge/image_writer.h"
#include "grayedge/rgb_image.h"
#include "support/files.h"
#include "support/programs.h"
#include "support/shapes.h"

namespace grayedge {
namespace {

using test::ReadFileBytes;
using test::RunProcess;
using test::TempDir;
using test::Tool;

// What the library gives, as the bytes of a PGM file.
std::string Expected(const GrayImage& source, const CannyOptions& options, const TempDir& dir) {
  GrayImage image(source);
  EXPECT_TRUE(DetectEdges(image, options).ok());
  EXPECT_TRUE(image.Write(dir.File("expected.pgm").c_str()));
  return ReadFileBytes(dir.File("expected.pgm"));
}

std::string PgmBytes(const GrayImage& image, const TempDir& dir) {
  EXPECT_TRUE(image.Write(dir.File("frame.pgm").c_str()));
  return ReadFileBytes(dir.File("frame.pgm"));
}

TEST(CliControlsTest, ThresholdModesAndANormaliserGiveTheLibrarysEdges) {
  TempDir dir;
  const GrayImage scene = test::Scene(50, 70, 4);
  ASSERT_TRUE(scene.Write(dir.File("in.pgm").c_str()));
  struct Case {
    const char* arguments;
    ThresholdMode mode;
    float high, low, maxMagnitude;
  };
  const Case cases[] = {
      {"--thresholds relative", ThresholdMode::kRelative, 0.2f, 0.1f, 0},
      {"--thresholds absolute --high 150 --low 60", ThresholdMode::kAbsolute, 150, 60, 0},
      {"--thresholds quantile --high 0.9 --low 0.75", ThresholdMode::kQuantile, 0.9f, 0.75f, 0},
      {"--max-magnitude 300 --high 0.4", ThresholdMode::kRelative, 0.4f, 0.1f, 300},
      {"--max-magnitude 2000", ThresholdMode::kRelative, 0.2f, 0.1f, 2000},
  };
  for (const Case& c : cases) {
    const auto result = RunProcess(Tool("edges " + std::string(c.arguments) + " in.pgm out.pgm"),
                                   dir.path());
    ASSERT_EQ(result.status, 0) << c.arguments << ": " << result.err;
    EXPECT_EQ(result.err, "") << c.arguments;
    CannyOptions options;
    options.thresholds = c.mode;
    options.high = c.high;
    options.low = c.low;
    options.maxMagnitude = c.maxMagnitude;
    EXPECT_TRUE(ReadFileBytes(dir.File("out.pgm")) == Expected(scene, options, dir)) << c.arguments;
  }
  // Refused values name the option.
  for (const char* wrong : {"--thresholds fraction", "--max-magnitude 0", "--max-magnitude -3",
                            "--max-magnitude inf", "--steady --max-magnitude 5",
                            "--magnitude m.pgm --out-dir .",
                            // a name whose ending asks for a format the plane is not written in
                            "--magnitude m.jpg", "--magnitude m.gif"}) {
    const auto result = RunProcess(Tool("edges " + std::string(wrong) + " in.pgm out.pgm"),
                                   dir.path());
    EXPECT_EQ(result.status, 2) << wrong;
    EXPECT_NE(result.err.find(std::string(wrong).substr(0, 8)), std::string::npos) << result.err;
    EXPECT_FALSE(test::FileExists(dir.File("m.jpg")));
  }
}

// One line on standard error for each setting that cannot work, naming the
// options as typed; the edges are those of the same settings without a word.
TEST(CliControlsTest, SettingsThatCannotWorkAreWarnedOfAndStillRun) {
  TempDir dir;
  const GrayImage scene = test::Scene(40, 60, 2);
  ASSERT_TRUE(scene.Write(dir.File("in.pgm").c_str()));
  struct Case {
    const char* arguments;
    float high, low, sigma;
    int lines;
    const char* first;  // how the first line begins
  };
  const Case cases[] = {{"--low 0.5 --high 0.2", 0.2f, 0.5f, 1.0f, 1, "--low 0.5 is above --high 0.2: "},
                        {"--high 2", 2.0f, 0.1f, 1.0f, 1, "--high 2 finds no edge"},
                        {"--sigma 0.1", 0.2f, 0.1f, 0.1f, 1, "--sigma 0.1 gives a kernel"},
                        {"--high 1.5 --low 1.2 --sigma 0.1", 1.5f, 1.2f, 0.1f, 3,
                         "--high 1.5 finds no edge"}};
  for (const Case& c : cases) {
    const auto result = RunProcess(Tool("edges " + std::string(c.arguments) + " in.pgm out.pgm"),
                                   dir.path());
    ASSERT_EQ(result.status, 0) << c.arguments;
    int lines = 0;
    for (std::size_t at = 0; (at = result.err.find("grayedge: warning: ", at)) != std::string::npos;
         ++at) {
      ++lines;
    }
    EXPECT_EQ(lines, c.lines) << result.err;
    EXPECT_EQ(result.err.rfind("grayedge: warning: " + std::string(c.first), 0), 0u) << result.err;
    EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), c.lines) << result.err;
    CannyOptions options;
    options.high = c.high;
    options.low = c.low;
    options.sigma = c.sigma;
    EXPECT_TRUE(ReadFileBytes(dir.File("out.pgm")) == Expected(scene, options, dir)) << c.arguments;
  }
  // The normaliser is named by the option that set it.
  for (const auto& [arguments, says] :
       {std::pair<const char*, const char*>{"--max-magnitude 5", "--max-magnitude 5 changes no edge"},
        {"--steady", "--steady changes no edge"}}) {
    const auto result = RunProcess(Tool("edges --thresholds absolute --high 80 --low 30 " +
                                        std::string(arguments) + " in.pgm out.pgm"),
                                   dir.path());
    ASSERT_EQ(result.status, 0) << arguments << result.err;
    EXPECT_EQ(result.err.rfind("grayedge: warning: " + std::string(says) + " with absolute", 0), 0u)
        << result.err;
  }
}

// Frames of a still scene of low contrast; a bright speck comes in on frame
// 3 and moves to and fro, raising each frame's largest magnitude.
GrayImage StillSceneFrame(int index) {
  GrayImage frame(60, 120);
  for (int y = 0; y < frame.height; ++y) {
    for (int x = 0; x < frame.width; ++x) {
      const bool disk = std::hypot(y - 30.0, x - 25.0) <= 14;
      const bool bar = x >= 45 && x < 52 && y >= 10 && y < 50;
      frame.data[y][x] = disk ? 140 : bar ? 125 : 100;
    }
  }
  if (index >= 2) {  // right to left and back, within columns 64 .. 115
    const int step = (index - 2) % 26;
    const int left = 64 + 4 * (step < 13 ? step : 25 - step);
    for (int y = 28; y < 32; ++y) {
      for (int x = left; x < left + 4; ++x) frame.data[y][x] = 255;
    }
  }
  return frame;
}

// The columns left of the speck's reach.
bool SameLeftPart(const GrayImage& a, const GrayImage& b) {
  for (int y = 0; y < a.height; ++y) {
    for (int x = 0; x < 59; ++x) {
      if (a.data[y][x] != b.data[y][x]) return false;
    }
  }
  return true;
}

// A stream of 100 frames and a batch of the same: with --steady every frame is
// divided by the first frame's largest magnitude, so the still part's map
// is the same on every frame; the batch's frames (run side by side) are
// the stream's.
TEST(CliControlsTest, SteadyThresholdsOverAStreamAndABatch) {
  TempDir dir;
  const int count = 100;
  std::string stream;
  std::string files;
  for (int i = 0; i < count; ++i) {
    const GrayImage frame = StillSceneFrame(i);
    stream += PgmBytes(frame, dir);
    const std::string name = "f" + std::to_string(i) + ".pgm";
    ASSERT_TRUE(frame.Write(dir.File(name).c_str()));
    files += " " + name;
  }
  test::WriteFileBytes(dir.File("stream.pgm"), stream);
  ASSERT_EQ(RunProcess(Tool("edges --steady --high 0.25 - steady.pgm < stream.pgm"), dir.path())
                .status,
            0);
  ASSERT_EQ(RunProcess(Tool("edges --high 0.25 - own.pgm < stream.pgm"), dir.path()).status, 0);
  CannyOptions first;
  first.high = 0.25f;
  CannyLevels levels;
  first.levels = &levels;
  GrayImage firstMap = StillSceneFrame(0);
  ASSERT_TRUE(DetectEdges(firstMap, first).ok());
  CannyOptions steady;
  steady.high = 0.25f;
  steady.maxMagnitude = levels.largestMagnitude;
  std::string expected;
  int flickering = 0;
  for (int i = 0; i < count; ++i) {
    GrayImage map = StillSceneFrame(i), own = StillSceneFrame(i);
    ASSERT_TRUE(DetectEdges(map, steady).ok());
    EXPECT_TRUE(SameLeftPart(map, firstMap)) << "frame " << i;
    ASSERT_TRUE(own.CannyEdges(0.25f, 0.1f, 1.0f));
    flickering += !SameLeftPart(own, firstMap);
    expected += PgmBytes(map, dir);
  }
  EXPECT_EQ(flickering, count - 2);
  EXPECT_TRUE(ReadFileBytes(dir.File("steady.pgm")) == expected);
  EXPECT_TRUE(ReadFileBytes(dir.File("own.pgm")) != expected);

  ASSERT_EQ(test::RunProcess("mkdir out", dir.path()).status, 0);
  const auto batch =
      RunProcess(Tool("edges --steady --high 0.25 --threads 4 --out-dir out" + files), dir.path());
  ASSERT_EQ(batch.status, 0) << batch.err;
  std::string fromBatch;
  for (int i = 0; i < count; ++i) fromBatch += ReadFileBytes(dir.File("out/f" + std::to_string(i) + ".pgm"));
  EXPECT_TRUE(fromBatch == expected);
}

// --magnitude writes the plane as the library gives it, x 65535 rounded
// (at most 65535), a frame after another; a PNG holds one frame.
TEST(CliControlsTest, TheMagnitudePlaneAs16BitSamples) {
  TempDir dir;
  const GrayImage scene = test::Scene(30, 45, 6);
  std::string stream;
  for (int i = 0; i < 3; ++i) stream += PgmBytes(i == 1 ? test::Disk(30, 9, 220, 30) : scene, dir);
  test::WriteFileBytes(dir.File("stream.pgm"), stream);
  ASSERT_TRUE(scene.Write(dir.File("in.pgm").c_str()));
  for (const char* extra : {"", "--max-magnitude 200 ", "--thresholds absolute --high 90 "}) {
    const auto result = RunProcess(
        Tool("edges " + std::string(extra) + "--magnitude m.pgm - out.pgm < stream.pgm"), dir.path());
    ASSERT_EQ(result.status, 0) << result.err;
    // A 16-bit graymap a frame, each as the library writes one.
    std::vector<unsigned char> expected;
    for (int i = 0; i < 3; ++i) {
      GrayImage image(i == 1 ? test::Disk(30, 9, 220, 30) : scene);
      CannyOptions options;
      if (std::string(extra).find("200") != std::string::npos) options.maxMagnitude = 200;
      CannyPlanes planes;
      options.planes = &planes;
      ASSERT_TRUE(DetectEdges(image, options).ok());
      GrayImage16 samples(image.height, image.width);
      int saturated = 0;
      for (int y = 0; y < image.height; ++y) {
        for (int x = 0; x < image.width; ++x) {
          const float magnitude = planes.magnitude[static_cast<std::size_t>(y) * image.width + x];
          const double m = std::min(1.0, static_cast<double>(magnitude));
          samples.data[y][x] = static_cast<std::uint16_t>(Round(m * 65535.0));
          saturated += samples.data[y][x] == 65535;
        }
      }
      EXPECT_GE(saturated, 1) << extra << " frame " << i;
      std::vector<unsigned char> frame;
      ASSERT_TRUE(EncodeImage(samples, FileFormat::kPgm, frame).ok());
      expected.insert(expected.end(), frame.begin(), frame.end());
    }
    EXPECT_TRUE(ReadFileBytes(dir.File("m.pgm")) == std::string(expected.begin(), expected.end()))
        << extra;
  }
  // One image to a PNG, the first frame of the PGM's samples; a second
  // frame fails the run and leaves no file.
  ASSERT_EQ(RunProcess(Tool("edges --magnitude m.png in.pgm out.pgm"), dir.path()).status, 0);
  EXPECT_EQ(ReadFileBytes(dir.File("m.png")).substr(1, 3), "PNG");
  EXPECT_EQ(ReadFileBytes(dir.File("m.png"))[24], 16);  // IHDR bit depth
  LoadOptions deep;
  deep.keepDepth = true;
  LoadedImage png, pgm;
  ASSERT_TRUE(LoadImage(dir.File("m.png").c_str(), png, deep).ok());
  ASSERT_TRUE(LoadImage(dir.File("m.pgm").c_str(), pgm, deep).ok());  // its first frame
  ASSERT_TRUE(png.deep && pgm.deep);
  for (int y = 0; y < scene.height; ++y) {
    ASSERT_TRUE(std::equal(png.gray16.data[y], png.gray16.data[y] + scene.width, pgm.gray16.data[y]));
  }
  const auto twice = RunProcess(Tool("edges --magnitude two.png - out2.pgm < stream.pgm"), dir.path());
  EXPECT_EQ(twice.status, 1);
  EXPECT_NE(twice.err.find("a PNG file holds one image"), std::string::npos) << twice.err;
  EXPECT_FALSE(test::FileExists(dir.File("two.png")));
  EXPECT_FALSE(test::FileExists(dir.File("out2.pgm")));
}

}  // namespace
}  // namespace grayedge

namespace grayedge {
namespace {

// --weights for gray and edges: a pixmap converted with the set named, a
// graymap taken as it is; weights that cannot be used are refused.
TEST(CliControlsTest, GrayWeightsForGrayAndEdges) {
  TempDir dir;
  RgbImage colour(20, 33);
  for (int y = 0; y < colour.height; ++y) {
    for (int x = 0; x < 3 * colour.width; ++x) {
      colour.data[y][x] = static_cast<unsigned char>((x * 37 + y * 91 + (x % 3) * 50) & 255);
    }
  }
  ASSERT_TRUE(colour.Write(dir.File("in.ppm").c_str()));
  struct Case {
    const char* weights;
    GrayWeights expected;
  };
  const Case cases[] = {{"lcone", kLConeWeights},
                        {"bt601", kBt601Weights},
                        {"bt709", kBt709Weights},
                        {"0.25,0.5,0.25", {0.25, 0.5, 0.25}},
                        {"1,0,0", {1, 0, 0}}};
  for (const Case& c : cases) {
    GrayImage gray(colour.height, colour.width);
    ConvertToGray(colour, gray, 1, c.expected);
    const std::string expected = PgmBytes(gray, dir);
    for (const char* format : {"", "--format png "}) {
      const auto result = RunProcess(Tool("gray " + std::string(format) + "--weights " + c.weights +
                                          " in.ppm out"),
                                     dir.path());
      ASSERT_EQ(result.status, 0) << c.weights << result.err;
      if (*format == '\0') {
        EXPECT_TRUE(ReadFileBytes(dir.File("out")) == expected) << c.weights;
      }
    }
    ASSERT_EQ(RunProcess(Tool("edges --weights " + std::string(c.weights) + " in.ppm e.pgm"),
                         dir.path())
                  .status,
              0);
    ASSERT_TRUE(gray.CannyEdges(0.2f, 0.1f, 1.0f));
    EXPECT_TRUE(ReadFileBytes(dir.File("e.pgm")) == PgmBytes(gray, dir)) << c.weights;
  }
  // BT.601 and the default differ on this picture.
  ASSERT_EQ(RunProcess(Tool("gray --weights bt601 in.ppm a.pgm"), dir.path()).status, 0);
  ASSERT_EQ(RunProcess(Tool("gray in.ppm b.pgm"), dir.path()).status, 0);
  EXPECT_NE(ReadFileBytes(dir.File("a.pgm")), ReadFileBytes(dir.File("b.pgm")));
  for (const char* wrong : {"bt2020", "0.5,0.5,0.1", "-0.1,0.6,0.5", "0.3,0.3", "0.3,0.3,0.3,0.1",
                            "0.3,,0.3", "nan,0,0", "0x1,0,0"}) {
    const auto result =
        RunProcess(Tool("gray --weights " + std::string(wrong) + " in.ppm w.pgm"), dir.path());
    EXPECT_EQ(result.status, 2) << wrong;
    EXPECT_EQ(result.err.rfind("grayedge: --weights: '" + std::string(wrong) + "' ", 0), 0u)
        << result.err;
    EXPECT_FALSE(test::FileExists(dir.File("w.pgm")));
  }
}

}  // namespace
}  // namespace grayedge

namespace grayedge {
namespace {

// --magnitude NAME.tif: the floats themselves, read back by ImageMagick
// (which scales 0..1 to 0..65535, rounding in its own way: within 1), for
// frames of one row and one column too; a second frame is refused.
TEST(CliControlsTest, TheMagnitudePlaneAsAFloatTiff) {
  TempDir dir;
  const GrayImage pictures[] = {test::Scene(30, 45, 6), test::Disk(1, 0.5, 200, 10),
                                test::VerticalStep(1, 9, 4, 10, 250), test::VerticalStep(7, 1, 0, 10, 250)};
  for (const GrayImage& picture : pictures) {
    ASSERT_TRUE(picture.Write(dir.File("in.pgm").c_str()));
    const auto run = RunProcess(Tool("edges --magnitude m.tif in.pgm out.pgm"), dir.path());
    ASSERT_EQ(run.status, 0) << run.err;
    const auto read = RunProcess("convert m.tif -endian MSB -depth 16 gray:samples", dir.path());
    ASSERT_EQ(read.status, 0) << read.err;
    const std::string bytes = ReadFileBytes(dir.File("samples"));
    GrayImage image(picture);
    CannyOptions options;
    CannyPlanes planes;
    options.planes = &planes;
    ASSERT_TRUE(DetectEdges(image, options).ok());
    ASSERT_EQ(bytes.size(), 2 * planes.magnitude.size()) << picture.height << "x" << picture.width;
    int far = 0;
    for (std::size_t k = 0; k < planes.magnitude.size(); ++k) {
      const int sample = static_cast<unsigned char>(bytes[2 * k]) << 8 |
                         static_cast<unsigned char>(bytes[2 * k + 1]);
      far += std::abs(sample - static_cast<int>(std::lround(planes.magnitude[k] * 65535.0))) > 1;
    }
    EXPECT_EQ(far, 0) << picture.height << "x" << picture.width;
  }
  std::string stream = PgmBytes(pictures[0], dir);
  stream += stream;
  test::WriteFileBytes(dir.File("stream.pgm"), stream);
  const auto twice = RunProcess(Tool("edges --magnitude two.tif - out2.pgm < stream.pgm"), dir.path());
  EXPECT_EQ(twice.status, 1);
  EXPECT_NE(twice.err.find("file holds one image"), std::string::npos) << twice.err;
  EXPECT_FALSE(test::FileExists(dir.File("two.tif")));
}

}  // namespace
}  // namespace grayedge
