// The loader against other tools: files written by netpbm and ImageMagick in
// every form, loaded by grayedge and compared pixel for pixel with the
// tool's own decoding at 8 bits (netpbm's pamdepth applies the same depth
// rule; JPEG is decoded by netpbm's jpegtopnm through the same libjpeg with
// its default settings). Skipped where a tool is missing; CI installs them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "grayedge/gray_image.h"
#include "grayedge/rgb_image.h"
#include "grayedge/image_loader.h"
#include "grayedge/image_writer.h"
#include "tests/support/files.h"
#include "tests/support/pixel_listing.h"
#include "tests/support/tool_forms.h"
#include "tools/scene.h"

namespace grayedge {
namespace {

using test::FromLoaded;
using test::FromPlainListing;
using test::RunProcess;
using test::TempDir;

bool HaveTools(const std::vector<std::string>& tools) {
  for (const std::string& tool : tools) {
    if (RunProcess("command -v " + tool).status != 0) return false;
  }
  return true;
}

using Form = test::ToolForm;

class LoaderInteropTest : public testing::Test {
 protected:
  void SetUp() override {
    if (!HaveTools({"pnmtopng", "pngtopnm", "pamdepth", "pgmtopbm", "pamtopam", "pamtopnm",
                    "pnmtoplainpnm", "pnmtojpeg", "jpegtopnm", "pnmquant", "pamfunc", "convert",
                    "cjpeg", "djpeg"})) {
      GTEST_SKIP() << "netpbm or ImageMagick is not installed";
    }
    const RgbImage scene = tools::MakeScene(23, 37, 2);  // odd sizes: padding and partial bytes
    GrayImage gray(23, 37);
    scene.ToGray(gray);
    ASSERT_TRUE(scene.Write(dir_.File("ours.ppm").c_str()));
    ASSERT_TRUE(gray.Write(dir_.File("ours.pgm").c_str()));
  }

  void Check(const Form& form) { test::CheckToolForm(dir_, form, 37, 23); }

