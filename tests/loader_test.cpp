// The loader on files built byte by byte: every Netpbm form, the depth rule,
// streams of several images, header-only reads, rejected files (from a
// measured file and from a pipe alike) and hostile PNG and JPEG data.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "grayedge/gray_image.h"
#include "grayedge/rgb_image.h"
#include "grayedge/image_loader.h"
#include "grayedge/image_writer.h"
#include "tests/support/files.h"
#include "tests/support/pixel_listing.h"
#include "tests/support/sanitizer.h"

namespace grayedge {
namespace {

using test::Samples;
using test::TempDir;
using test::WriteFileBytes;
using namespace std::string_literals;

// Loads `bytes` from a regular file and through a pipe; both must agree.
struct Loaded {
  Status status;
  LoadedImage image;
};

// The path goes through a shell, so it stands in single quotes and must hold none itself. The
// stream is the read end of a pipe: it has no size to measure and cannot seek, and it must be
// closed with pclose, which also waits for cat.
std::FILE* PipeOf(const std::string& path) { return popen(("cat '" + path + "'").c_str(), "r"); }

// The two loads are compared by success and by reason, and the caller gets the image read from the
// file. The checks are EXPECT ones because ASSERT needs a function that returns void.
Loaded LoadBytes(const std::string& bytes) {
  TempDir dir;
  const std::string path = dir.File("in");
  WriteFileBytes(path, bytes);
  Loaded fromFile;
  fromFile.status = LoadImage(path.c_str(), fromFile.image);
  Loaded fromPipe;
  std::FILE* pipe = PipeOf(path);
  fromPipe.status = LoadImage(pipe, fromPipe.image);
  pclose(pipe);
  EXPECT_EQ(fromFile.status.ok(), fromPipe.status.ok());
  EXPECT_EQ(fromFile.status.reason, fromPipe.status.reason);
  return fromFile;
}

// The depth rule, written out independently of the loader.
int To8Bits(std::uint64_t v, std::uint64_t m) { return static_cast<int>((v * 255 + m / 2) / m); }

// High byte first, as Netpbm stores samples of a maximum above 255: 300 becomes 01 2C. The braces
// build the string from exactly two characters, so a zero byte is kept rather than ending it.
std::string Be16(unsigned v) { return {static_cast<char>(v >> 8), static_cast<char>(v & 0xFF)}; }

// One accepted file and what it must load as. The samples are the 8-bit values after scaling, row
// by row, three to a pixel when colour is set and one otherwise; alpha never appears among them.
struct FormCase {
  const char* name;
  std::string bytes;
  bool colour;
  int width, height;
  std::vector<int> samples;
  ImageFormat format;
};

TEST(LoaderTest, ReadsEveryNetpbmForm) {
  // Two RGB pixels, used with two maximum values: at 255 the bytes stay as they are, at 100 they
  // become 26, 51, 77, 102, 128 and 153.
  const std::string rgb2x1 = "\x0A\x14\x1E\x28\x32\x3C";  // 10 20 30 40 50 60
  // Literals holding a zero byte need the s suffix, or the string would stop there. In PBM a set
  // bit is black, so it loads as 0, while in PAM BLACKANDWHITE 1 is white. Raw PBM rows fill whole
  // bytes: in the 9-column case FF gives eight black pixels, the top bit of 00 gives the ninth,
  // white, and seven bits are padding. 256 is the smallest maximum with two-byte samples; there
  // 128 scales to (128 * 255 + 128) / 256 = 128.
  const FormCase cases[] = {
      {"plain PBM",
       "P1\n3 2\n1 0 1\n0 1 0\n",
       false,
       3,
       2,
       {0, 255, 0, 255, 0, 255},
       ImageFormat::kPbm},
      {"plain PBM without separators",
       "P1 3 2 101010",
       false,
       3,
       2,
       {0, 255, 0, 255, 0, 255},
       ImageFormat::kPbm},
      // 0xA0: 1010 then padding; a second row 0x5F: 0101 then padding.
      {"raw PBM, padded rows",
       "P4\n4 2\n\xA0\x5F",
       false,
       4,
       2,
       {0, 255, 0, 255, 255, 0, 255, 0},
       ImageFormat::kPbm},
      {"raw PBM of 9 columns",
       "P4 9 1\n\xFF\x00"s,
       false,
       9,
       1,
       {0, 0, 0, 0, 0, 0, 0, 0, 255},
       ImageFormat::kPbm},
      {"plain PGM", "P2\n3 1\n255\n0 128 255\n", false, 3, 1, {0, 128, 255}, ImageFormat::kPgm},
      {"plain PGM, last sample with no white space after it",
       "P2\n3 1\n255\n1 2 3",
       false,
       3,
       1,
       {1, 2, 3},
       ImageFormat::kPgm},
      {"plain PGM with comments in the raster",
       "P2\n3 1\n255\n1 # one\n2#two\n 3",
       false,
       3,
       1,
       {1, 2, 3},
       ImageFormat::kPgm},
      {"plain PGM of maximum 1000",
       "P2\n3 1\n1000\n0 300 1000\n",
       false,
       3,
       1,
       {0, To8Bits(300, 1000), 255},
       ImageFormat::kPgm},
      {"raw PGM of maximum 15",
       "P5\n3 1\n15\n\x00\x07\x0F"s,
       false,
       3,
       1,
       {0, To8Bits(7, 15), 255},
       ImageFormat::kPgm},
      {"raw PGM, 16-bit",
       "P5\n2 1\n65535\n" + Be16(0x1234) + Be16(65535),
       false,
       2,
       1,
       {To8Bits(0x1234, 65535), 255},
       ImageFormat::kPgm},
      {"raw PGM of maximum 256",
       "P5\n2 1\n256\n" + Be16(128) + Be16(256),
       false,
       2,
       1,
       {To8Bits(128, 256), 255},
       ImageFormat::kPgm},
      {"plain PPM",
       "P3\n2 1\n255\n10 20 30 40 50 60",
       true,
       2,
       1,
       {10, 20, 30, 40, 50, 60},
       ImageFormat::kPpm},
      {"raw PPM",
       "P6\n2 1\n255\n" + rgb2x1,
       true,
       2,
       1,
       {10, 20, 30, 40, 50, 60},
       ImageFormat::kPpm},
      {"raw PPM of maximum 100",
       "P6\n2 1\n100\n" + rgb2x1,
       true,
       2,
       1,
       {To8Bits(10, 100), To8Bits(20, 100), To8Bits(30, 100), To8Bits(40, 100), To8Bits(50, 100),
        To8Bits(60, 100)},
       ImageFormat::kPpm},
      {"raw PPM, 16-bit",
       "P6 1 1 65535\n" + Be16(1) + Be16(0x8000) + Be16(0xFF7F),
       true,
       1,
       1,
       {To8Bits(1, 65535), To8Bits(0x8000, 65535), To8Bits(0xFF7F, 65535)},
       ImageFormat::kPpm},
      {"PAM GRAYSCALE",
       "P7\nWIDTH 2\nHEIGHT 1\nDEPTH 1\nMAXVAL 255\nTUPLTYPE GRAYSCALE\nENDHDR\nab",
       false,
       2,
       1,
       {'a', 'b'},
       ImageFormat::kPam},
      {"PAM BLACKANDWHITE (1 is white)",
       "P7\nWIDTH 2\nHEIGHT 1\nDEPTH 1\nMAXVAL 1\nTUPLTYPE BLACKANDWHITE\nENDHDR\n\x01\x00"s,
       false,
       2,
       1,
       {255, 0},
       ImageFormat::kPam},
      {"PAM GRAYSCALE_ALPHA drops alpha",
       "P7\n# made by hand\nWIDTH 2\nHEIGHT 1\nDEPTH 2\nMAXVAL 255\nTUPLTYPE GRAYSCALE_ALPHA\n"
       "ENDHDR\naXbY",
       false,
       2,
       1,
       {'a', 'b'},
       ImageFormat::kPam},
      {"PAM RGB_ALPHA, 16-bit",
       "P7\nWIDTH 1\nHEIGHT 1\nDEPTH 4\nMAXVAL 65535\nTUPLTYPE RGB_ALPHA\nENDHDR\n" + Be16(0) +
           Be16(65535) + Be16(300) + Be16(7),
       true,
       1,
       1,
       {0, 255, To8Bits(300, 65535)},
       ImageFormat::kPam},
      {"PAM RGB, CR LF line ends",
       "P7\r\nWIDTH 1\r\nHEIGHT 1\r\nDEPTH 3\r\nMAXVAL 255\r\nENDHDR\r\nxyz",
       true,
       1,
       1,
       {'x', 'y', 'z'},
       ImageFormat::kPam},
      {"PAM without a tuple type, depth 1: gray",
       "P7\nWIDTH 2\nHEIGHT 1\nDEPTH 1\nMAXVAL 255\nENDHDR\nxy",
       false,
       2,
       1,
       {'x', 'y'},
       ImageFormat::kPam},
      {"PAM without a tuple type, depth 2: gray and alpha",
       "P7\nWIDTH 2\nHEIGHT 1\nDEPTH 2\nMAXVAL 255\nENDHDR\nxAyB",
       false,
       2,
       1,
       {'x', 'y'},
       ImageFormat::kPam},
      {"PAM without a tuple type, depth 3: RGB",
       "P7\nWIDTH 1\nHEIGHT 1\nDEPTH 3\nMAXVAL 255\nENDHDR\nxyz",
       true,
       1,
       1,
       {'x', 'y', 'z'},
       ImageFormat::kPam},
      {"PAM without a tuple type, depth 4: RGB and alpha, 16-bit",
       "P7\nWIDTH 1\nHEIGHT 1\nDEPTH 4\nMAXVAL 65535\nENDHDR\n" + Be16(65535) + Be16(0) +
           Be16(300) + Be16(1),
       true,
       1,
       1,
       {255, 0, To8Bits(300, 65535)},
       ImageFormat::kPam},
  };
  for (const FormCase& c : cases) {
    SCOPED_TRACE(c.name);
    const Loaded loaded = LoadBytes(c.bytes);
    // Stops the test at the first file that fails to load, since the rasters read below would not
    // be there.
    ASSERT_TRUE(loaded.status.ok()) << loaded.status.reason;
    const LoadedImage& image = loaded.image;
    EXPECT_EQ(image.colour, c.colour);
    EXPECT_EQ(image.info.format, c.format);
    const GrayImage& gray = image.gray;
    const RgbImage& rgb = image.rgb;
    EXPECT_EQ(c.colour ? rgb.width : gray.width, c.width);
    EXPECT_EQ(c.colour ? rgb.height : gray.height, c.height);
    // The loaded raster has a maximum of 255 whatever the file's own was, because the samples have
    // been scaled.
    EXPECT_EQ(c.colour ? rgb.maxVal : gray.maxVal, 255);
    EXPECT_EQ(c.colour ? gray.data : rgb.data, nullptr);  // the other raster stays empty
    EXPECT_EQ(Samples(image), c.samples);
  }
}

// The rule for every sample of a range of maximum values, and its agreement
// with ImageMagick's 16-to-8-bit scaling at 65535.
TEST(LoaderTest, DepthRuleHoldsForEverySample) {
  // 255 and 256 lie on either side of the step from one-byte to two-byte samples, and 65535 is the
  // largest maximum the loader takes. Small maxima show the rounding: with 2, the sample 1 becomes
  // (255 + 1) / 2 = 128; with 3, the samples give 0, 85, 170 and 255.
  for (int m : {1, 2, 3, 7, 15, 100, 254, 255, 256, 1000, 4095, 65534, 65535}) {
    SCOPED_TRACE(m);
    std::string raster;
    // The image is a single row holding each value from 0 to m once, so column v holds sample v.
    const int count = m + 1;
    for (int v = 0; v <= m; ++v) raster += m > 255 ? Be16(v) : std::string(1, char(v));
    const Loaded loaded =
        LoadBytes("P5\n" + std::to_string(count) + " 1\n" + std::to_string(m) + "\n" + raster);
    ASSERT_TRUE(loaded.status.ok()) << loaded.status.reason;
    const unsigned char* row = loaded.image.gray.data[0];
    // ASSERT ends the test at the first wrong sample; EXPECT could report up to 65536 of them.
    for (int v = 0; v <= m; ++v) ASSERT_EQ(row[v], To8Bits(v, m)) << v;
  }
  // Loads nothing: this compares the test's own rule with the other formula, so that the loads
  // above are tied to it as well.
  for (unsigned v = 0; v <= 65535; ++v) {
    // Divides by 257 with rounding, using shifts only. At the first step, 128 gives (256 - 1) >> 8
    // = 0 and 129 gives (257 - 1) >> 8 = 1, just as To8Bits does.
    const unsigned imageMagick = ((v + 128) - ((v + 128) >> 8)) >> 8;
    ASSERT_EQ(static_cast<unsigned>(To8Bits(v, 65535)), imageMagick) << v;
  }
}

// The misreads found with files from other tools, now read as netpbm reads them.
TEST(LoaderTest, ReadsWhatOtherToolsReadFromTheSameBytes) {
  // Exactly one white-space byte ends the header, here the space after 255. The raster therefore
  // starts at 'A' and its second sample is the newline, 10; the bytes after 'B' are not part of
  // the image and do not make the load fail.
  Loaded letter = LoadBytes("P5\n3 1\n255 A\nBCDE");
  ASSERT_TRUE(letter.status.ok());
  EXPECT_EQ(Samples(letter.image), (std::vector<int>{65, 10, 66}));

  // Every row runs from 0 to 255, so a raster read one byte late would begin each row with 1 and
  // end it with 0. Checking both ends of the last row catches such a shift.
  std::string ramp = "P5\n256 64\n255 ";
  for (int i = 0; i < 256 * 64; ++i) ramp.push_back(static_cast<char>(i & 0xFF));
  Loaded shifted = LoadBytes(ramp);
  ASSERT_TRUE(shifted.status.ok());
  EXPECT_EQ(shifted.image.gray.data[63][0], 0);
  EXPECT_EQ(shifted.image.gray.data[63][255], 255);

  // A tab serves as the single separator just as a newline or a space does.
  Loaded tab = LoadBytes("P6 1 2 255\t" + std::string("abcdef"));
  ASSERT_TRUE(tab.status.ok()) << tab.status.reason;
  EXPECT_EQ(Samples(tab.image), (std::vector<int>{'a', 'b', 'c', 'd', 'e', 'f'}));

  // Headers as netpbm reads them: the magic is two bytes, and a comment
  // right after the maximum value ends with the one white-space byte.
  for (const std::string& bytes :
       {"P52 1 255\nAB"s, "P5\n2 1\n255#c\nAB"s, "P5 2 1 255#c\rAB"s, "P5\n#c\n2#d\n1 255\nAB"s}) {
    // Each spelling describes a graymap 2 wide and 1 high. In the first, the 2 right behind "P5"
    // is the width; in the last, comments interrupt the header before and directly after the
    // width.
    Loaded loaded = LoadBytes(bytes);
    ASSERT_TRUE(loaded.status.ok()) << bytes << ": " << loaded.status.reason;
    EXPECT_EQ(Samples(loaded.image), (std::vector<int>{'A', 'B'})) << bytes;
  }

  // With a maximum of 15, the sample 8 becomes (8 * 255 + 7) / 15 = 136, and 15 becomes full
  // white.
  Loaded dim = LoadBytes("P6\n1 1\n15\n\x0F\x08\x00"s);
  ASSERT_TRUE(dim.status.ok());
  EXPECT_EQ(Samples(dim.image), (std::vector<int>{255, To8Bits(8, 15), 0}));
  EXPECT_EQ(dim.image.rgb.maxVal, 255);
  // The info keeps the maximum found in the header, while the raster carries the scaled one.
  EXPECT_EQ(dim.image.info.maxVal, 15);
}

// One refused file. The reason is compared as a whole string, so rewording a message in the loader
// means changing it here too.
struct RejectCase {
  const char* name;
  std::string bytes;
  const char* reason;
};

TEST(LoaderTest, RejectsBrokenFilesWithAReasonAndLeavesTheImageAsItWas) {
  // Several cases sit right at an edge. In "P1666" the width is 666 and the height 1, which leaves
  // 3 samples of 666. A raw PBM row of 9 columns takes 2 bytes, so two rows need 4 and get 3.
  // 30000 x 30000 is 900000000 pixels, under the limit of 1073741824, so that file fails for its
  // missing data and not for its size. A plain number too large for 16 bits is reported as 65536,
  // whatever its digits.
  const RejectCase cases[] = {
      {"empty", "", "the file is empty"},
      {"unknown content", "GIF89a", "not a PNG, JPEG, TIFF, WebP or Netpbm file"},
      {"unknown magic", "P9\n1 1\n255\n", "not a Netpbm file (unknown magic number)"},
      {"header ends early", "P5\n3 2\n", "PGM header ends early"},
      {"no white space after the maximum", "P5 1 1 255x", "PGM header is malformed"},
      // Text after the magic or the size, which the members' line layout
      // skips, is refused as netpbm refuses it; digits right after the
      // magic are the width, as netpbm takes them.
      {"junk after the magic", "P1 junk\n2 2\n1 0 0 1\n",
       "PBM header has no number where one is due"},
      {"junk after the size", "P5\n2 1 junk\n255\nAB", "PGM header has no number where one is due"},
      {"digits after the magic are the width", "P1666\n1 0 0 1\n",
       "PBM raster ends before all its samples"},
      {"negative size", "P6\n-1 2\n255\n", "PPM size is negative"},
      {"maximum 0", "P2\n1 1\n0\n0", "PGM maximum value 0 is outside 1..65535"},
      {"maximum 65536", "P5\n1 1\n65536\n\x00\x00\x00"s,
       "PGM maximum value 65536 is outside 1..65535"},
      {"raw raster short", "P5\n3 2\n255\nabcde", "PGM raster ends before all its samples"},
      {"16-bit raster short", "P6\n1 1\n65535\nabcde", "PPM raster ends before all its samples"},
      {"PBM raster short", "P4\n9 2\n\xFF\xFF\xFF", "PBM raster ends before all its samples"},
      {"plain raster short", "P3\n1 1\n255\n1 2", "PPM raster ends before all its samples"},
      {"plain PBM raster short", "P1\n2 2\n1 0 1", "PBM raster ends before all its samples"},
      {"raw sample above the maximum", "P5\n2 1\n100\n\x64\x65",
       "PGM sample 101 is above the maximum value 100"},
      {"16-bit sample above the maximum", "P5\n1 1\n1000\n" + Be16(1001),
       "PGM sample 1001 is above the maximum value 1000"},
      {"plain sample above the maximum", "P2\n2 1\n15\n15 16",
       "PGM sample 16 is above the maximum value 15"},
      {"plain sample beyond 16 bits", "P2\n1 1\n65535\n99999999999",
       "PGM sample 65536 is above the maximum value 65535"},
      {"plain PBM digit other than 0 or 1", "P1\n2 1\n1 2", "PBM sample is not a number"},
      {"plain sample with a sign", "P2\n2 1\n255\n1 -1", "PGM sample is not a number"},
      {"huge claim, few bytes", "P6\n30000 30000\n255\nabc",
       "PPM raster ends before all its samples"},
      {"over the pixel limit", "P5\n100000 100000\n255\n",
       "image of 100000 x 100000 pixels is over the limit of 1073741824 pixels"},
      {"countless empty rows", "P5\n0 2000000000\n255\n",
       "image of 0 x 2000000000 pixels has no pixels but too many rows or columns"},
      {"PAM unknown tuple type",
       "P7\nWIDTH 1\nHEIGHT 1\nDEPTH 3\nMAXVAL 255\nTUPLTYPE HSV\nENDHDR\nabc",
       "PAM tuple type HSV is not read"},
      {"PAM depth not the type's",
       "P7\nWIDTH 1\nHEIGHT 1\nDEPTH 3\nMAXVAL 255\nTUPLTYPE GRAYSCALE\nENDHDR\nabc",
       "PAM depth 3 does not fit tuple type GRAYSCALE"},
      {"PAM joined tuple types",
       "P7\nWIDTH 1\nHEIGHT 1\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB\nTUPLTYPE _ALPHA\nENDHDR\nxyzw",
       "PAM tuple type RGB _ALPHA is not read"},
      {"PAM depth 5 without a type", "P7\nWIDTH 1\nHEIGHT 1\nDEPTH 5\nMAXVAL 255\nENDHDR\nabcde",
       "PAM depth 5 does not fit tuple type (none)"},
      {"PAM without MAXVAL", "P7\nWIDTH 1\nHEIGHT 1\nDEPTH 1\nENDHDR\na",
       "PAM header has no MAXVAL"},
      {"PAM field twice", "P7\nWIDTH 1\nWIDTH 1\nHEIGHT 1\nDEPTH 1\nMAXVAL 255\nENDHDR\na",
       "PAM header has WIDTH twice"},
      {"PAM unknown line", "P7\nWIDTH 1\nHEIGHT 1\nDEPTH 1\nMAXVAL 255\nCOLOUR red\nENDHDR\na",
       "PAM header has an unknown line COLOUR"},
      {"PAM header ends early", "P7\nWIDTH 1\nHEIGHT 1\n", "PAM header ends early"},
      {"PAM number not a number", "P7\nWIDTH one\n", "PAM WIDTH is not a number within int"},
      {"PAM BLACKANDWHITE of maximum 255",
       "P7\nWIDTH 1\nHEIGHT 1\nDEPTH 1\nMAXVAL 255\nTUPLTYPE BLACKANDWHITE\nENDHDR\na",
       "PAM BLACKANDWHITE maximum value must be 1"},
      {"PAM sample above the maximum",
       "P7\nWIDTH 1\nHEIGHT 1\nDEPTH 1\nMAXVAL 1\nTUPLTYPE BLACKANDWHITE\nENDHDR\n\x02",
       "PAM sample 2 is above the maximum value 1"},
  };
  for (const RejectCase& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const std::string path = dir.File("in");
    WriteFileBytes(path, c.bytes);
    LoadedImage image;
    // Gives the image known content first, so that a failed load that clears, resizes or partly
    // fills it is noticed.
    image.gray = GrayImage(2, 2, 7);
    // Kept only for comparison: an equal pointer afterwards shows that the raster was not
    // replaced, even by one with the same values.
    unsigned char** rows = image.gray.data;
    const Status status = LoadImage(path.c_str(), image);
    // Bad content is kRejected, which callers can tell from kSystem, the code for a file that
    // cannot be opened.
    EXPECT_EQ(status.code, Status::Code::kRejected);
    EXPECT_EQ(status.reason, c.reason);
    EXPECT_EQ(image.gray.data, rows);
    EXPECT_EQ(image.gray.data[1][1], 7);
    // The second load goes into the same image. A pipe has no length to check a claim against, yet
    // the reason must be word for word the same.
    std::FILE* pipe = PipeOf(path);
    const Status piped = LoadImage(pipe, image);
    pclose(pipe);
    EXPECT_EQ(piped.reason, c.reason) << "through a pipe";
  }
}

// Here the reason is the operating system's own text for the error, with no path or prefix added
// to it.
TEST(LoaderTest, MissingFileIsASystemError) {
  LoadedImage image;
  const Status status = LoadImage("/nonexistent/grayedge.png", image);
  EXPECT_EQ(status.code, Status::Code::kSystem);
  EXPECT_EQ(status.reason, "No such file or directory");
}

// A stream of images, as `ffmpeg -f image2pipe -c:v ppm -` writes one: each
// is read to its last byte, so the next starts where it ends, whatever
// bytes its raster begins with.
TEST(LoaderTest, ReadsAStreamOfImagesOneAfterAnother) {
  // In the first frame seven bytes follow the header: six are the raster and the last newline lies
  // between two images. Reading "1 2 3" must leave the 'P' that follows the 3 in the stream for
  // the next load. The newlines after the last frame must not count as a seventh image.
  const std::string frames[] = {
      "P6\n2 1\n255\n\n\n\nP6\n\n",  // a raster that looks like white space and a header
      "P5\n1 1\n65535\n" + Be16(65535),
      "P2\n3 1\n255\n1 2 3",  // ends with no white space: the next magic follows at once
      "P4\n3 1\n\xA0",
      "P7\nWIDTH 1\nHEIGHT 1\nDEPTH 1\nMAXVAL 255\nENDHDR\nz",
      "P3 1 1 255 9 8 7\n\n",
  };
  // Runs parallel to frames: entry i holds the samples of frame i. Adding a frame means adding an
  // entry here and raising both sixes below.
  const std::vector<int> expected[] = {
      {10, 10, 10, 'P', '6', 10}, {255}, {1, 2, 3}, {0, 255, 0}, {'z'}, {9, 8, 7}};
  std::string stream;
  for (const std::string& frame : frames) stream += frame;
  TempDir dir;
  WriteFileBytes(dir.File("frames"), stream);
  for (bool piped : {false, true}) {
    SCOPED_TRACE(piped ? "pipe" : "file");
    // The same bytes come once from a stream that can seek and once from one that cannot, so the
    // loader may not rely on moving back to find the next image.
    std::FILE* in =
        piped ? PipeOf(dir.File("frames")) : std::fopen(dir.File("frames").c_str(), "rb");
    int count = 0;
    // The first image is loaded without asking whether one is there; MoreImagesFollow is asked
    // only after a load has succeeded. Each round starts from a fresh image, so no samples carry
    // over.
    do {
      LoadedImage image;
      const Status status = LoadImage(in, image);
      ASSERT_TRUE(status.ok()) << count << ": " << status.reason;
      // Guards the index into expected, should MoreImagesFollow keep answering yes after the last
      // image.
      ASSERT_LT(count, 6);
      EXPECT_EQ(Samples(image), expected[count]) << count;
      ++count;
    } while (MoreImagesFollow(in));
    EXPECT_EQ(count, 6);
    // A stream from popen must be closed by pclose, one from fopen by fclose.
    piped ? pclose(in) : std::fclose(in);
  }
}

TEST(LoaderTest, InfoReadsTheHeaderOnly) {
  TempDir dir;
  // A header claiming 3 GB over no raster at all: only the header is read.
  WriteFileBytes(dir.File("big.ppm"), "P6\n# a comment\n40000 25000\n65535\n");
  // The same info is filled by the calls below one after another, so a value left over from an
  // earlier header would show in the checks.
  ImageInfo info;
  ASSERT_TRUE(ReadImageInfo(dir.File("big.ppm").c_str(), info).ok());
  EXPECT_EQ(info.format, ImageFormat::kPpm);
  EXPECT_EQ(info.width, 40000);
  EXPECT_EQ(info.height, 25000);
  EXPECT_EQ(info.maxVal, 65535);
  // The depth follows from the maximum value: 65535 needs 16 bits.
  EXPECT_EQ(info.bitDepth, 16);
  EXPECT_EQ(info.channels, 3);
  EXPECT_FALSE(info.plain);

  WriteFileBytes(
      dir.File("pam"),
      "P7\nWIDTH 5\nHEIGHT 4\nDEPTH 2\nMAXVAL 1\nTUPLTYPE BLACKANDWHITE_ALPHA\nENDHDR\n");
  ASSERT_TRUE(ReadImageInfo(dir.File("pam").c_str(), info).ok());
  EXPECT_EQ(info.format, ImageFormat::kPam);
  // Alpha counts as a channel here, although loading drops it from the raster.
  EXPECT_EQ(info.channels, 2);
  EXPECT_TRUE(info.alpha);

  // A PBM header carries no maximum value; the info reports 1 for it, with a depth of 1 bit.
  WriteFileBytes(dir.File("pbm"), "P1 7 3\n");
  ASSERT_TRUE(ReadImageInfo(dir.File("pbm").c_str(), info).ok());
  EXPECT_EQ(info.format, ImageFormat::kPbm);
  EXPECT_EQ(info.bitDepth, 1);
  EXPECT_EQ(info.maxVal, 1);
  EXPECT_TRUE(info.plain);

  // From a stream, the raster is left unread.
  WriteFileBytes(dir.File("small.pgm"), "P5 2 1 255\nab");
  std::FILE* stream = std::fopen(dir.File("small.pgm").c_str(), "rb");
  ASSERT_TRUE(ReadImageInfo(stream, info).ok());
  // The header read takes the one separator after 255 and nothing more, so the caller's next byte
  // is the first sample.
  EXPECT_EQ(std::getc(stream), 'a');
  std::fclose(stream);

  EXPECT_EQ(ReadImageInfo(dir.File("missing").c_str(), info).code, Status::Code::kSystem);
  WriteFileBytes(dir.File("bad"), "P5 2 -1 255\n");
  EXPECT_EQ(ReadImageInfo(dir.File("bad").c_str(), info).reason, "PGM size is negative");
}

// A frame of several MiB, far beyond any stream buffer, from a pipe and from
// the same file: the loader and the members' readers must each give the
// same pixels both ways.
TEST(LoaderTest, LargeFrameReadsTheSameThroughAPipe) {
  // A row is 4593 bytes, an odd number, so rows do not line up with buffers whose sizes are powers
  // of two, and reads have to split inside rows.
  constexpr int kWidth = 1531, kHeight = 1009;  // 4.6 MB of pixels, odd sizes
  // The constructor takes the height first, then the width.
  RgbImage frame(kHeight, kWidth);
  for (int y = 0; y < kHeight; ++y) {
    // x counts samples, not pixels. The sum wraps modulo 256, and the x >> 4 term breaks the plain
    // repetition along a row, so that bytes lost or moved change the content.
    for (int x = 0; x < 3 * kWidth; ++x)
      frame.data[y][x] = static_cast<unsigned char>(x * 7 + y * 13 + (x >> 4));
  }
  TempDir dir;
  const std::string path = dir.File("frame.ppm");
  ASSERT_TRUE(frame.Write(path.c_str()));

  // The sizes are checked first, because memcmp would otherwise read past shorter rows. The
  // comparison goes row by row through the row pointers and does not assume that the rows lie next
  // to each other in memory.
  auto same = [&](const RgbImage& image) {
    if (image.height != kHeight || image.width != kWidth) return false;
    for (int y = 0; y < kHeight; ++y) {
      if (std::memcmp(image.data[y], frame.data[y], 3 * kWidth) != 0) return false;
    }
    return true;
  };
  LoadedImage fromFile, fromPipe;
  ASSERT_TRUE(LoadImage(path.c_str(), fromFile).ok());
  std::FILE* pipe = PipeOf(path);
  ASSERT_TRUE(LoadImage(pipe, fromPipe).ok());
  // The load must have taken the whole raster: a byte left over in the pipe could pass for another
  // image.
  EXPECT_FALSE(MoreImagesFollow(pipe));
  pclose(pipe);
  EXPECT_TRUE(same(fromFile.rgb));
  EXPECT_TRUE(same(fromPipe.rgb));

  // The class's own reader takes a separate path from LoadImage, so it gets a fresh pipe; the
  // first one has been drained.
  RgbImage memberFromPipe;
  pipe = PipeOf(path);
  ASSERT_TRUE(memberFromPipe.ReadFrom(pipe));
  pclose(pipe);
  EXPECT_TRUE(same(memberFromPipe));
}

// PNG headers claiming what the data cannot hold, broken checksums and
// streams cut short, built from the writer's own output.
class HostileTest : public testing::Test {
 protected:
  // Writes a valid gray PNG, 80 wide and 64 high, and keeps its bytes in png_. A failed ASSERT
  // here keeps the test body from running.
  void SetUp() override {
    GrayImage image(64, 80);
    for (int y = 0; y < 64; ++y) {
      for (int x = 0; x < 80; ++x) image.data[y][x] = static_cast<unsigned char>(x * y + (x ^ y));
    }
    std::FILE* out = std::fopen(dir_.File("good.png").c_str(), "wb");
    ASSERT_TRUE(WriteImage(out, image, FileFormat::kPng).ok());
    std::fclose(out);
    png_ = test::ReadFileBytes(dir_.File("good.png"));
    // The tests change the byte at offset 29 and cut 13 bytes off the end; this keeps those
    // positions inside the string.
    ASSERT_GT(png_.size(), 60u);
  }

