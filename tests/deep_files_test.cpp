// Files deeper than 8 bits kept at their depth: the loader's 16-bit rasters
// (from a file and from a pipe) and the Netpbm writers at the raster's own
// maximum value.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "grayedge/gray_conversion.h"
#include "grayedge/image_loader.h"
#include "grayedge/image_writer.h"
#include "tests/support/files.h"

namespace grayedge {
namespace {

using test::TempDir;
using test::WriteFileBytes;

// Only keepDepth is set here. keepAlpha stays at its default, so
// AlphaIsKeptWhenAskedAtTheSamplesDepth can use these options as its case where alpha was not
// asked for.
LoadOptions Deep() {
  LoadOptions options;
  options.keepDepth = true;
  return options;
}

// Loads from a file and through a pipe; both must agree.
Status LoadBoth(const std::string& bytes, LoadedImage& image, const LoadOptions& options) {
  TempDir dir;
  const std::string path = dir.File("in");
  WriteFileBytes(path, bytes);
  const Status status = LoadImage(path.c_str(), image, options);
  LoadedImage piped;
  // A pipe cannot seek, so this load must get everything in one forward pass, including the choice
  // of depth. The quotes keep the path a single shell word.
  std::FILE* pipe = popen(("cat '" + path + "'").c_str(), "r");
  const Status pipedStatus = LoadImage(pipe, piped, options);
  pclose(pipe);
  // Only the reason and the deep flag are compared, so the callers' pixel checks cover the load
  // from the file. These are EXPECTs because gtest's ASSERT macros return without a value and
  // cannot be used in a function that returns a Status.
  EXPECT_EQ(status.reason, pipedStatus.reason);
  // piped starts fresh, so after a rejected load this holds only if the caller's image was not
  // deep beforehand either.
  EXPECT_EQ(piped.deep, image.deep);
  return status;
}

// Flattens the deep raster row by row into ints, so that it compares directly with the lists in
// the tests. The colour flag picks the raster, and a colour row holds three interleaved samples a
// pixel, hence 3 * width.
std::vector<int> Samples16(const LoadedImage& image) {
  std::vector<int> v;
  const int height = image.colour ? image.rgb16.height : image.gray16.height;
  const int samples = image.colour ? 3 * image.rgb16.width : image.gray16.width;
  for (int y = 0; y < height; ++y) {
    const std::uint16_t* row = image.colour ? image.rgb16.data[y] : image.gray16.data[y];
    v.insert(v.end(), row, row + samples);
  }
  return v;
}

// Netpbm stores samples above a maximum of 255 in two bytes, high byte first: 4095 becomes 0f ff
// and 256 becomes 01 00. Samples must lie in 0..65535, as higher bits are cut off.
std::string TwoBytes(const std::vector<int>& samples) {
  std::string bytes;
  for (int v : samples) {
    bytes += static_cast<char>(v >> 8);
    bytes += static_cast<char>(v & 255);
  }
  return bytes;
}

TEST(DeepFilesTest, NetpbmFilesAboveEightBitsKeepTheirSamples) {
  // 255 and 256 sit on either side of the byte boundary (00 ff and 01 00), so swapped bytes or a
  // dropped half would change them.
  const std::vector<int> gray = {0, 1, 255, 256, 4095, 65535};
  // These end at 4094 and 4095 because a sample above the header's maximum makes the loader reject
  // the file.
  const std::vector<int> twelve = {0, 1, 255, 256, 4094, 4095};
  const struct {
    std::string name, bytes;
    bool colour;
    // The raster is expected to carry the file's own maximum with unscaled samples: a P2 file of
    // maximum 1023 gives maxVal 1023 and the sample 1023, not 65535.
    int maxVal;
    // Lists what must come back, without alpha, since Deep() does not ask for it: the gray PAM's
    // 65535 7 300 8 leaves 65535 300.
    std::vector<int> samples;
  } cases[] = {
      {"P5 65535", "P5\n3 2\n65535\n" + TwoBytes(gray), false, 65535, gray},
      {"P5 4095", "P5\n3 2\n4095\n" + TwoBytes(twelve), false, 4095, twelve},
      {"P2 1023", "P2\n2 1\n1023\n0 1023\n", false, 1023, {0, 1023}},
      {"P6 65535", "P6\n2 1\n65535\n" + TwoBytes(gray), true, 65535, gray},
      {"P3 4095", "P3\n1 1\n4095\n4095 256 1\n", true, 4095, {4095, 256, 1}},
      {"PAM gray alpha",
       "P7\nWIDTH 2\nHEIGHT 1\nDEPTH 2\nMAXVAL 65535\nTUPLTYPE GRAYSCALE_ALPHA\nENDHDR\n" +
           TwoBytes({65535, 7, 300, 8}),
       false,
       65535,
       {65535, 300}},
      {"PAM RGB alpha",
       "P7\nWIDTH 1\nHEIGHT 1\nDEPTH 4\nMAXVAL 1023\nTUPLTYPE RGB_ALPHA\nENDHDR\n" +
           TwoBytes({1, 2, 1023, 5}),
       true,
       1023,
       {1, 2, 1023}},
  };
  for (const auto& c : cases) {
    LoadedImage image;
    ASSERT_TRUE(LoadBoth(c.bytes, image, Deep()).ok()) << c.name;
    EXPECT_TRUE(image.deep) << c.name;
    EXPECT_EQ(image.colour, c.colour) << c.name;
    EXPECT_EQ((c.colour ? image.rgb16.maxVal : image.gray16.maxVal), c.maxVal) << c.name;
    EXPECT_EQ(Samples16(image), c.samples) << c.name;
    // A deep load fills only the 16-bit raster. Both 8-bit ones stay null, so callers have to look
    // at deep before they pick a raster.
    EXPECT_EQ(image.gray.data, nullptr);
    EXPECT_EQ(image.rgb.data, nullptr);

    // Without the option the same file loads at 8 bits, as it always has.
    LoadedImage eight;
    ASSERT_TRUE(LoadBoth(c.bytes, eight, LoadOptions()).ok()) << c.name;
    EXPECT_FALSE(eight.deep);
    EXPECT_EQ(eight.gray16.data, nullptr);
    EXPECT_NE((c.colour ? eight.rgb.data : eight.gray.data), nullptr) << c.name;
  }
}

// The file's maximum decides the depth and keepDepth only permits more than 8 bits. Maxima of 255
// and 15 and a P1 bitmap all fit one byte a sample, so both sets of options must give the same
// 8-bit pixels.
TEST(DeepFilesTest, FilesOfEightBitsOrLessLoadAsBeforeEvenWhenDepthIsKept) {
  for (const std::string& bytes :
       {std::string("P5\n2 1\n255\n\x07\xff"), std::string("P2\n2 1\n15\n0 15\n"),
        std::string("P1\n2 1\n0 1\n")}) {
    LoadedImage deep, eight;
    ASSERT_TRUE(LoadBoth(bytes, deep, Deep()).ok());
    ASSERT_TRUE(LoadBoth(bytes, eight, LoadOptions()).ok());
    EXPECT_FALSE(deep.deep);
    ASSERT_NE(deep.gray.data, nullptr);
    EXPECT_EQ(std::string(deep.gray.data[0], deep.gray.data[0] + 2),
              std::string(eight.gray.data[0], eight.gray.data[0] + 2));
  }
}

// The three cases are a binary sample one above its maximum (4096 over 4095, which two bytes can
// still hold), a raster with two of its four bytes, and a text sample of 1024 over 1023.
TEST(DeepFilesTest, SamplesAboveTheMaximumAndShortRastersAreRejected) {
  for (const std::string& bytes :
       {"P5\n1 1\n4095\n" + TwoBytes({4096}), "P5\n2 1\n65535\n" + TwoBytes({1}),
        std::string("P2\n1 1\n1023\n1024\n")}) {
    LoadedImage image;
    // The 9 is a marker: a loader that replaced the caller's raster before it had checked the
    // whole file would lose it.
    image.gray = GrayImage(1, 1, 9);
    EXPECT_EQ(LoadBoth(bytes, image, Deep()).code, Status::Code::kRejected);
    EXPECT_FALSE(image.deep);
    EXPECT_EQ(image.gray.data[0][0], 9);  // left as it was
  }
}

// Asks for alpha at either depth. With keepDepth true the plane of a deep file arrives in alpha16,
// and with false it is scaled to 8 bits and arrives in alpha.
LoadOptions WithAlpha(bool keepDepth) {
  LoadOptions options;
  options.keepDepth = keepDepth;
  options.keepAlpha = true;
  return options;
}

// Serves both GrayImage and GrayImage16. It reads width samples a row, one for each pixel, so it
// fits gray and alpha planes but would take only a third of a colour row.
template <typename Raster>
std::vector<int> Plane(const Raster& raster) {
  std::vector<int> v;
  for (int y = 0; y < raster.height; ++y)
    v.insert(v.end(), raster.data[y], raster.data[y] + raster.width);
  return v;
}

// PAM and PNG alpha at both depths; PNG made from the PAM by ImageMagick
// (installed by .ci/run).
TEST(DeepFilesTest, AlphaIsKeptWhenAskedAtTheSamplesDepth) {
  TempDir dir;
  // The colour samples 1 to 9 live wholly in the low byte, so a load that passed through 8 bits
  // could not return them. The alphas cover opaque, transparent and a value in between.
  const std::string pam16 =
      "P7\nWIDTH 3\nHEIGHT 1\nDEPTH 4\nMAXVAL 65535\nTUPLTYPE RGB_ALPHA\nENDHDR\n" +
      TwoBytes({1, 2, 3, 65535, 4, 5, 6, 0, 7, 8, 9, 1234});
  WriteFileBytes(dir.File("a16.pam"), pam16);
  const std::string pam8 = std::string("P7\nWIDTH 2\nHEIGHT 1\nDEPTH 2\nMAXVAL 255\n") +
                           "TUPLTYPE GRAYSCALE_ALPHA\nENDHDR\n\x10\x20\x30\x40";
  WriteFileBytes(dir.File("ga8.pam"), pam8);
  // The commands are joined by && so that either failing gives a non-zero status, and the ASSERT
  // stops the test before it loads files that were not made.
  ASSERT_EQ(
      test::RunProcess("convert a16.pam png:a16.png && convert ga8.pam png:ga8.png", dir.path())
          .status,
      0);
  for (const char* name : {"a16.pam", "a16.png"}) {
    LoadedImage image;
    ASSERT_TRUE(LoadImage(dir.File(name).c_str(), image, WithAlpha(true)).ok()) << name;
    ASSERT_TRUE(image.deep) << name;
    EXPECT_EQ(Plane(image.alpha16), (std::vector<int>{65535, 0, 1234})) << name;
    EXPECT_EQ(Samples16(image), (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8, 9})) << name;
    // At 8 bits the alpha is scaled as the samples are.
    LoadedImage eight;
    ASSERT_TRUE(LoadImage(dir.File(name).c_str(), eight, WithAlpha(false)).ok()) << name;
    // The scaling rounds to nearest: 1234 * 255 / 65535 is about 4.8 and gives 5, where keeping
    // just the high byte would give 4.
    EXPECT_EQ(Plane(eight.alpha), (std::vector<int>{255, 0, 5})) << name;
    // Not asked: no alpha.
    LoadedImage plain;
    ASSERT_TRUE(LoadImage(dir.File(name).c_str(), plain, Deep()).ok());
    EXPECT_EQ(plain.alpha16.data, nullptr);
  }
  for (const char* name : {"ga8.pam", "ga8.png"}) {
    LoadedImage image;
    ASSERT_TRUE(LoadImage(dir.File(name).c_str(), image, WithAlpha(true)).ok()) << name;
    // Asking for depth does not widen this file, so its alpha is found in the 8-bit plane, split
    // from the gray samples: 10 20 30 40 gives gray 10 30 and alpha 20 40, in hex.
    EXPECT_FALSE(image.deep);
    EXPECT_EQ(Plane(image.gray), (std::vector<int>{0x10, 0x30})) << name;
    EXPECT_EQ(Plane(image.alpha), (std::vector<int>{0x20, 0x40})) << name;
  }
  // A palette with a transparent entry (netpbm, installed by .ci/run): tRNS as alpha.
  WriteFileBytes(dir.File("p.ppm"), std::string("P6\n2 1\n255\n\xff\0\0\0\0\xff", 17));
  // The second pixel is pure blue, the colour named transparent here, so it gets alpha 0 and the
  // red one 255. The length 17 given above (11 header bytes and 6 samples) is needed because the
  // zero samples would otherwise end the string.
  ASSERT_EQ(
      test::RunProcess("pnmtopng -transparent =rgb:00/00/ff p.ppm > t.png", dir.path()).status, 0);
  LoadedImage palette;
  ASSERT_TRUE(LoadImage(dir.File("t.png").c_str(), palette, WithAlpha(true)).ok());
  EXPECT_EQ(Plane(palette.alpha), (std::vector<int>{255, 0}));
  // A file without alpha gets none.
  WriteFileBytes(dir.File("g.pgm"), "P5\n1 1\n255\n\x07");
  LoadedImage gray;
  ASSERT_TRUE(LoadImage(dir.File("g.pgm").c_str(), gray, WithAlpha(true)).ok());
  // Asking for alpha does not make up an opaque plane: a null pointer is how callers learn that
  // the file had none.
  EXPECT_EQ(gray.alpha.data, nullptr);
}

// TIFF extra samples of alpha and WebP alpha, in files made by ImageMagick,
// libtiff's tiffcp and cwebp (installed by .ci/run): interleaved, in planes,
// tiled, 16-bit and gray.
TEST(DeepFilesTest, TiffAndWebpAlphaIsKeptWhenAsked) {
  TempDir dir;
  const std::string pam16 =
      "P7\nWIDTH 3\nHEIGHT 1\nDEPTH 4\nMAXVAL 65535\nTUPLTYPE RGB_ALPHA\nENDHDR\n" +
      TwoBytes({1, 2, 3, 65535, 4, 5, 6, 0, 7, 8, 9, 1234});
  WriteFileBytes(dir.File("a16.pam"), pam16);
  // Values above 127 are written as character literals because a braced list does not allow
  // narrowing an int such as 0xff to a signed char. The array also holds a zero byte, so its
  // length is taken with sizeof.
  const char samples8[] = {0x10, 0x20, 0x30, '\xff', 0x40, 0x50, 0x60, 0, 0x70, '\x80', '\x90', 7};
  const std::string pam8 = "P7\nWIDTH 3\nHEIGHT 1\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n" +
                           std::string(samples8, sizeof samples8);
  WriteFileBytes(dir.File("a8.pam"), pam8);
  WriteFileBytes(dir.File("ga8.pam"), std::string("P7\nWIDTH 2\nHEIGHT 1\nDEPTH 2\nMAXVAL 255\n") +
                                          "TUPLTYPE GRAYSCALE_ALPHA\nENDHDR\n\x10\x20\x30\x40");
  // Each command reads files made by the ones before it, so their order matters. The second pixel
  // has alpha 0 but a colour that must survive: unassociated alpha keeps the 16-bit samples from
  // being multiplied by it, and -exact stops cwebp from changing colour under transparent pixels.
  // The 16x16 tiles are larger than the 3x1 image, so the reader also has to leave out the
  // padding.
  ASSERT_EQ(test::RunProcess(
                "convert a16.pam -define tiff:alpha=unassociated a16.tif && "
                "convert a8.pam a8.tif && convert a8.pam -interlace plane planes.tif && "
                "tiffcp -t -w 16 -l 16 -c lzw a8.tif tiles.tif && "
                "tiffcp -t -w 16 -l 16 planes.tif tiledplanes.tif && "
                "convert ga8.pam ga8.tif && convert a8.pam a8.png && "
                "cwebp -quiet -lossless -exact a8.png -o a8.webp",
                dir.path())
                .status,
            0);
  for (const char* name : {"a8.tif", "planes.tif", "tiles.tif", "tiledplanes.tif", "a8.webp"}) {
    LoadedImage image;
    ASSERT_TRUE(LoadImage(dir.File(name).c_str(), image, WithAlpha(true)).ok()) << name;
    ASSERT_TRUE(image.colour) << name;
    EXPECT_EQ(Plane(image.alpha), (std::vector<int>{255, 0, 7})) << name;
    // Nine bytes are three pixels of three samples. The middle 0x40 0x50 0x60 belongs to the
    // transparent pixel and must come back as it was stored.
    EXPECT_EQ(std::vector<int>(image.rgb.data[0], image.rgb.data[0] + 9),
              (std::vector<int>{0x10, 0x20, 0x30, 0x40, 0x50, 0x60, 0x70, 0x80, 0x90}))
        << name;
    // From memory as from a file.
    const std::string bytes = test::ReadFileBytes(dir.File(name));
    LoadedImage decoded;
    ASSERT_TRUE(DecodeImage(bytes.data(), bytes.size(), decoded, WithAlpha(true)).ok()) << name;
    EXPECT_EQ(Plane(decoded.alpha), (std::vector<int>{255, 0, 7})) << name;
    LoadedImage plain;
    ASSERT_TRUE(LoadImage(dir.File(name).c_str(), plain, LoadOptions()).ok()) << name;
    EXPECT_EQ(plain.alpha.data, nullptr) << name;
  }
  LoadedImage deep;
  ASSERT_TRUE(LoadImage(dir.File("a16.tif").c_str(), deep, WithAlpha(true)).ok());
  ASSERT_TRUE(deep.deep);
  EXPECT_EQ(Plane(deep.alpha16), (std::vector<int>{65535, 0, 1234}));
  EXPECT_EQ(Samples16(deep), (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8, 9}));
  LoadedImage eight;
  ASSERT_TRUE(LoadImage(dir.File("a16.tif").c_str(), eight, WithAlpha(false)).ok());
  EXPECT_EQ(Plane(eight.alpha), (std::vector<int>{255, 0, 5}));
  LoadedImage gray;
  ASSERT_TRUE(LoadImage(dir.File("ga8.tif").c_str(), gray, WithAlpha(true)).ok());
  // Two samples a pixel must be read as gray with alpha and not be taken for colour.
  EXPECT_FALSE(gray.colour);
  EXPECT_EQ(Plane(gray.gray), (std::vector<int>{0x10, 0x30}));
  EXPECT_EQ(Plane(gray.alpha), (std::vector<int>{0x20, 0x40}));
}