  TempDir dir_;
};

constexpr const char* kToDepth255 = "pamdepth 255 f 2>/dev/null";

TEST_F(LoaderInteropTest, NetpbmFormsMatchNetpbm) {
  const Form forms[] = {
      {"raw PBM", "pgmtopbm -threshold ours.pgm > f", "cat f", ImageFormat::kPbm, 1, 1, false},
      {"plain PBM", "pgmtopbm -threshold ours.pgm | pnmtoplainpnm > f", "cat f", ImageFormat::kPbm,
       1, 1, false},
      {"plain PGM", "pnmtoplainpnm ours.pgm > f", "cat f", ImageFormat::kPgm, 8, 1, false},
      {"PGM of maximum 15", "pamdepth 15 ours.pgm > f", kToDepth255, ImageFormat::kPgm, 8, 1,
       false},
      {"plain PGM of maximum 1000", "pamdepth 1000 ours.pgm | pnmtoplainpnm > f", kToDepth255,
       ImageFormat::kPgm, 16, 1, false},
      {"16-bit PGM", "pamdepth 65535 ours.pgm | pamfunc -multiplier=0.9973 > f", kToDepth255,
       ImageFormat::kPgm, 16, 1, false},
      {"plain PPM", "pnmtoplainpnm ours.ppm > f", "cat f", ImageFormat::kPpm, 8, 3, false},
      {"PPM of maximum 100", "pamdepth 100 ours.ppm > f", kToDepth255, ImageFormat::kPpm, 8, 3,
       false},
      {"16-bit PPM", "pamdepth 65535 ours.ppm | pamfunc -multiplier=0.9973 > f", kToDepth255,
       ImageFormat::kPpm, 16, 3, false},
      {"16-bit PPM by ImageMagick", "convert ours.ppm -depth 16 ppm:f", kToDepth255,
       ImageFormat::kPpm, 16, 3, false},
      {"PAM BLACKANDWHITE", "pgmtopbm -threshold ours.pgm | pamtopam > f", "pamtopnm f",
       ImageFormat::kPam, 8, 1, false},
      {"PAM GRAYSCALE", "pamtopam < ours.pgm > f", "pamtopnm f", ImageFormat::kPam, 8, 1, false},
      {"PAM RGB of maximum 1000", "pamdepth 1000 ours.ppm | pamtopam > f",
       "pamtopnm f | pamdepth 255", ImageFormat::kPam, 16, 3, false},
      {"PAM GRAYSCALE_ALPHA",
       "convert ours.pgm -evaluate multiply 0.9973 -alpha set -channel A -fx i/w +channel -depth "
       "16 pam:f",
       "pamtopnm f | pamdepth 255", ImageFormat::kPam, 16, 2, true},
      {"PAM RGB_ALPHA", "convert ours.ppm -alpha set -channel A -fx i/w +channel -depth 8 pam:f",
       "pamtopnm f", ImageFormat::kPam, 8, 4, true},
  };
  for (const Form& form : forms) Check(form);
}

// Headers at the edges of the format, read by netpbm's own tools and by the
// loader: each is accepted by both, with the same pixels, or refused by both.
TEST_F(LoaderInteropTest, NetpbmHeadersReadAsNetpbmReadsThem) {
  const char* const headers[] = {
      "P5\n2 1\n255\nAB",
      "P52 1 255\nAB",            // the magic is two bytes: the width follows at once
      "P5\n2 1\n255#c\nAB",       // a comment ends the maximum value and its line end the header
      "P5 2 1 255#c\rAB",
      "P5\n#c\n2#d\n1 255\nAB",
      "P2 2 1 255 1 2\n",  // (netpbm wants a byte after the last plain sample; the loader not)
      "P1\n2 1 10\n",
      "P1 junk\n2 1\n1 0\n",      // text where the width is due
      "P5\n2 1 junk\n255\nAB",
      "P1666\n1 0 0 1\n",         // 666 wide, and too short for it
      "P5\n2 1\n25#c\n5\nAB",     // maximum 25, then a raster with a sample above it
      "P5\n-2 1\n255\nAB",
  };
  for (const char* header : headers) {
    SCOPED_TRACE(header);
    test::WriteFileBytes(dir_.File("h"), header);
    const auto netpbm = RunProcess("pnmtoplainpnm h", dir_.path());
    LoadedImage image;
    const Status status = LoadImage(dir_.File("h").c_str(), image);
    ASSERT_EQ(status.ok(), netpbm.status == 0) << status.reason << " / " << netpbm.err;
    if (status.ok()) {
      EXPECT_EQ(FromLoaded(image), FromPlainListing(netpbm.out));
    }
  }
  // The one departure: a carriage return and line feed after the maximum
  // value are one byte here, as in the members' readers, while netpbm takes
  // the line feed for the first sample (and the B left over for the start of
  // another image, which it then fails to read).
  test::WriteFileBytes(dir_.File("h"), "P5\r\n2 1\r\n255\r\nAB");
  const auto netpbm = RunProcess("pnmtoplainpnm h", dir_.path());
  EXPECT_EQ(FromPlainListing(netpbm.out).numbers, (std::vector<int>{2, 1, '\n', 'A'}));
  LoadedImage image;
  ASSERT_TRUE(LoadImage(dir_.File("h").c_str(), image).ok());
  EXPECT_EQ(FromLoaded(image).numbers, (std::vector<int>{2, 1, 'A', 'B'}));
}

TEST_F(LoaderInteropTest, PngFormsMatchPngtopnm) {
  constexpr const char* kPng = "pngtopnm f | pamdepth 255 2>/dev/null";
  const Form forms[] = {
      {"gray 1-bit", "pgmtopbm -threshold ours.pgm | pnmtopng > f", kPng, ImageFormat::kPng, 1, 1,
       false},
      {"gray 2-bit", "convert ours.pgm -define png:color-type=0 -define png:bit-depth=2 png:f",
       kPng, ImageFormat::kPng, 2, 1, false},
      {"gray 4-bit", "pamdepth 15 ours.pgm | pnmtopng > f", kPng, ImageFormat::kPng, 4, 1, false},
      {"gray 8-bit", "pnmtopng ours.pgm > f", kPng, ImageFormat::kPng, 8, 1, false},
      {"gray 16-bit", "pamdepth 65535 ours.pgm | pamfunc -multiplier=0.9973 | pnmtopng > f", kPng,
       ImageFormat::kPng, 16, 1, false},
      {"gray 16-bit interlaced",
       "pamdepth 65535 ours.pgm | pamfunc -multiplier=0.9973 | pnmtopng -interlace > f", kPng,
       ImageFormat::kPng, 16, 1, false},
      {"gray and alpha 8-bit",
       "convert ours.pgm -alpha set -channel A -fx i/w +channel -define png:color-type=4 "
       "-depth 8 png:f",
       kPng, ImageFormat::kPng, 8, 2, true},
      {"gray and alpha 16-bit",
       "convert ours.pgm -evaluate multiply 0.9973 -alpha set -channel A -fx i/w +channel "
       "-define png:color-type=4 -depth 16 png:f",
       kPng, ImageFormat::kPng, 16, 2, true},
      {"RGB 8-bit", "pnmtopng ours.ppm > f", kPng, ImageFormat::kPng, 8, 3, false},
      {"RGB 8-bit interlaced", "pnmtopng -interlace ours.ppm > f", kPng, ImageFormat::kPng, 8, 3,
       false},
      {"RGB 16-bit", "pamdepth 65535 ours.ppm | pamfunc -multiplier=0.9973 | pnmtopng > f", kPng,
       ImageFormat::kPng, 16, 3, false},
      {"RGB 16-bit interlaced",
       "pamdepth 65535 ours.ppm | pamfunc -multiplier=0.9973 | pnmtopng -interlace > f", kPng,
       ImageFormat::kPng, 16, 3, false},
      {"RGBA 8-bit",
       "convert ours.ppm -alpha set -channel A -fx i/w +channel -define png:color-type=6 "
       "-depth 8 png:f",
       kPng, ImageFormat::kPng, 8, 4, true},
      {"RGBA 16-bit",
       "convert ours.ppm -evaluate multiply 0.9973 -alpha set -channel A -fx i/w +channel "
       "-define png:color-type=6 -depth 16 png:f",
       kPng, ImageFormat::kPng, 16, 4, true},
      {"palette 1-bit", "pnmquant 2 ours.ppm 2>/dev/null | pnmtopng > f", kPng, ImageFormat::kPng,
       1, 3, false},
      {"palette 4-bit", "pnmquant 12 ours.ppm 2>/dev/null | pnmtopng > f", kPng, ImageFormat::kPng,
       4, 3, false},
      {"palette 8-bit", "pnmquant 200 ours.ppm 2>/dev/null | pnmtopng > f", kPng, ImageFormat::kPng,
       8, 3, false},
      {"palette with transparency",
       "pnmquant 12 ours.ppm 2>/dev/null > q.ppm && "
       "pnmtopng -transparent \"$(pnmtoplainpnm q.ppm | sed -n 4p | awk '{printf "
       "\"rgb:%02x/%02x/%02x\", $1, $2, $3}')\" q.ppm > f",
       kPng, ImageFormat::kPng, 4, 3, true},
  };
  for (const Form& form : forms) Check(form);
}

TEST_F(LoaderInteropTest, JpegMatchesLibjpegsOwnDecoding) {
  constexpr const char* kJpeg = "jpegtopnm f 2>/dev/null";
  const Form forms[] = {
      {"gray baseline", "pnmtojpeg ours.pgm > f", kJpeg, ImageFormat::kJpeg, 8, 1, false},
      {"colour baseline 4:2:0", "pnmtojpeg --quality=85 ours.ppm > f", kJpeg, ImageFormat::kJpeg, 8,
       3, false},
      {"colour 4:4:4", "convert ours.ppm -sampling-factor 1x1 -quality 95 jpg:f", kJpeg,
       ImageFormat::kJpeg, 8, 3, false},
      {"colour progressive", "convert ours.ppm -interlace Plane -quality 80 jpg:f", kJpeg,
       ImageFormat::kJpeg, 8, 3, false},
      {"gray progressive", "pnmtojpeg --progressive ours.pgm > f", kJpeg, ImageFormat::kJpeg, 8, 1,
       false},
  };
  for (const Form& form : forms) Check(form);
  if (HaveTools({"djpeg", "cjpeg"})) {
    // libjpeg-turbo's own tools, where installed: the same pixels.
    const Form turbo[] = {
        {"cjpeg colour", "cjpeg -quality 75 ours.ppm > f", "djpeg -pnm f", ImageFormat::kJpeg, 8, 3,
         false},
        {"cjpeg gray progressive", "cjpeg -progressive ours.pgm > f", "djpeg -pnm f",
         ImageFormat::kJpeg, 8, 1, false},
        {"cjpeg colour 4:2:2 optimised", "cjpeg -sample 2x1 -optimize ours.ppm > f", "djpeg -pnm f",
         ImageFormat::kJpeg, 8, 3, false},
    };
    for (const Form& form : turbo) Check(form);
  }
}

// Files cut short or claiming what they do not hold, made by the tools.
TEST_F(LoaderInteropTest, BrokenJpegFilesAreRejected) {
  const auto made = RunProcess(
      "pnmtojpeg ours.ppm > base.jpg && pnmtojpeg --progressive ours.ppm > prog.jpg", dir_.path());
  ASSERT_EQ(made.status, 0) << made.err;
  const std::string base = test::ReadFileBytes(dir_.File("base.jpg"));
  const std::string progressive = test::ReadFileBytes(dir_.File("prog.jpg"));
  auto load = [&](const std::string& bytes) {
    test::WriteFileBytes(dir_.File("x.jpg"), bytes);
    LoadedImage image;
    return LoadImage(dir_.File("x.jpg").c_str(), image);
  };
  EXPECT_EQ(load(base.substr(0, base.size() / 2)).reason, "JPEG data ends early");
  EXPECT_EQ(load(progressive.substr(0, progressive.size() - 40)).reason, "JPEG data ends early");

  // A progressive frame header claiming 30000 x 30000: its coefficients
  // would take 5.4 GB before any pixel comes out.
  std::string claim = progressive;
  const std::size_t sof = claim.find("\xFF\xC2");
  ASSERT_NE(sof, std::string::npos);
  claim[sof + 5] = claim[sof + 7] = static_cast<char>(30000 >> 8);
  claim[sof + 6] = claim[sof + 8] = static_cast<char>(30000 & 0xFF);
  EXPECT_EQ(load(claim).reason,
            "JPEG needs more decoder memory than the limit of 1073741824 bytes");
  // The same claim in a baseline file fails as soon as the data runs out.
  std::string baseClaim = base;
  const std::size_t sof0 = baseClaim.find("\xFF\xC0");
  ASSERT_NE(sof0, std::string::npos);
  baseClaim[sof0 + 5] = baseClaim[sof0 + 7] = static_cast<char>(30000 >> 8);
  baseClaim[sof0 + 6] = baseClaim[sof0 + 8] = static_cast<char>(30000 & 0xFF);
  EXPECT_EQ(load(baseClaim).code, Status::Code::kRejected);

  // Damage that djpeg reports as corrupt data (it exits 2) rejects the file,
  // stray bytes between markers and after the last pixel's data included.
  ASSERT_TRUE(tools::MakeScene(240, 320, 5).Write(dir_.File("scene.ppm").c_str()));
  ASSERT_EQ(RunProcess("pnmtojpeg scene.ppm > scene.jpg", dir_.path()).status, 0);
  const std::string scene = test::ReadFileBytes(dir_.File("scene.jpg"));
  const std::size_t scan = scene.find("\xFF\xDA");
  ASSERT_NE(scan, std::string::npos);
  std::string randomised = scene;
  std::uint32_t state = 7;
  for (std::size_t i = scan + 16; i + 2 < randomised.size(); ++i) {
    state = state * 1103515245u + 12345u;
    if ((state >> 16) % 5 == 0) randomised[i] = static_cast<char>(state >> 24);
  }
  const struct {
    const char* name;
    std::string bytes;
    const char* warning;  // as djpeg prints it
  } corrupt[] = {
      {"a fifth of the scan randomised", randomised, "Corrupt JPEG data"},
      {"stray bytes before the end marker",
       base.substr(0, base.size() - 2) + std::string(8, '\x5A') + base.substr(base.size() - 2),
       "extraneous bytes before marker 0xd9"},
      {"stray bytes between two markers", base.substr(0, 20) + "\x01\x02" + base.substr(20),
       "extraneous bytes before marker"},
      {"no end marker", base.substr(0, base.size() - 2), "Premature end of JPEG file"},
  };
  for (const auto& c : corrupt) {
    SCOPED_TRACE(c.name);
    test::WriteFileBytes(dir_.File("corrupt.jpg"), c.bytes);
    const auto djpeg = RunProcess("djpeg -pnm -outfile /dev/null corrupt.jpg", dir_.path());
    EXPECT_NE(djpeg.status, 0);
    EXPECT_NE(djpeg.err.find(c.warning), std::string::npos) << djpeg.err;
    LoadedImage image;
    const Status status = LoadImage(dir_.File("corrupt.jpg").c_str(), image);
    EXPECT_EQ(status.code, Status::Code::kRejected);
    EXPECT_TRUE(status.reason.rfind("JPEG is broken: Corrupt JPEG data", 0) == 0 ||
                status.reason == "JPEG data ends early")
        << status.reason;
  }
  // Bytes after the end marker are not the image's: the file reads.
  test::WriteFileBytes(dir_.File("trailing.jpg"), base + "trailing");
  LoadedImage trailing;
  EXPECT_TRUE(LoadImage(dir_.File("trailing.jpg").c_str(), trailing).ok());

  // 100 scans (the most cjpeg writes) of refinements that each pass over
  // every block: the work is bounded by the passes, not only by the scans.
  std::string script = "0: 0 0 0 10;\n";
  for (int al = 9; al >= 0; --al) {
    script += "0: 0 0 " + std::to_string(al + 1) + " " + std::to_string(al) + ";\n";
  }
  for (int k = 1; k <= 8; ++k) {
    const std::string band = std::to_string(k) + " " + std::to_string(k);
    script += "0: " + band + " 0 10;\n";
    for (int al = 9; al >= 0; --al) {
      script += "0: " + band + " " + std::to_string(al + 1) + " " + std::to_string(al) + ";\n";
    }
  }
  script += "0: 9 63 0 0;\n";
  test::WriteFileBytes(dir_.File("many.scans"), script);
  const auto manyMade = RunProcess(
      "cjpeg -scans many.scans ours.pgm > many.jpg && djpeg -pnm -outfile /dev/null many.jpg && "
      "cjpeg -progressive ours.ppm > default.jpg",
      dir_.path());
  ASSERT_EQ(manyMade.status, 0) << manyMade.err;
  LoadedImage many;
  EXPECT_EQ(LoadImage(dir_.File("many.jpg").c_str(), many).reason,
            "JPEG scans pass over the image's blocks too many times");
  EXPECT_TRUE(LoadImage(dir_.File("default.jpg").c_str(), many).ok());

  // CMYK is refused rather than guessed at, by the header reader too.
  ASSERT_EQ(RunProcess("convert ours.ppm -colorspace CMYK cmyk.jpg", dir_.path()).status, 0);
  LoadedImage image;
  EXPECT_EQ(LoadImage(dir_.File("cmyk.jpg").c_str(), image).reason, "CMYK JPEG files are not read");
  ImageInfo info;
  EXPECT_EQ(ReadImageInfo(dir_.File("cmyk.jpg").c_str(), info).reason,
            "CMYK JPEG files are not read");
}

// ffmpeg's frame streams, image after image from one pipe, against the same
// frames written to files of their own.
TEST(LoaderStreamInteropTest, ReadsFfmpegFrameStreams) {
  if (!HaveTools({"ffmpeg"})) GTEST_SKIP() << "ffmpeg is not installed";
  TempDir dir;
  const std::string source =
      "ffmpeg -hide_banner -loglevel error -f lavfi -i testsrc=size=67x45:rate=5 -frames:v 4";
  for (const char* codec : {"-c:v ppm", "-pix_fmt gray16be -c:v pgm"}) {
    SCOPED_TRACE(codec);
    const auto files = RunProcess(source + " " + codec + " -f image2 frame%d.pnm", dir.path());
    ASSERT_EQ(files.status, 0) << files.err;
    std::FILE* pipe = popen(
        ("cd '" + dir.path() + "' && " + source + " " + codec + " -f image2pipe -").c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    int count = 0;
    do {
      LoadedImage fromPipe, fromFile;
      const Status status = LoadImage(pipe, fromPipe);
      ASSERT_TRUE(status.ok()) << count << ": " << status.reason;
      ++count;
      const std::string file = dir.File("frame" + std::to_string(count) + ".pnm");
      ASSERT_TRUE(LoadImage(file.c_str(), fromFile).ok()) << file;
      EXPECT_EQ(FromLoaded(fromPipe), FromLoaded(fromFile)) << count;
    } while (MoreImagesFollow(pipe) && count < 10);
    pclose(pipe);
    EXPECT_EQ(count, 4);
  }
}

// An interlaced PNG built here, so that every colour type and depth can be
// had at any size: Adam7 passes of unfiltered rows in stored (uncompressed)
// deflate blocks. Samples come from a fixed sequence; palettes hold 2^depth
// entries.
std::string Be32(std::uint32_t v) { return {char(v >> 24), char(v >> 16), char(v >> 8), char(v)}; }

std::uint32_t Crc32(const std::string& bytes) {
  std::uint32_t crc = 0xFFFFFFFFu;
  for (unsigned char b : bytes) {
    crc ^= b;
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1)));
  }
  return crc ^ 0xFFFFFFFFu;
}