  // Still loads from both a file and a pipe, so each call also checks that the two give the same
  // reason.
  Status Load(const std::string& bytes) {
    const Loaded loaded = LoadBytes(bytes);
    return loaded.status;
  }

  // The CRC-32 that PNG puts after each chunk, worked out one bit at a time. It covers the chunk's
  // type and data but not its length, so callers pass exactly those bytes. The value starts as all
  // ones and is inverted at the end.
  static std::uint32_t Crc(const std::string& bytes) {
    std::uint32_t crc = 0xFFFFFFFFu;
    for (unsigned char b : bytes) {
      crc ^= b;
      // 0u - (crc & 1) is all ones when the low bit is set and zero otherwise, so the polynomial
      // is applied only for a set bit, without a branch.
      for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1)));
    }
    return crc ^ 0xFFFFFFFFu;
  }
  // High byte first, the order PNG uses for lengths, sizes and checksums: 13 becomes 00 00 00 0D.
  static std::string Be32(std::uint32_t v) {
    return {char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
  }
  // The signature and an IHDR chunk with a correct CRC.
  static std::string PngHeader(std::uint32_t width, std::uint32_t height, int depth, int type) {
    // The type is followed by 13 bytes of data: width, height, depth, colour type and three zero
    // bytes for compression, filter and interlace. Those zeros come from a counted string, since a
    // literal would end at the first one.
    const std::string body =
        "IHDR" + Be32(width) + Be32(height) + char(depth) + char(type) + std::string(3, '\0');
    // The length counts the data only, not the four letters of the type. The result is 33 bytes: 8
    // of signature, 4 of length, 17 of body and 4 of CRC. As the CRC is right, a load must fail
    // for the claimed size and not for damage.
    return "\x89PNG\r\n\x1a\n" + Be32(13) + body + Be32(Crc(body));
  }

  TempDir dir_;
  // The undamaged file. Tests change copies of it.
  std::string png_;
};