// Returns the bytes written, or "refused: " and the reason, so that one EXPECT_EQ can check either
// outcome.
std::string Written(const GrayImage16& image, FileFormat format) {
  TempDir dir;
  const std::string path = dir.File("out");
  std::FILE* stream = std::fopen(path.c_str(), "wb");
  const Status status = WriteImage(stream, image, format);
  // Closing flushes the stream's buffer. If the file were read back before this, its last bytes
  // could be missing.
  std::fclose(stream);
  return status ? test::ReadFileBytes(path) : "refused: " + status.reason;
}

TEST(DeepFilesTest, NetpbmOutputStatesTheRastersMaximumAndReadsBack) {
  // The output is compared byte for byte, so the comment line's spelling is part of what is
  // expected. The size line gives width then height, while the raster's constructor takes height
  // first: GrayImage16(1, 2) is "2 1".
  const std::string header = "\n#this is a pgm file in binaray format\n2 1\n";
  GrayImage16 gray(1, 2);
  gray.data[0][0] = 4095;
  gray.data[0][1] = 258;
  gray.maxVal = 4095;
  EXPECT_EQ(Written(gray, FileFormat::kPgm), "P5" + header + "4095\n" + TwoBytes({4095, 258}));
  // A gray raster written as PPM repeats each sample for red, green and blue, still in two bytes
  // and under the same maximum.
  EXPECT_EQ(Written(gray, FileFormat::kPpm),
            "P6" + header + "4095\n" + TwoBytes({4095, 4095, 4095, 258, 258, 258}));
  gray.maxVal = 4000;
  EXPECT_EQ(Written(gray, FileFormat::kPgm),
            "refused: sample 4095 is above the maximum value 4000");
  // The samples are above 0 too, but the maximum itself is checked first, so the message speaks of
  // its range and not of a sample.
  gray.maxVal = 0;
  EXPECT_EQ(Written(gray, FileFormat::kPgm), "refused: maximum value 0 is outside 1..65535");
  GrayImage16 small(1, 2, 200);
  small.maxVal = 200;  // one byte a sample, as netpbm writes it
  EXPECT_EQ(Written(small, FileFormat::kPgm), "P5" + header + "200\n\xc8\xc8");

  // A colour raster as PGM is its 16-bit gray conversion.
  const std::uint16_t colour[3] = {100, 40000, 65535};
  RgbImage16 rgb(3, 5, colour);
  // Changes the middle sample of the second pixel in row 1, so that the rows are not all alike and
  // a misplaced row or pixel would show.
  rgb.data[1][4] = 0;
  TempDir dir;
  const std::string path = dir.File("gray.pgm");
  std::FILE* stream = std::fopen(path.c_str(), "wb");
  ASSERT_TRUE(WriteImage(stream, rgb, FileFormat::kPgm).ok());
  std::fclose(stream);
  LoadedImage back;
  ASSERT_TRUE(LoadImage(path.c_str(), back, Deep()).ok());
  ASSERT_TRUE(back.deep);
  GrayImage16 expected(3, 5);
  // The expectation comes from ToGray itself, so this checks that the writer agrees with that
  // conversion, not the conversion's formula.
  rgb.ToGray(expected);
  for (int y = 0; y < 3; ++y) {
    EXPECT_EQ(std::vector<int>(back.gray16.data[y], back.gray16.data[y] + 5),
              std::vector<int>(expected.data[y], expected.data[y] + 5));
  }
}

