/*
 * Checks how GrayImage and RgbImage read netpbm files. Most tests build a file as a byte string
 * and give it to ReadBytes, which stores it in a temporary directory, calls the image's Read and
 * returns the outcome with the printed text. Tables of graymaps that must be accepted are checked
 * for size, maximum, samples and no output, and rejected files for the exact message and an image
 * left as it was. The remaining tests cover reuse of rows, pipes, the file constructor and a
 * missing file, which ends the process instead of returning false.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "grayedge/gray_image.h"
#include "grayedge/rgb_image.h"
#include "tests/support/files.h"

namespace grayedge {
namespace {

using test::RawPgm;
using test::TempDir;
using test::WriteFileBytes;

// Serves as a 3 by 2 graymap raster or as two colour pixels. It holds no zero byte, because a
// string built from a plain literal would end there.
const std::string kSix = "\x01\x02\x03\x04\x05\x06";

struct ReadResult {
  bool ok;
  std::string message;
};

// Capture starts after the file is written, so the message holds only what Read prints. The
// outcome is stored before the text is fetched, which also ends the capture.
template <typename Image>
ReadResult ReadBytes(const std::string& bytes, Image& image) {
  TempDir dir;
  const std::string path = dir.File("in");
  WriteFileBytes(path, bytes);
  testing::internal::CaptureStdout();
  const bool ok = image.Read(path.c_str());
  return {ok, testing::internal::GetCapturedStdout()};
}

// Joins the rows from top to bottom so that a raster can be compared with one flat list. A height
// of 0 or -1 gives an empty list, because the loop body is not entered.
std::vector<unsigned char> Samples(const GrayImage& image) {
  std::vector<unsigned char> samples;
  for (int i = 0; i < image.height; ++i) {
    samples.insert(samples.end(), image.data[i], image.data[i] + image.width);
  }
  return samples;
}

struct GoodCase {
  const char* name;
  std::string bytes;
  int width, height, maxVal;
  std::vector<unsigned char> samples;
};

const std::vector<unsigned char> kOneToSix = {1, 2, 3, 4, 5, 6};

TEST(GrayReadTest, AcceptsEveryHeaderLayout) {
  const std::string longComment = "#" + std::string(1000, 'c') + "\n";
  // The plain cases keep the low 8 bits of a sample: 300 becomes 300 - 256 = 44, -1 becomes 255
  // and 258 becomes 2. In the case with a letter, the space after 255 ends the header, so the
  // three samples are 'A', line feed and 'B', and the trailing CDE is ignored.
  const GoodCase cases[] = {
      {"line layout", "P5\n3 2\n255\n" + kSix, 3, 2, 255, kOneToSix},
      {"comment lines", "P5\n# one\n#two\n3 2\n255\n" + kSix, 3, 2, 255, kOneToSix},
      {"comment longer than a line buffer", "P5\n" + longComment + "3 2\n255\n" + kSix, 3, 2, 255,
       kOneToSix},
      {"carriage returns", "P5\r\n3 2\r\n255\r\n" + kSix, 3, 2, 255, kOneToSix},
      {"text after the magic and size numbers", "P5 raw\n 3 2 wide\n255\n" + kSix, 3, 2, 255,
       kOneToSix},
      // One white-space byte ends the header: what follows is raster, not text.
      {"a letter after the maximum", "P5\n3 1\n255 A\nBCDE", 3, 1, 255, {'A', '\n', 'B'}},
      {"text after the maximum",
       "P5\n3 2\n255 max\n\x01\x02",
       3,
       2,
       255,
       {'m', 'a', 'x', '\n', 1, 2}},
      {"a tab after the maximum, no line feed later", "P5\n3 2\t255\t" + kSix, 3, 2, 255,
       kOneToSix},
      {"a carriage return alone after the maximum",
       "P5\n3 1\n255\r\x01\x02\x03",
       3,
       1,
       255,
       {1, 2, 3}},
      {"raster starting with white space and '#'",
       "P5\n3 1\n255\n\n #",
       3,
       1,
       255,
       {'\n', ' ', '#'}},
      {"maximum value 15", "P5\n3 2\n15\n" + kSix, 3, 2, 15, kOneToSix},
      {"no pixels", "P5\n0 0\n255\n", 0, 0, 255, {}},
      {"all on the magic line", "P5 3 2 255\n" + kSix, 3, 2, 255, kOneToSix},
      {"fields on lines of their own", "P5\n3\n2\n255\n" + kSix, 3, 2, 255, kOneToSix},
      {"comments between fields", "P5\n3 # width\n# more\n2 255 " + kSix, 3, 2, 255, kOneToSix},
      {"maximum on the size line", "P5\n3 2 255\n" + kSix, 3, 2, 255, kOneToSix},
      {"comment where the maximum is due", "P5\n3 2\n# max\n255\n" + kSix, 3, 2, 255, kOneToSix},
      {"a pixmap read as a graymap", "P6\n3 2\n255\n" + kSix, 3, 2, 255, kOneToSix},
      {"plain", "P2\n3 2\n255\n1 2 3\n4 5 6\n", 3, 2, 255, kOneToSix},
      {"plain spread over lines", "P2\n3 2\n255\n1\n2 3 4\n\n   5\n6", 3, 2, 255, kOneToSix},
      {"plain keeps the low 8 bits", "P2\n3 1\n255\n256 300 -1\n", 3, 1, 255, {0, 44, 255}},
      {"plain of width 1", "P2\n1 3\n255\n7\n8\n9\n", 1, 3, 255, {7, 8, 9}},
      {"plain with two-byte maximum", "P2\n2 1\n65535\n65535 258\n", 2, 1, 65535, {255, 2}},
  };
  for (const GoodCase& c : cases) {
    GrayImage image;
    const ReadResult result = ReadBytes(c.bytes, image);
    EXPECT_TRUE(result.ok) << c.name << ": " << result.message;
    EXPECT_EQ(result.message, "") << c.name;
    EXPECT_EQ(image.width, c.width) << c.name;
    EXPECT_EQ(image.height, c.height) << c.name;
    EXPECT_EQ(image.maxVal, c.maxVal) << c.name;
    EXPECT_EQ(Samples(image), c.samples) << c.name;
  }
}

// Used for graymaps and pixmaps alike. message is the whole expected output, line feed included,
// so an extra printed line fails the comparison too.
struct BadCase {
  const char* name;
  std::string bytes;
  const char* message;
};

void ExpectRejectedUnchanged(const BadCase& c) {
  // A raster that holds rows must come out of a rejected read untouched.
  GrayImage image(2, 2, 7);
  image.maxVal = 99;
  // Comparing this pointer after the read shows whether the row table was replaced, which equal
  // samples alone would not reveal.
  unsigned char** rows = image.data;
  const ReadResult result = ReadBytes(c.bytes, image);
  EXPECT_FALSE(result.ok) << c.name;
  EXPECT_EQ(result.message, c.message) << c.name;
  EXPECT_EQ(image.data, rows) << c.name;
  EXPECT_EQ(image.height, 2) << c.name;
  EXPECT_EQ(image.width, 2) << c.name;
  EXPECT_EQ(image.maxVal, 99) << c.name;
  EXPECT_EQ(Samples(image), std::vector<unsigned char>(4, 7)) << c.name;

  GrayImage fresh;  // and the empty raster stays empty
  EXPECT_FALSE(ReadBytes(c.bytes, fresh).ok) << c.name;
  EXPECT_EQ(fresh.data, nullptr) << c.name;
  // A default-constructed image has no row table and a height of -1, which tells it from an image
  // read as 0 by 0.
  EXPECT_EQ(fresh.height, -1) << c.name;
}

TEST(GrayReadTest, RejectsBrokenFilesAndLeavesTheRasterAsItWas) {
  // Some sizes probe the arithmetic: 2147483648 is one more than a 32-bit int holds, and
  // 2147483647 squared is about 4.6e18 samples, which must end in a message and not in a failed
  // allocation. An image 0 wide and 2000000000 high needs no raster bytes, yet its row table would
  // take 16 GB with 8-byte pointers, so it is refused with a message of its own.
  const BadCase cases[] = {
      {"empty file", "", "Not a PGM file!\n"},
      {"wrong magic", "Q5\n3 2\n255\n" + kSix, "Not a PGM file!\n"},
      {"magic cut short", "P", "Not a PGM file!\n"},
      {"ends after the magic", "P5\n", "PGM header ends early!\n"},
      {"ends in a comment", "P5\n# no end", "PGM header ends early!\n"},
      {"ends after the size", "P5\n3 2\n", "PGM header ends early!\n"},
      {"maximum line not ended", "P5\n3 2\n255", "PGM header ends early!\n"},
      {"ends after a comment where the maximum is due", "P5\n3 2\n# c\n",
       "PGM header ends early!\n"},
      {"no number", "P5\nabc\n255\n", "PGM header has no number where one is due!\n"},
      {"number glued to text", "P5\n3x2\n255\n", "PGM header has no number where one is due!\n"},
      {"negative width", "P5\n-3 2\n255\n", "PGM size is negative!\n"},
      {"negative height", "P5\n3 -2\n255\n", "PGM size is negative!\n"},
      {"width beyond int", "P5\n2147483648 1\n255\n", "PGM header holds a number too large!\n"},
      {"height far beyond int", "P5\n1 99999999999999999999\n255\n",
       "PGM header holds a number too large!\n"},
      {"two-byte raw samples", "P5\n3 2\n65535\n" + kSix + kSix,
       "PGM maximum value 65535 is not supported!\n"},
      {"maximum 256", "P5\n3 2\n256\n" + kSix, "PGM maximum value 256 is not supported!\n"},
      {"maximum 0", "P5\n3 2\n0\n" + kSix, "PGM maximum value 0 is not supported!\n"},
      {"plain maximum 0", "P2\n1 1\n0\n0\n", "PGM maximum value 0 is not supported!\n"},
      {"text that fits neither layout", "P5 raw\n3\n2\n255\n" + kSix, "PGM header is malformed!\n"},
      {"no white space after the maximum", "P5 3 2 255x" + kSix, "PGM header is malformed!\n"},
      {"raster one byte short", "P5\n3 2\n255\n" + kSix.substr(1),
       "PGM raster ends before all its samples!\n"},
      {"huge size in a small file", "P5\n100000 100000\n255\n" + kSix,
       "PGM raster ends before all its samples!\n"},
      {"largest size in a small file", "P5\n2147483647 2147483647\n255\n",
       "PGM raster ends before all its samples!\n"},
      {"countless empty rows", "P5\n0 2000000000\n255\n", "PGM raster has too many empty rows!\n"},
      {"plain sample not a number", "P2\n2 2\n255\n1 2 x 4\n", "PGM sample is not a number!\n"},
      {"plain comment in the raster", "P2\n2 2\n255\n1 # c\n2 3 4\n",
       "PGM sample is not a number!\n"},
      {"plain lone sign", "P2\n2 1\n255\n1 -\n", "PGM sample is not a number!\n"},
      {"plain raster short", "P2\n2 2\n255\n1 2 3", "PGM raster ends before all its samples!\n"},
      {"plain huge size", "P2\n60000 60000\n255\n1 2 3\n",
       "PGM raster ends before all its samples!\n"},
  };
  for (const BadCase& c : cases) ExpectRejectedUnchanged(c);
}

// A ramp whose header ends in a space and whose raster holds line feeds
// (sample 10) far from the start: skipping "the rest of the line" after the
// maximum shifted every row.
TEST(GrayReadTest, RasterStartsRightAfterTheByteThatEndsTheHeader) {
  // Each row counts from 0 to 255, so a sample equals its column. Skipping to the first line feed
  // after the maximum would drop samples 0 to 10 of row 0, and data[0][0] would read 11.
  std::string file = "P5\n256 64\n255 ";
  for (int y = 0; y < 64; ++y) {
    for (int x = 0; x < 256; ++x) file.push_back(static_cast<char>(x));
  }
  GrayImage image;
  const ReadResult result = ReadBytes(file, image);
  ASSERT_TRUE(result.ok) << result.message;
  for (int y = 0; y < 64; ++y) {
    for (int x = 0; x < 256; ++x) ASSERT_EQ(image.data[y][x], x) << y << "," << x;
  }
  RgbImage pixmap;
  ASSERT_TRUE(ReadBytes("P6 1 1 255 \n\n\n", pixmap).ok);
  EXPECT_EQ(std::string(pixmap.data[0], pixmap.data[0] + 3), "\n\n\n");
}

// The row table and the first row must keep their addresses, so pointers taken before the read
// stay valid when the size matches.
TEST(GrayReadTest, RowsOfTheFileSizeAreOverwrittenInPlace) {
  // The constructor takes height before width, while RawPgm takes width before height: both
  // describe an image 3 wide and 2 high.
  GrayImage image(2, 3, 9);
  unsigned char** table = image.data;
  unsigned char* firstRow = image.data[0];
  ASSERT_TRUE(ReadBytes(RawPgm(3, 2, kOneToSix), image).ok);
  EXPECT_EQ(image.data, table);
  EXPECT_EQ(image.data[0], firstRow);
  EXPECT_EQ(Samples(image), kOneToSix);
}

TEST(GrayReadTest, RowsOfAnotherSizeAreReplaced) {
  const std::string file = RawPgm(3, 2, kOneToSix);
  // The file is 2 high and 3 wide: {5, 3} differs in height only, {2, 2} and {2, 7} in width only,
  // and {0, 0} starts without samples. Spelling out std::pair once gives the whole list its
  // element type.
  for (auto [height, width] : {std::pair{1, 1}, {2, 2}, {5, 3}, {2, 7}, {0, 0}}) {
    GrayImage image(height, width, 9);
    ASSERT_TRUE(ReadBytes(file, image).ok);
    EXPECT_EQ(image.height, 2);
    EXPECT_EQ(image.width, 3);
    EXPECT_EQ(Samples(image), kOneToSix);
  }
}

TEST(GrayReadTest, FileConstructorReadsTheFile) {
  TempDir dir;
  WriteFileBytes(dir.File("a.pgm"), "P5\n4 2\n255\nabcdefgh");
  GrayImage image(dir.File("a.pgm").c_str());
  EXPECT_EQ(image.width, 4);
  EXPECT_EQ(image.height, 2);
  // Row 1, column 3 is byte 1 * 4 + 3 = 7 of the raster, the last letter of abcdefgh.
  EXPECT_EQ(image.data[1][3], 'h');
}

// A pipe cannot be rewound or asked for its length, so ReadFrom has to work from the bytes as they
// come. The stream remains the caller's to close, here with pclose because popen opened it.
TEST(GrayReadTest, ReadsFromAPipe) {
  TempDir dir;
  WriteFileBytes(dir.File("a.pgm"), "P5\n3 2\n255\n" + kSix);
  // Claims 3000 * 2000 = 6000000 samples but holds six.
  WriteFileBytes(dir.File("short.pgm"), "P5\n3000 2000\n255\n" + kSix);
  const std::string good = "cat '" + dir.File("a.pgm") + "'";
  std::FILE* pipe = popen(good.c_str(), "r");
  GrayImage image;
  EXPECT_TRUE(image.ReadFrom(pipe));
  pclose(pipe);
  EXPECT_EQ(Samples(image), kOneToSix);

  const std::string bad = "cat '" + dir.File("short.pgm") + "'";
  pipe = popen(bad.c_str(), "r");
  testing::internal::CaptureStdout();
  EXPECT_FALSE(image.ReadFrom(pipe));
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "PGM raster ends before all its samples!\n");
  pclose(pipe);
  EXPECT_EQ(Samples(image), kOneToSix);
}

// EXPECT_EXIT runs the call in a child process, so the exit does not end the test program. The
// empty pattern accepts whatever goes to standard error and leaves the status to decide.
TEST(ReadDeathTest, MissingFileEndsTheProcessWithStatus1) {
  GrayImage gray;
  EXPECT_EXIT(gray.Read("/nonexistent/grayedge.pgm"), testing::ExitedWithCode(1), "");
  RgbImage rgb;
  EXPECT_EXIT(rgb.Read("/nonexistent/grayedge.ppm"), testing::ExitedWithCode(1), "");
}

TEST(RgbReadTest, AcceptsPixmapsInEveryLayout) {
  // Twelve bytes make 2 by 2 pixels of three bytes each, so both rows equal kSix.
  const std::string pixels = kSix + kSix;
  const std::string files[] = {
      "P6\n2 2\n255\n" + pixels, "P6\n# GIMP\n2 2\n255\n" + pixels, "P6\r\n2 2\r\n255\r\n" + pixels,
      "P6 2 2 255\n" + pixels,   "P6\n2\n2\n# c\n255\n" + pixels,
  };
  for (const std::string& file : files) {
    RgbImage image;
    const ReadResult result = ReadBytes(file, image);
    ASSERT_TRUE(result.ok) << file << result.message;
    EXPECT_EQ(image.width, 2);
    EXPECT_EQ(image.height, 2);
    EXPECT_EQ(image.maxVal, 255);
    EXPECT_EQ(std::string(image.data[1], image.data[1] + 6), kSix);
  }
  RgbImage hundred;
  ASSERT_TRUE(ReadBytes("P6\n1 1\n100\nabc", hundred).ok);
  EXPECT_EQ(hundred.maxVal, 100);
}

TEST(RgbReadTest, RejectsOtherFilesAndLeavesTheRasterAsItWas) {
  // The colour reader refuses P5, though the graymap reader accepts P6. In the last case a row
  // takes 1431655766 * 3 = 4294967298 bytes, which is 2 after wrapping at 32 bits, so a row size
  // held in an int would look tiny.
  const BadCase cases[] = {
      {"empty file", "", "Not a PPM file!\n"},
      {"graymap", "P5\n2 1\n255\n" + kSix, "Not a PPM file!\n"},
      {"plain pixmap", "P3\n1 1\n255\n1 2 3\n", "Not a PPM file!\n"},
      {"ends early", "P6\n2 1\n", "PPM header ends early!\n"},
      {"two-byte samples", "P6\n1 1\n65535\n" + kSix,
       "PPM maximum value 65535 is not supported!\n"},
      {"raster short", "P6\n2 1\n255\n" + kSix.substr(1),
       "PPM raster ends before all its samples!\n"},
      {"width whose rows overflow int", "P6\n1431655766 1\n255\n",
       "PPM raster ends before all its samples!\n"},
  };
  for (const BadCase& c : cases) {
    const unsigned char colour[3] = {1, 2, 3};
    RgbImage image(1, 2, colour);
    image.maxVal = 77;
    unsigned char** rows = image.data;
    const ReadResult result = ReadBytes(c.bytes, image);
    EXPECT_FALSE(result.ok) << c.name;
    EXPECT_EQ(result.message, c.message) << c.name;
    EXPECT_EQ(image.data, rows) << c.name;
    EXPECT_EQ(image.width, 2) << c.name;
    EXPECT_EQ(image.height, 1) << c.name;
    EXPECT_EQ(image.maxVal, 77) << c.name;
    // The fill puts the third component of colour into the first byte of a pixel, so the untouched
    // raster starts with 3.
    EXPECT_EQ(image.data[0][0], 3) << c.name;
  }
}

TEST(RgbReadTest, ExistingRowsAreReplaced) {
  RgbImage image(4, 4);
  ASSERT_TRUE(ReadBytes("P6\n2 1\n255\n" + kSix, image).ok);
  EXPECT_EQ(image.height, 1);
  EXPECT_EQ(image.width, 2);
  EXPECT_EQ(std::string(image.data[0], image.data[0] + 6), kSix);
}

}  // namespace
}  // namespace grayedge