TEST_F(HostileTest, PngClaimsAndDamageAreRejected) {
  EXPECT_EQ(Load(PngHeader(100000, 100000, 8, 2)).reason,
            "image of 100000 x 100000 pixels is over the limit of 1073741824 pixels");
  // One row of 2^25 pixels is well below the limit on the whole image, so only the separate limit
  // on row length, 2^24, can refuse it.
  EXPECT_EQ(Load(PngHeader(1u << 25, 1, 8, 0)).reason,
            "PNG rows of 33554432 pixels are over the limit of 16777216");
  // The header alone reads: only loading is refused.
  const std::string idat = Be32(0) + "IDAT" + Be32(Crc("IDAT"));
  TempDir dir;
  WriteFileBytes(dir.File("claim.png"), PngHeader(100000, 100000, 8, 2) + idat);
  ImageInfo info;
  const Status infoStatus = ReadImageInfo(dir.File("claim.png").c_str(), info);
  ASSERT_TRUE(infoStatus.ok()) << infoStatus.reason;
  EXPECT_EQ(info.width, 100000);
  EXPECT_EQ(info.channels, 3);
  EXPECT_EQ(info.bitDepth, 8);
  // Within the limits but with no image data: fails as the data runs out.
  EXPECT_EQ(Load(PngHeader(30000, 30000, 16, 6)).reason, "PNG data ends early");

  // The cuts fall after the signature, inside the IHDR chunk, halfway through the file, and 13
  // bytes before the end, which removes the 12-byte IEND chunk and one byte more.
  for (std::size_t cut : {std::size_t(8), std::size_t(20), png_.size() / 2, png_.size() - 13}) {
    EXPECT_EQ(Load(png_.substr(0, cut)).reason, "PNG data ends early") << cut;
  }
  std::string badCrc = png_;
  badCrc[29] ^= 0x01;  // the IHDR CRC's last byte
  EXPECT_EQ(Load(badCrc).code, Status::Code::kRejected);
  // Only the opening words are fixed here; the detail that follows them may vary.
  EXPECT_NE(Load(badCrc).reason.find("PNG is broken"), std::string::npos) << Load(badCrc).reason;
  std::string badData = png_;
  badData[png_.size() / 2] ^= 0x55;  // inside the compressed data
  EXPECT_NE(Load(badData).reason.find("PNG is broken"), std::string::npos) << Load(badData).reason;
  // Seven of the eight signature bytes: this counts as a PNG cut short, not as unknown content. In
  // the next check the bytes are there in full but one is wrong, which gives a different reason.
  EXPECT_EQ(Load("\x89PNG\r\n\x1a").reason, "PNG data ends early");
  EXPECT_EQ(Load("\x89PNX\r\n\x1a\n" + std::string(64, 'a')).reason,
            "not a PNG file (bad signature)");
}