// A gray raster's alpha plane goes with it where the format holds alpha:
// 16-bit samples of maxVal 4095 onto 0..65535 in PNG, as they are in PAM;
// a plane of another size is refused before anything is written.
TEST(DeepFilesTest, GrayWithAlphaIsWrittenWhereTheFormatHoldsIt) {
  GrayImage16 gray(1, 2), alpha(1, 2);
  gray.maxVal = alpha.maxVal = 4095;
  gray.data[0][0] = 4095;
  gray.data[0][1] = 1;
  alpha.data[0][0] = 0;
  alpha.data[0][1] = 2048;
  WriteOptions options;
  // The options hold only a pointer to the plane, so alpha has to outlive the EncodeImage calls
  // that use it.
  options.alpha16 = &alpha;
  for (FileFormat format : {FileFormat::kPng, FileFormat::kPam, FileFormat::kPgm}) {
    std::vector<unsigned char> bytes;
    ASSERT_TRUE(EncodeImage(gray, format, bytes, options).ok());
    TempDir dir;
    WriteFileBytes(dir.File("out"), std::string(bytes.begin(), bytes.end()));
    LoadedImage back;
    ASSERT_TRUE(LoadImage(dir.File("out").c_str(), back, WithAlpha(true)).ok());
    const bool png = format == FileFormat::kPng;
    // PNG samples are stretched from 0..4095 to 0..65535 and rounded: 1 becomes 16, and 2048 *
    // 65535 / 4095 is about 32775.5 and becomes 32776. A plain shift by four bits would give
    // 32768. PAM and PGM state their maximum and need no scaling.
    EXPECT_EQ(back.gray16.maxVal, png ? 65535 : 4095);
    EXPECT_EQ(Plane(back.gray16), (png ? std::vector<int>{65535, 16} : std::vector<int>{4095, 1}));
    if (format == FileFormat::kPgm) {
      EXPECT_EQ(back.alpha16.data, nullptr);  // PGM holds no alpha
    } else {
      EXPECT_EQ(Plane(back.alpha16),
                (png ? std::vector<int>{0, 32776} : std::vector<int>{0, 2048}));
    }
  }
  GrayImage16 small(1, 1);
  options.alpha16 = &small;
  // These bytes are a marker: a refused call must leave the caller's vector untouched, neither
  // cleared nor partly filled.
  std::vector<unsigned char> bytes{1, 2, 3};
  EXPECT_EQ(EncodeImage(gray, FileFormat::kPng, bytes, options).reason,
            "the alpha plane is not of the image's size");
  EXPECT_EQ(bytes, (std::vector<unsigned char>{1, 2, 3}));
}