std::string Chunk(const std::string& type, const std::string& body) {
  return Be32(static_cast<std::uint32_t>(body.size())) + type + body + Be32(Crc32(type + body));
}

std::string StoredZlib(const std::string& data) {
  std::string out = "\x78\x01";
  std::size_t at = 0;
  do {
    const std::size_t n = std::min<std::size_t>(65535, data.size() - at);
    const bool last = at + n == data.size();
    out += static_cast<char>(last ? 1 : 0);
    out += {static_cast<char>(n & 0xFF), static_cast<char>(n >> 8),
            static_cast<char>(~n & 0xFF), static_cast<char>((~n >> 8) & 0xFF)};
    out += data.substr(at, n);
    at += n;
  } while (at < data.size());
  std::uint32_t a = 1, b = 0;
  for (unsigned char c : data) {
    a = (a + c) % 65521;
    b = (b + a) % 65521;
  }
  return out + Be32(b << 16 | a);
}

std::string InterlacedPng(int width, int height, int type, int depth) {
  const int channels = type == 0 || type == 3 ? 1 : type == 4 ? 2 : type == 2 ? 3 : 4;
  std::vector<unsigned> samples(static_cast<std::size_t>(width) * height * channels);
  std::uint32_t state = 12345u + width * 31u + height * 7u + type * 3u + depth;
  for (unsigned& v : samples) {
    state = state * 1103515245u + 12345u;
    v = (state >> 8) & ((1u << depth) - 1);
  }
  std::string raw;
  const int passes[7][4] = {{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4},
                            {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}};
  for (const auto& p : passes) {
    if (p[0] >= width || p[1] >= height) continue;  // an empty pass has no rows
    for (int y = p[1]; y < height; y += p[3]) {
      raw += '\0';  // filter: none
      unsigned bits = 0, count = 0;
      for (int x = p[0]; x < width; x += p[2]) {
        for (int c = 0; c < channels; ++c) {
          const unsigned v = samples[(static_cast<std::size_t>(y) * width + x) * channels + c];
          if (depth == 16) {
            raw += {static_cast<char>(v >> 8), static_cast<char>(v & 0xFF)};
          } else {
            bits = bits << depth | v;
            count += depth;
            if (count == 8) {
              raw += static_cast<char>(bits);
              bits = count = 0;
            }
          }
        }
      }
      if (count) raw += static_cast<char>(bits << (8 - count));
    }
  }
  std::string png = "\x89PNG\r\n\x1a\n";
  png += Chunk("IHDR", Be32(width) + Be32(height) + char(depth) + char(type) + '\0' + '\0' + '\1');
  if (type == 3) {
    std::string palette;
    for (int i = 0; i < (1 << depth); ++i) {
      palette += {static_cast<char>(i * 37), static_cast<char>(255 - i), static_cast<char>(i * 11)};
    }
    png += Chunk("PLTE", palette);
  }
  return png + Chunk("IDAT", StoredZlib(raw)) + Chunk("IEND", "");
}