#ifndef GRAYEDGE_UNDER_ASAN
// In a child process: loads `path` with the address space capped at 512 MiB;
// 0 when the load fails for `reason`.
int LoadUnderCap(const std::string& path, bool piped, const char* reason) {
  // Sets both the soft and the hard limit. An ordinary process cannot raise its hard limit again,
  // so this must run in a child, or the cap would stay for every later test.
  const rlimit cap = {std::size_t(512) << 20, std::size_t(512) << 20};
  setrlimit(RLIMIT_AS, &cap);
  std::FILE* in = piped ? PipeOf(path) : std::fopen(path.c_str(), "rb");
  LoadedImage image;
  // Neither the image nor the stream needs tidying up, as the process ends right after the return.
  const Status status = LoadImage(in, image);
  std::fprintf(stderr, "%s\n", status.reason.c_str());
  // Running out of memory would give another reason or end the child abnormally, so either one
  // fails the test just as a wrong message does.
  return status.reason == reason ? 0 : 1;
}
#endif

// Headers claiming gigabytes over a little data, loaded with the address
// space capped far below the claim: only what the data holds may be
// allocated, so each is rejected for running out of data, not of memory.
TEST_F(HostileTest, ClaimsCostOnlyTheDataThatCame) {
#ifdef GRAYEDGE_UNDER_ASAN
  GTEST_SKIP() << "AddressSanitizer reserves more address space than the cap";
#else
  // Each byte is 0x5A, a valid sample at the maximum values used below, so the loader can find
  // nothing wrong before the data runs out.
  const std::string megabyte(1 << 20, '\x5A');
  // A complete chunk with a length of 0: its CRC covers the type alone.
  const std::string idat = Be32(0) + "IDAT" + Be32(Crc("IDAT"));
  // Every claim stays under the pixel limit, so the size check lets it through, and every raster
  // would take more than the 512 MiB cap: the first needs 2.7 GB, the single wide row 1 GB. A
  // loader that allocated by the header would hit the cap.
  const struct {
    const char* name;
    std::string bytes;
    const char* reason;
  } cases[] = {
      {"pixmap", "P6\n30000 30000\n255\n" + megabyte, "PPM raster ends before all its samples"},
      {"16-bit pixmap", "P6\n20000 20000\n65535\n" + megabyte,
       "PPM raster ends before all its samples"},
      {"plain graymap",
       "P2\n30000 30000\n255\n" +
           [] {
             std::string samples;
             // 2^19 samples of two characters each make 1 MiB of text.
             for (int i = 0; i < (1 << 19); ++i) samples += "1 ";
             return samples;
           }(),
       "PGM raster ends before all its samples"},
      {"one wide row", "P5\n1000000000 1\n255\n" + megabyte,
       "PGM raster ends before all its samples"},
      {"PNG", PngHeader(30000, 30000, 16, 6) + idat, "PNG data ends early"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WriteFileBytes(dir_.File("claim"), c.bytes);
    for (bool piped : {false, true}) {
      // The statement runs in a child process, so the cap does not reach this one. _Exit passes on
      // the result without running destructors or exit handlers. The empty pattern accepts
      // whatever the child prints.
      EXPECT_EXIT(std::_Exit(LoadUnderCap(dir_.File("claim"), piped, c.reason)),
                  testing::ExitedWithCode(0), "")
          << (piped ? "pipe" : "file");
    }
  }
#endif
}

TEST_F(HostileTest, JpegGarbageIsRejected) {
  // The two bytes that start a JPEG, so the data is taken for one and reaches the decoder.
  std::string garbage = "\xFF\xD8";
  // The mask keeps each byte below 0x80, so no 0xFF follows and the decoder finds no further
  // marker before the data ends.
  for (int i = 0; i < 5000; ++i) garbage.push_back(static_cast<char>((i * 37) & 0x7F));
  const Status status = Load(garbage);
  EXPECT_EQ(status.code, Status::Code::kRejected);
  EXPECT_EQ(status.reason, "JPEG data ends early");
  EXPECT_EQ(Load("\xFF\xD8").reason, "JPEG data ends early");
  // An rfind from position 0 that returns 0 means that the reason starts with this text; what
  // comes after it is left open. The s suffix keeps the zero byte inside the string.
  EXPECT_EQ(Load("\xFF\x00\x01"s).reason.rfind("JPEG is broken: Not a JPEG file", 0), 0u)
      << Load("\xFF\x00\x01"s).reason;
}

TEST(WriterTest, PngAndNetpbmOutputReadBack) {
  GrayImage gray(3, 5);
  RgbImage rgb(3, 5);
  for (int y = 0; y < 3; ++y) {
    for (int x = 0; x < 5; ++x) {
      // Each position gets its own value, at most 84, so swapped rows or columns would show.
      gray.data[y][x] = static_cast<unsigned char>(40 * y + x);
      // The channels lie 90 apart and the largest value is 210, so nothing wraps and a swapped
      // channel order shows.
      for (int c = 0; c < 3; ++c)
        rgb.data[y][3 * x + c] = static_cast<unsigned char>(90 * c + 7 * x + y);
    }
  }
  TempDir dir;
  // Writes the image, then loads it back and returns what was read. The file must be closed before
  // the load, as bytes still in the stream's buffer would be missing from it. The auto parameter
  // lets one lambda serve both raster types.
  auto write = [&](const std::string& name, auto& image, FileFormat format) {
    std::FILE* out = std::fopen(dir.File(name).c_str(), "wb");
    const Status status = WriteImage(out, image, format);
    std::fclose(out);
    EXPECT_TRUE(status.ok()) << name << ": " << status.reason;
    LoadedImage loaded;
    EXPECT_TRUE(LoadImage(dir.File(name).c_str(), loaded).ok()) << name;
    return loaded;
  };
  LoadedImage g = write("g.png", gray, FileFormat::kPng);
  EXPECT_EQ(g.info.format, ImageFormat::kPng);
  EXPECT_FALSE(g.colour);
  // The two formats must give the same samples.
  EXPECT_EQ(Samples(g), Samples(write("g.pgm", gray, FileFormat::kPgm)));
  LoadedImage c = write("c.png", rgb, FileFormat::kPng);
  EXPECT_TRUE(c.colour);
  EXPECT_EQ(c.info.channels, 3);
  EXPECT_EQ(Samples(c), Samples(write("c.ppm", rgb, FileFormat::kPpm)));

  // A graymap as a pixmap repeats each sample; a pixmap as a graymap is ToGray's.
  LoadedImage repeated = write("g.ppm", gray, FileFormat::kPpm);
  // Must hold before the rgb raster is touched; a file loaded as gray leaves it empty.
  ASSERT_TRUE(repeated.colour);
  // Column 4 starts at sample 12, so these two checks look at its second and third channel.
  EXPECT_EQ(repeated.rgb.data[2][3 * 4 + 1], gray.data[2][4]);
  EXPECT_EQ(repeated.rgb.data[2][3 * 4 + 2], gray.data[2][4]);
  LoadedImage converted = write("c.pgm", rgb, FileFormat::kPgm);
  GrayImage expected(3, 5);
  // ToGray writes into an image that already has the right size.
  rgb.ToGray(expected);
  EXPECT_EQ(converted.gray.data[1][3], expected.data[1][3]);
  EXPECT_EQ(converted.gray.data[2][4], expected.data[2][4]);

  // A pixmap of another maximum is scaled into PNG's 8 bits.
  rgb.maxVal = 100;
  // 50 out of 100 becomes (50 * 255 + 50) / 100 = 128 in the PNG.
  rgb.data[0][0] = 50;
  EXPECT_EQ(write("scaled.png", rgb, FileFormat::kPng).rgb.data[0][0], To8Bits(50, 100));

  // An image made without a size and one of 0 x 0 are both refused as a bad argument, a code of
  // its own beside kRejected and kSystem.
  GrayImage empty;
  EXPECT_EQ(WriteImage(stdout, empty, FileFormat::kPng).code, Status::Code::kInvalidArgument);
  GrayImage none(0, 0);
  EXPECT_EQ(WriteImage(stdout, none, FileFormat::kPng).code, Status::Code::kInvalidArgument);
}

TEST(WriterTest, FormatForName) {
  // One file name and the format expected for it; nullopt stands for an ending that is not known.
  struct Case {
    const char* name;
    std::optional<FileFormat> gray;  // with a gray raster's natural format
  };
  // Letter case does not matter, and only the last ending of the last path component counts:
  // "dir.d/out" has none, and "x.tar.gz" is judged by "gz". A leading dot, as in ".hidden", or a
  // bare dot at the end counts as no ending, so the given default is returned instead of nullopt.
  const Case cases[] = {
      {"out.png", FileFormat::kPng},       {"OUT.PnG", FileFormat::kPng},
      {"out.pgm", FileFormat::kPgm},       {"dir.png/OUT.PPM", FileFormat::kPpm},
      {"x.pam", FileFormat::kPam},         {"x.JPG", FileFormat::kJpeg},
      {"x.jpeg", FileFormat::kJpeg},       {"x.tif", FileFormat::kTiff},
      {"x.TIFF", FileFormat::kTiff},       {"x.webp", FileFormat::kWebp},
      {"x.pnm", FileFormat::kPgm},         {"png", FileFormat::kPgm},
      {"-", FileFormat::kPgm},             {"dir.d/out", FileFormat::kPgm},
      {".hidden", FileFormat::kPgm},       {"x.gif", std::nullopt},
      {"x.tar.gz", std::nullopt},          {"x.", FileFormat::kPgm},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FormatForName(c.name, FileFormat::kPgm), c.gray) << c.name;
  }
  // ".pnm" and a name without an ending follow the raster's kind.
  EXPECT_EQ(FormatForName("x.pnm", FileFormat::kPpm), FileFormat::kPpm);
  EXPECT_EQ(FormatForName("x", FileFormat::kPpm), FileFormat::kPpm);
  // Takes a bare format word instead of a file name, again in either case. Here an unknown word
  // gives nullopt and not the default.
  EXPECT_EQ(FormatForWord("JPEG", FileFormat::kPgm), FileFormat::kJpeg);
  EXPECT_EQ(FormatForWord("gif", FileFormat::kPgm), std::nullopt);
  // The message quotes the ending together with its dot.
  EXPECT_NE(UnknownEndingReason("x.gif").find("'.gif'"), std::string::npos);
}

}  // namespace
}  // namespace grayedge