// 16-bit TIFF at its depth: gray and RGB in strips (our writer), in tiles
// (ImageMagick), and MINISWHITE (the photometric tag set by tiffset, from
// libtiff-tools) inverted as at 8 bits.
TEST(DeepFilesTest, SixteenBitTiffKeepsItsSamples) {
  TempDir dir;
  GrayImage16 gray(5, 7);
  RgbImage16 rgb(3, 4);
  // Every sample differs, so a swapped row, column or tile shows up. The gray values fall from
  // 65535 to 30821 without wrapping.
  for (int y = 0; y < 5; ++y) {
    for (int x = 0; x < 7; ++x)
      gray.data[y][x] = static_cast<std::uint16_t>(65535 - 1021 * (y * 7 + x));
  }
  // The products run past 65535 and the cast keeps them modulo 65536: the last, 175106, is stored
  // as 44034.
  for (int y = 0; y < 3; ++y) {
    for (int i = 0; i < 12; ++i)
      rgb.data[y][i] = static_cast<std::uint16_t>(5003 * (y * 12 + i) + 1);
  }
  ASSERT_TRUE(WriteImage(dir.File("g.tif").c_str(), gray).ok());
  ASSERT_TRUE(WriteImage(dir.File("c.tif").c_str(), rgb).ok());
  // tiffset edits its file in place, so it works on a copy and g.tif stays as written for the
  // later loads. It changes the tag and not the stored samples, so any inversion seen in w.tif is
  // the loader's doing.
  ASSERT_EQ(test::RunProcess(
                "convert g.tif -define tiff:tile-geometry=16x16 tiled.tif && cp g.tif w.tif && "
                "tiffset -s 262 0 w.tif",
                dir.path())
                .status,
            0);
  for (const char* name : {"g.tif", "tiled.tif"}) {
    LoadedImage image;
    ASSERT_TRUE(LoadImage(dir.File(name).c_str(), image, Deep()).ok()) << name;
    ASSERT_TRUE(image.deep) << name;
    EXPECT_EQ(Plane(image.gray16), Plane(gray)) << name;
    EXPECT_EQ(image.gray16.maxVal, 65535);
  }
  LoadedImage colour;
  ASSERT_TRUE(LoadImage(dir.File("c.tif").c_str(), colour, Deep()).ok());
  ASSERT_TRUE(colour.deep && colour.colour);
  for (int y = 0; y < 3; ++y) {
    EXPECT_EQ(std::vector<int>(colour.rgb16.data[y], colour.rgb16.data[y] + 12),
              std::vector<int>(rgb.data[y], rgb.data[y] + 12));
  }
  LoadedImage white;
  ASSERT_TRUE(LoadImage(dir.File("w.tif").c_str(), white, Deep()).ok());
  std::vector<int> inverted = Plane(gray);
  // White is stored as 0 in such a file, so the stored 65535 of the first pixel must load as 0.
  for (int& v : inverted) v = 65535 - v;
  EXPECT_EQ(Plane(white.gray16), inverted);
  // Without the option: 8 bits, as before.
  LoadedImage eight;
  ASSERT_TRUE(LoadImage(dir.File("g.tif").c_str(), eight, LoadOptions()).ok());
  EXPECT_FALSE(eight.deep);
  EXPECT_EQ(eight.gray.data[0][0], 255);
}

}  // namespace
}  // namespace grayedge