// Interlaced images of every small size in every colour type and depth,
// one row or one column high among them (the passes that stay empty
// differ), against pngtopnm.
TEST(LoaderPngInteropTest, InterlacedPngOfEverySmallSizeMatchesPngtopnm) {
  if (!HaveTools({"pngtopnm", "pamdepth", "pnmtoplainpnm"})) GTEST_SKIP() << "netpbm is missing";
  const struct {
    int type;
    std::vector<int> depths;
  } types[] = {{0, {1, 2, 4, 8, 16}}, {2, {8, 16}}, {3, {1, 2, 4, 8}}, {4, {8, 16}}, {6, {8, 16}}};
  const int sizes[] = {1, 2, 3, 7, 9};
  TempDir dir;
  std::vector<std::string> names;
  for (const auto& t : types) {
    for (int depth : t.depths) {
      for (int width : sizes) {
        for (int height : sizes) {
          const std::string name = "t" + std::to_string(t.type) + "d" + std::to_string(depth) +
                                   "_" + std::to_string(width) + "x" + std::to_string(height);
          test::WriteFileBytes(dir.File(name + ".png"),
                               InterlacedPng(width, height, t.type, depth));
          names.push_back(name);
        }
      }
    }
  }
  // One shell for all the listings.
  const auto listed = RunProcess(
      "for f in *.png; do pngtopnm \"$f\" | pamdepth 255 2>/dev/null | pnmtoplainpnm > "
      "\"${f%.png}.txt\" || exit 1; done",
      dir.path());
  ASSERT_EQ(listed.status, 0) << listed.err;
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    LoadedImage image;
    const Status status = LoadImage(dir.File(name + ".png").c_str(), image);
    ASSERT_TRUE(status.ok()) << status.reason;
    EXPECT_EQ(FromLoaded(image), FromPlainListing(test::ReadFileBytes(dir.File(name + ".txt"))));
  }
}

// PNG written by grayedge reads in netpbm with the same pixels.
TEST_F(LoaderInteropTest, PngOutputReadsInNetpbm) {
  for (const char* name : {"ours.pgm", "ours.ppm"}) {
    SCOPED_TRACE(name);
    LoadedImage image;
    ASSERT_TRUE(LoadImage(dir_.File(name).c_str(), image).ok());
    std::FILE* out = std::fopen(dir_.File("out.png").c_str(), "wb");
    const Status written = image.colour ? WriteImage(out, image.rgb, FileFormat::kPng)
                                        : WriteImage(out, image.gray, FileFormat::kPng);
    std::fclose(out);
    ASSERT_TRUE(written.ok()) << written.reason;
    const auto listed = RunProcess("pngtopnm out.png | pnmtoplainpnm", dir_.path());
    ASSERT_EQ(listed.status, 0) << listed.err;
    EXPECT_EQ(FromPlainListing(listed.out), FromLoaded(image));
  }
}

}  // namespace
}  // namespace grayedge
