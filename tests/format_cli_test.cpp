// The programs' outputs by name and by --format, and frame streams of every
// format that ffmpeg's image2pipe writes, in and out.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "grayedge/image_loader.h"
#include "tests/support/files.h"
#include "tests/support/programs.h"
#include "tests/support/pixel_listing.h"

namespace grayedge {
namespace {

using test::DirectoryEntries;
using test::FileExists;
using test::ReadFileBytes;
using test::RunProcess;
using test::TempDir;
using test::Tool;

ImageFormat FormatOf(const std::string& path) {
  ImageInfo info;
  EXPECT_TRUE(ReadImageInfo(path.c_str(), info).ok()) << path;
  return info.format;
}

class FormatCliTest : public testing::Test {
 protected:
  void SetUp() override {
    const auto made = RunProcess(Tool("gray") + " " + PROJECT_SOURCE_DIR +
                                     "/data/mobil000.ppm small.pgm --quiet && cp " +
                                     PROJECT_SOURCE_DIR + "/data/mobil000.ppm colour.ppm",
                                 dir_.path());
    ASSERT_EQ(made.status, 0) << made.err;
  }
  TempDir dir_;
};

// Every ending gives its format, whatever the command; --format overrides
// the name; an unknown ending is a usage error that writes nothing.
TEST_F(FormatCliTest, OutputFormatFollowsTheName) {
  const struct {
    const char* out;
    ImageFormat format;
  } cases[] = {
      {"e.png", ImageFormat::kPng},  {"e.JPG", ImageFormat::kJpeg}, {"e.jpeg", ImageFormat::kJpeg},
      {"e.tif", ImageFormat::kTiff}, {"e.tiff", ImageFormat::kTiff}, {"e.webp", ImageFormat::kWebp},
      {"e.pam", ImageFormat::kPam},  {"e.pnm", ImageFormat::kPgm},  {"e.pgm", ImageFormat::kPgm},
      {"e", ImageFormat::kPgm},
  };
  for (const auto& c : cases) {
    for (const char* command : {"edges", "gray"}) {
      SCOPED_TRACE(std::string(command) + " " + c.out);
      const auto result = RunProcess(Tool(command) + " colour.ppm " + c.out, dir_.path());
      ASSERT_EQ(result.status, 0) << result.err;
      EXPECT_EQ(FormatOf(dir_.File(c.out)), c.format);
    }
  }
  // mark keeps a pixmap colour in every format that holds colour.
  ASSERT_EQ(RunProcess(Tool("mark colour.ppm m.tif --square 5,5"), dir_.path()).status, 0);
  LoadedImage marked;
  ASSERT_TRUE(LoadImage(dir_.File("m.tif").c_str(), marked).ok());
  EXPECT_TRUE(marked.colour);

  auto result = RunProcess(Tool("edges colour.ppm out.gif"), dir_.path());
  EXPECT_EQ(result.status, 2);
  EXPECT_NE(result.err.find("grayedge: out.gif: the ending '.gif' names no format"),
            std::string::npos)
      << result.err;
  EXPECT_NE(result.err.find(".png .jpg .jpeg .tif .tiff .webp"), std::string::npos);
  EXPECT_NE(result.err.find("; --format chooses one)"), std::string::npos) << result.err;
  EXPECT_FALSE(FileExists(dir_.File("out.gif")));

  result = RunProcess(Tool("edges colour.ppm out.gif --format png"), dir_.path());
  ASSERT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(FormatOf(dir_.File("out.gif")), ImageFormat::kPng);
  result = RunProcess(Tool("gray colour.ppm over.png --format jpeg"), dir_.path());
  ASSERT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(FormatOf(dir_.File("over.png")), ImageFormat::kJpeg);
  result = RunProcess(Tool("gray colour.ppm - --format webp > s.webp"), dir_.path());
  ASSERT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(FormatOf(dir_.File("s.webp")), ImageFormat::kWebp);
}

// A file cut short, in each format as grayedge writes it (TIFF keeps its
// directory at the end, as every writer does): one line naming the file and
// why, status 1, and no output.
TEST_F(FormatCliTest, ATruncatedFileGetsOneLineAndStatusOne) {
  const struct {
    const char* name;
    const char* line;
  } cases[] = {
      {"full.png", "grayedge: cut.png: PNG data ends early\n"},
      {"full.jpg", "grayedge: cut.jpg: JPEG data ends early\n"},
      {"full.tif", "grayedge: cut.tif: TIFF data ends early\n"},
      {"full.webp", "grayedge: cut.webp: WebP data ends early\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(RunProcess(Tool("gray") + " colour.ppm " + c.name, dir_.path()).status, 0);
    const std::string cut = std::string("cut") + std::strchr(c.name, '.');
    const std::string bytes = ReadFileBytes(dir_.File(c.name));
    test::WriteFileBytes(dir_.File(cut), bytes.substr(0, bytes.size() / 2));
    const auto result = RunProcess(Tool("gray") + " " + cut + " out.pgm", dir_.path());
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, c.line);
    EXPECT_FALSE(FileExists(dir_.File("out.pgm")));
  }
}

TEST_F(FormatCliTest, QualitySetsJpegAndMakesWebpLossy) {
  for (const char* args : {"colour.ppm q95.jpg", "colour.ppm q30.jpg --quality 30",
                           "colour.ppm l.webp", "colour.ppm q.webp --quality 80"}) {
    ASSERT_EQ(RunProcess(Tool("gray ") + args, dir_.path()).status, 0) << args;
  }
  EXPECT_LT(ReadFileBytes(dir_.File("q30.jpg")).size(), ReadFileBytes(dir_.File("q95.jpg")).size());
  EXPECT_NE(ReadFileBytes(dir_.File("l.webp")).find("VP8L"), std::string::npos);
  EXPECT_NE(ReadFileBytes(dir_.File("q.webp")).find("VP8 "), std::string::npos);
  // A quality for a format that has none is said, once, and changes nothing.
  const auto png = RunProcess(Tool("gray colour.ppm q.png --quality 30"), dir_.path());
  EXPECT_EQ(png.status, 0);
  EXPECT_EQ(png.err, "grayedge: warning: --quality 30 is taken by JPEG and WebP output only; PNG "
                     "output does not use it\n");
  const auto jpeg = RunProcess(Tool("gray colour.ppm q.jpg --quality 30"), dir_.path());
  EXPECT_EQ(jpeg.err, "");
  for (const char* wrong : {"0", "101", "high"}) {
    const auto result =
        RunProcess(Tool("gray colour.ppm x.jpg --quality ") + wrong, dir_.path());
    EXPECT_EQ(result.status, 2) << wrong;
    EXPECT_NE(result.err.find("--quality: '"), std::string::npos) << result.err;
  }
}

// Writes the JPEG images of the stream in argv[1] as f0.jpg, f1.jpg, ...
// (each ends at FF D9; entropy-coded data never holds that pair).
constexpr const char* kSplitFrames =
    "python3 -c 'import sys\n"
    "d = open(sys.argv[1], \"rb\").read().split(b\"\\xff\\xd9\")[:-1]\n"
    "for i, f in enumerate(d): open(\"f%d.jpg\" % i, \"wb\").write(f + b\"\\xff\\xd9\")'";
// Writes the stream in argv[1] to standard output a frame at a time, 20 ms
// apart, each split between the FF and the D9 of its end marker.
constexpr const char* kSlowWriter =
    "python3 -c 'import os, sys, time\n"
    "d = open(sys.argv[1], \"rb\").read()\n"
    "at = 0\n"
    "while at < len(d):\n"
    "  end = d.index(b\"\\xff\\xd9\", at) + 1\n"
    "  for part in (d[at:end], d[end:end + 1]):\n"
    "    os.write(1, part); time.sleep(0.02)\n"
    "  at = end + 1'";

// ffmpeg's frame streams: each gives all its frames, from a pipe and from a
// redirected file (which the JPEG reader reads ahead in and then puts back).
TEST_F(FormatCliTest, EveryFrameOfAnFfmpegStreamComesOut) {
  const std::string source =
      "ffmpeg -hide_banner -loglevel error -f lavfi -i testsrc=size=32x24:rate=10 -frames:v 10 "
      "-f image2pipe";
  for (const char* codec : {"mjpeg", "png", "libwebp", "ppm"}) {
    SCOPED_TRACE(codec);
    const std::string stream = std::string("s.") + codec;
    ASSERT_EQ(RunProcess(source + " -c:v " + codec + " - > " + stream, dir_.path()).status, 0);
    for (const std::string& feed : {"cat " + stream + " | ", std::string("< ") + stream + " "}) {
      SCOPED_TRACE(feed);
      const auto result = RunProcess(feed + Tool("gray - - | " + Tool("info -")), dir_.path());
      ASSERT_EQ(result.status, 0) << result.err;
      // info reads the first frame; the count comes from the stream itself.
      const auto frames = RunProcess(
          feed + Tool("gray - - | grep -c -a '^32 24$'"), dir_.path());
      EXPECT_EQ(frames.out, "10\n") << frames.err;
    }
  }
  // MJPEG straight from ffmpeg, from a file on standard input, and from a
  // writer that sends one frame at a time with pauses, a frame's end marker
  // split between two writes: the same frames as each read alone.
  std::string frames;
  ASSERT_EQ(RunProcess(kSplitFrames + std::string(" s.mjpeg"), dir_.path()).status, 0);
  for (int i = 0; i < 10; ++i) {
    const auto one = RunProcess(Tool("gray f" + std::to_string(i) + ".jpg -"), dir_.path());
    ASSERT_EQ(one.status, 0) << one.err;
    frames += one.out;
  }
  for (const std::string& feed :
       {source + " -c:v mjpeg - | ", std::string("< s.mjpeg "),
        std::string(kSlowWriter) + " s.mjpeg | "}) {
    for (int run = 0; run < 3; ++run) {
      const auto result = RunProcess(feed + Tool("gray - -"), dir_.path());
      ASSERT_EQ(result.status, 0) << feed << result.err;
      EXPECT_EQ(result.out.size(), frames.size()) << feed;
      EXPECT_TRUE(result.out == frames) << feed;
    }
  }
  // A frame that is broken fails the run and names its number.
  ASSERT_EQ(RunProcess("head -c 2000 s.mjpeg > cut.mjpeg", dir_.path()).status, 0);
  const auto cut = RunProcess(Tool("gray - - < cut.mjpeg > /dev/null"), dir_.path());
  EXPECT_EQ(cut.status, 1);
  EXPECT_NE(cut.err.find("frame "), std::string::npos) << cut.err;
  // ffmpeg's default WebP encoder makes one animation of all frames: said
  // so, with the encoder that makes a stream, by the readers and by info.
  ASSERT_EQ(RunProcess(source + " -c:v webp - > anim.webp", dir_.path()).status, 0);
  for (const std::string& command : {Tool("gray - - < anim.webp"), Tool("info anim.webp"),
                                     Tool("edges anim.webp o.pgm")}) {
    const auto animated = RunProcess(command, dir_.path());
    EXPECT_EQ(animated.status, 1) << command;
    EXPECT_NE(animated.err.find(": animated WebP: use -c:v libwebp for a frame stream\n"),
              std::string::npos)
        << animated.err;
  }
}

// A named file of two images gives the first with a warning, whether the
// two are Netpbm or JPEG images; bytes after a JPEG image that are no
// image (as cameras and editors leave) give none.
TEST_F(FormatCliTest, ANamedFileOfTwoImagesWarns) {
  ASSERT_EQ(RunProcess(Tool("gray small.pgm a.jpg && cp small.pgm a.pgm"), dir_.path()).status,
            0);
  const std::string jpeg = ReadFileBytes(dir_.File("a.jpg"));
  const std::string pgm = ReadFileBytes(dir_.File("a.pgm"));
  const std::string warning =
      ": warning: holds more than one image; only the first is used (read it as '-' for all of "
      "them)\n";
  const struct {
    const char* name;
    std::string bytes;
    bool warns;
  } cases[] = {
      {"two.pgm", pgm + pgm, true},
      {"two.jpg", jpeg + jpeg, true},
      {"one.jpg", jpeg, false},
      {"tail.jpg", jpeg + "\nnot an image", false},
      {"spaced.pgm", pgm + "\n\n", false},
  };
  for (const auto& c : cases) {
    test::WriteFileBytes(dir_.File(c.name), c.bytes);
    const std::string expected = c.warns ? std::string("grayedge: ") + c.name + warning : "";
    const auto single = RunProcess(Tool("gray ") + c.name + " o.pgm", dir_.path());
    EXPECT_EQ(single.status, 0) << c.name;
    EXPECT_EQ(single.err, expected) << c.name;
    const auto batch = RunProcess(Tool("gray --quiet --out-dir d ") + c.name, dir_.path());
    EXPECT_EQ(batch.status, 0) << c.name;
    EXPECT_EQ(batch.err, expected) << c.name;
  }
}

// info refuses what the readers refuse, with the same line.
TEST_F(FormatCliTest, InfoRefusesWhatTheReadersRefuse) {
  ASSERT_EQ(RunProcess(Tool("edges small.pgm e.pgm --magnitude float.tif") +
                           " && convert colour.ppm -colorspace CMYK cmyk.jpg",
                       dir_.path())
                .status,
            0);
  for (const char* file : {"float.tif", "cmyk.jpg"}) {
    const auto read = RunProcess(Tool("gray ") + file + " o.pgm", dir_.path());
    EXPECT_EQ(read.status, 1) << file;
    const auto info = RunProcess(Tool("info ") + file, dir_.path());
    EXPECT_EQ(info.status, 1) << file;
    EXPECT_EQ(info.out, "") << file;
    EXPECT_EQ(info.err, read.err) << file;
  }
  const auto info = RunProcess(Tool("info small.pgm"), dir_.path());
  EXPECT_EQ(info.status, 0);
  EXPECT_EQ(info.out.rfind("small.pgm: PGM raw", 0), 0u) << info.out;
}

// A non-blocking pipe on standard input, empty for a while after the first
// frame, still gives every frame.
TEST_F(FormatCliTest, ANonBlockingPipeGivesEveryFrame) {
  ASSERT_EQ(RunProcess("ffmpeg -hide_banner -loglevel error -f lavfi -i "
                       "testsrc=size=32x24:rate=10 -frames:v 3 -f image2pipe -c:v mjpeg - > "
                       "s.mjpeg",
                       dir_.path())
                .status,
            0);
  // The first frame waits in the pipe before the program starts.
  const std::string feeder = std::string(R"(python3 -c '
import fcntl, os, subprocess, sys, time
d = open("s.mjpeg", "rb").read()
first = d.index(b"\xff\xd9") + 2
r, w = os.pipe()
fcntl.fcntl(r, fcntl.F_SETFL, fcntl.fcntl(r, fcntl.F_GETFL) | os.O_NONBLOCK)
os.write(w, d[:first])
p = subprocess.Popen(sys.argv[1:], stdin=r)
time.sleep(0.3)
try:
  os.write(w, d[first:])
except BrokenPipeError:
  pass
os.close(w)
sys.exit(p.wait())' )") + GRAYEDGE_PATH + " gray - -";
  const auto result = RunProcess(feeder, dir_.path());
  EXPECT_EQ(result.status, 0) << result.err;
  const std::string frames = RunProcess(Tool("gray - - < s.mjpeg"), dir_.path()).out;
  EXPECT_EQ(result.out.size(), frames.size());
  EXPECT_TRUE(result.out == frames);
}

// Frames out: numbered files under --out-dir, and PNG or JPEG frames on '-'
// that ffmpeg reads back one by one.
TEST_F(FormatCliTest, FramesGoToNumberedFilesOrAStreamOfAnyFormat) {
  const std::string source =
      "ffmpeg -hide_banner -loglevel error -f lavfi -i testsrc=size=32x24:rate=10 -frames:v 3 "
      "-f image2pipe -c:v mjpeg - ";
  auto result = RunProcess(source + "| " + Tool("edges - --out-dir out"), dir_.path());
  ASSERT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(DirectoryEntries(dir_.File("out")),
            (std::vector<std::string>{"frame000001.pgm", "frame000002.pgm", "frame000003.pgm"}));
  result = RunProcess(source + "| " + Tool("gray - --out-dir named --frame-name shot-%03d.png"),
                      dir_.path());
  ASSERT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(DirectoryEntries(dir_.File("named")),
            (std::vector<std::string>{"shot-001.png", "shot-002.png", "shot-003.png"}));
  EXPECT_EQ(FormatOf(dir_.File("named/shot-002.png")), ImageFormat::kPng);
  result = RunProcess(source + "| " + Tool("gray - --out-dir x --frame-name f%d%d"), dir_.path());
  EXPECT_EQ(result.status, 2);
  EXPECT_NE(result.err.find("--frame-name: 'f%d%d' is not a pattern"), std::string::npos)
      << result.err;

  for (const char* format : {"png", "jpeg"}) {
    SCOPED_TRACE(format);
    const std::string demuxer = std::string(format) == "png" ? "png_pipe" : "mjpeg";
    const auto counted = RunProcess(source + "| " + Tool(std::string("gray - - --format ") + format) +
                                        " | ffmpeg -hide_banner -f " + demuxer +
                                        " -i - -f null - 2>&1 | grep -o 'frame= *[0-9]*' | tail -1",
                                    dir_.path());
    EXPECT_EQ(counted.out, "frame=    3\n") << counted.err;
  }
  // Frames into a folder keep their depth and alpha, as frames to OUT do.
  const std::uint16_t samples[] = {0x1234, 0xffff, 0x0102, 0x0000};
  std::string pam = "P7\nWIDTH 2\nHEIGHT 1\nDEPTH 2\nMAXVAL 65535\nTUPLTYPE GRAYSCALE_ALPHA\nENDHDR\n";
  for (std::uint16_t v : samples) pam += {static_cast<char>(v >> 8), static_cast<char>(v & 0xff)};
  test::WriteFileBytes(dir_.File("deep.pam"), pam);
  result = RunProcess(Tool("gray deep.pam deep.png") + " && cat deep.png deep.png | " +
                          Tool("gray - --out-dir deep --format png"),
                      dir_.path());
  ASSERT_EQ(result.status, 0) << result.err;
  LoadOptions keep;
  keep.keepDepth = keep.keepAlpha = true;
  for (const char* frame : {"deep/frame000001.png", "deep/frame000002.png"}) {
    LoadedImage image;
    ASSERT_TRUE(LoadImage(dir_.File(frame).c_str(), image, keep).ok()) << frame;
    ASSERT_TRUE(image.deep && image.alpha16.data) << frame;
    EXPECT_EQ(image.gray16.data[0][0], 0x1234) << frame;
    EXPECT_EQ(image.alpha16.data[0][1], 0x0000) << frame;
    EXPECT_EQ(image.alpha16.data[0][0], 0xffff) << frame;
  }

  // A named file of a one-image format cannot take a second frame.
  result = RunProcess(source + "| " + Tool("gray - many.jpg"), dir_.path());
  EXPECT_EQ(result.status, 1);
  EXPECT_NE(result.err.find("a JPG file holds one image"), std::string::npos) << result.err;
  EXPECT_FALSE(FileExists(dir_.File("many.jpg")));
}

}  // namespace
}  // namespace grayedge
