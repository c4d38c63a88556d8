// TIFF, WebP and JPEG against the tools of their libraries and ImageMagick,
// both ways: files the tools write, loaded and compared pixel for pixel with
// the tools' own decoding; files grayedge writes, decoded by the tools.
// CI installs the tools (libtiff-tools, webp, libjpeg-turbo-progs, netpbm,
// imagemagick).
#include <gtest/gtest.h>

#include <tiffio.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <limits>
#include <string>
#include <vector>

#include "grayedge/gray_image.h"
#include "grayedge/image_loader.h"
#include "grayedge/image_writer.h"
#include "grayedge/rgb_image.h"
#include "tests/support/files.h"
#include "tests/support/pixel_listing.h"
#include "tests/support/tool_forms.h"
#include "tools/scene.h"

namespace grayedge {
namespace {

using test::FromLoaded;
using test::Pixels;
using test::RunProcess;
using test::TempDir;

using Form = test::ToolForm;

class FormatsInteropTest : public testing::Test {
 protected:
  void SetUp() override {
    const RgbImage scene = tools::MakeScene(23, 37, 2);  // odd sizes: padding, partial tiles
    GrayImage gray(23, 37);
    scene.ToGray(gray);
    ASSERT_TRUE(scene.Write(dir_.File("ours.ppm").c_str()));
    ASSERT_TRUE(gray.Write(dir_.File("ours.pgm").c_str()));
  }

  Pixels Listing(const std::string& command) { return test::Listing(dir_, command); }

  void Check(const Form& form) { test::CheckToolForm(dir_, form, 37, 23); }

  TempDir dir_;
};

TEST_F(FormatsInteropTest, TiffFormsMatchTifftopnm) {
  constexpr const char* kTiff = "tifftopnm f 2>/dev/null | pamdepth 255 2>/dev/null";
  // tifftopnm's 16-bit gray samples differ from the file's (libtiff's
  // tiffdump, OpenCV and ImageMagick agree on them), and it blends alpha.
  constexpr const char* kMagick16 = "convert f -depth 16 pnm:- | pamdepth 255 2>/dev/null";
  constexpr const char* kMagickNoAlpha = "convert f -alpha off ppm:-";
  constexpr const char* kRgb = "pnmtotiff ours.ppm > b.tif 2>/dev/null && ";
  const std::string rgb(kRgb);
  const std::string lzw = rgb + "tiffcp -c lzw b.tif f";
  const std::string zip = rgb + "tiffcp -c zip:2 b.tif f";
  const std::string tiled = rgb + "tiffcp -t -w 16 -l 16 b.tif f";
  const std::string separate = rgb + "tiffcp -p separate b.tif f";
  const std::string both = rgb + "tiffcp -p separate -t -w 16 -l 16 -c zip b.tif f";
  const Form forms[] = {
      {"gray", "pnmtotiff ours.pgm > f", kTiff, ImageFormat::kTiff, 8, 1, false},
      {"gray, 0 white", "pnmtotiff -miniswhite ours.pgm > f", kTiff, ImageFormat::kTiff, 8, 1,
       false},
      {"gray PackBits", "pnmtotiff ours.pgm > b.tif && tiffcp -c packbits b.tif f", kTiff,
       ImageFormat::kTiff, 8, 1, false},
      {"gray 4-bit", "pamdepth 15 ours.pgm | pnmtotiff > f", kTiff, ImageFormat::kTiff, 4, 1,
       false},
      {"gray 16-bit", "pamdepth 65535 ours.pgm | pamfunc -multiplier=0.9973 | pnmtotiff > f",
       kMagick16, ImageFormat::kTiff, 16, 1, false},
      {"bilevel, 0 white", "pgmtopbm -threshold ours.pgm | pnmtotiff -miniswhite > f", kTiff,
       ImageFormat::kTiff, 1, 1, false},
      {"bilevel, 0 black", "pgmtopbm -threshold ours.pgm | pnmtotiff -minisblack > f", kTiff,
       ImageFormat::kTiff, 1, 1, false},
      {"RGB", "pnmtotiff ours.ppm > f 2>/dev/null", kTiff, ImageFormat::kTiff, 8, 3, false},
      {"RGB LZW", lzw.c_str(), kTiff, ImageFormat::kTiff, 8, 3, false},
      {"RGB Deflate with predictor", zip.c_str(), kTiff, ImageFormat::kTiff, 8, 3, false},
      {"RGB tiled", tiled.c_str(), kTiff, ImageFormat::kTiff, 8, 3, false},
      {"RGB in separate planes", separate.c_str(), kTiff, ImageFormat::kTiff, 8, 3, false},
      {"RGB in separate tiled planes", both.c_str(), kTiff, ImageFormat::kTiff, 8, 3, false},
      {"RGB 16-bit by ImageMagick", "convert ours.ppm -evaluate multiply 0.9973 -depth 16 tiff:f",
       kTiff, ImageFormat::kTiff, 16, 3, false},
      {"RGBA by ImageMagick",
       "convert ours.ppm -alpha set -channel A -fx i/w +channel -depth 8 tiff:f", kMagickNoAlpha,
       ImageFormat::kTiff, 8, 4, true},
      {"palette", "pnmquant 200 ours.ppm 2>/dev/null | pnmtotiff > f 2>/dev/null", kTiff,
       ImageFormat::kTiff, 8, 3, false},
  };
  for (const Form& form : forms) Check(form);
}

// JPEG inside TIFF decodes through libjpeg as ImageMagick's reading does.
TEST_F(FormatsInteropTest, JpegInTiffMatchesImageMagick) {
  const Form form = {"RGB as JPEG YCbCr",
                     "pnmtotiff ours.ppm > b.tif 2>/dev/null && tiffcp -c jpeg b.tif f",
                     "convert f ppm:-", ImageFormat::kTiff, 8, 3, false};
  Check(form);
}

TEST_F(FormatsInteropTest, WebpFormsMatchDwebp) {
  constexpr const char* kWebp = "dwebp -quiet -ppm f -o -";
  const Form forms[] = {
      {"lossless", "cwebp -quiet -lossless ours.ppm -o f", kWebp, ImageFormat::kWebp, 8, 3,
       false},
      {"lossy", "cwebp -quiet -q 80 ours.ppm -o f", kWebp, ImageFormat::kWebp, 8, 3, false},
      {"lossy from gray", "cwebp -quiet -q 60 ours.pgm -o f", kWebp, ImageFormat::kWebp, 8, 3,
       false},
      {"lossless with alpha",
       "convert ours.ppm -alpha set -channel A -fx i/w +channel png:a.png && "
       "cwebp -quiet -lossless -exact a.png -o f",
       kWebp, ImageFormat::kWebp, 8, 4, true},
      {"lossy with alpha",
       "convert ours.ppm -alpha set -channel A -fx i/w +channel png:a.png && "
       "cwebp -quiet -q 70 a.png -o f",
       kWebp, ImageFormat::kWebp, 8, 4, true},
  };
  for (const Form& form : forms) Check(form);
}

TEST_F(FormatsInteropTest, JpegFromCjpegMatchesDjpeg) {
  const Form forms[] = {
      {"cjpeg colour 4:4:4", "cjpeg -sample 1x1 -quality 90 ours.ppm > f", "djpeg -pnm f",
       ImageFormat::kJpeg, 8, 3, false},
      {"cjpeg gray", "cjpeg -grayscale ours.ppm > f", "djpeg -pnm f", ImageFormat::kJpeg, 8, 1,
       false},
  };
  for (const Form& form : forms) Check(form);
}

// CMYK is refused by name in both formats that can hold it.
TEST_F(FormatsInteropTest, InksAreRefusedByName) {
  ASSERT_EQ(RunProcess("convert ours.ppm -colorspace CMYK cmyk.tif", dir_.path()).status, 0);
  LoadedImage image;
  EXPECT_EQ(LoadImage(dir_.File("cmyk.tif").c_str(), image).reason,
            "TIFF in CMYK or other inks is not read");
  // (ImageMagick writes the file but fails on a predictor tag it sets.)
  RunProcess("convert ours.ppm -define quantum:format=floating-point -depth 32 f.tif", dir_.path());
  ASSERT_TRUE(test::FileExists(dir_.File("f.tif")));
  EXPECT_EQ(LoadImage(dir_.File("f.tif").c_str(), image).reason,
            "TIFF of floating-point samples is not read");
}

// What grayedge writes, as the tools read it.
TEST_F(FormatsInteropTest, OutputReadsInTheFormatsOwnTools) {
  for (const char* input : {"ours.pgm", "ours.ppm"}) {
    SCOPED_TRACE(input);
    LoadedImage image;
    ASSERT_TRUE(LoadImage(dir_.File(input).c_str(), image).ok());
    const Pixels ours = FromLoaded(image);
    auto write = [&](const char* name, FileFormat format) {
      std::FILE* out = std::fopen(dir_.File(name).c_str(), "wb");
      const Status status = image.colour ? WriteImage(out, image.rgb, format)
                                         : WriteImage(out, image.gray, format);
      std::fclose(out);
      ASSERT_TRUE(status.ok()) << name << ": " << status.reason;
    };
    write("o.tif", FileFormat::kTiff);
    write("o.webp", FileFormat::kWebp);
    write("o.jpg", FileFormat::kJpeg);
    write("o.pam", FileFormat::kPam);
    write("o.png", FileFormat::kPng);

    // TIFF: deflate with the predictor, in libtiff's own reading and
    // ImageMagick's.
    const auto described = RunProcess("tiffinfo o.tif", dir_.path());
    EXPECT_NE(described.out.find("AdobeDeflate"), std::string::npos) << described.out;
    EXPECT_NE(described.out.find("horizontal differencing"), std::string::npos);
    EXPECT_EQ(Listing("tifftopnm o.tif 2>/dev/null"), ours);
    EXPECT_EQ(RunProcess("tiffcp o.tif copy.tif", dir_.path()).status, 0);
    EXPECT_EQ(Listing("convert o.tif " + std::string(image.colour ? "ppm" : "pgm") + ":-"), ours);
    // WebP: lossless, so dwebp gives the samples back (gray in all three).
    EXPECT_EQ(Listing("dwebp -quiet -ppm o.webp -o -"),
              image.colour ? ours : test::AsColour(ours));
    // JPEG: djpeg decodes what the loader decodes.
    LoadedImage jpeg;
    ASSERT_TRUE(LoadImage(dir_.File("o.jpg").c_str(), jpeg).ok());
    EXPECT_EQ(Listing("djpeg -pnm o.jpg"), FromLoaded(jpeg));
    EXPECT_EQ(jpeg.colour, image.colour);
    // PAM through netpbm; every format known to ImageMagick by its content.
    EXPECT_EQ(Listing("pamtopnm o.pam"), ours);
    const auto kinds = RunProcess(
        "for f in o.tif o.webp o.jpg o.pam o.png; do identify -format '%m ' $f; done",
        dir_.path());
    EXPECT_EQ(kinds.out, "TIFF WEBP JPEG PAM PNG ") << kinds.err;
  }
}

// A float plane as a TIFF: libtiff reads back every float to the bit (the
// signs, values above 1, a subnormal, infinities, a NaN's payload), through
// deflate and the floating-point predictor; strips of one row and of
// several; a plane without pixels is refused and leaves the file as it was.
TEST_F(FormatsInteropTest, FloatPlanesReadBackToTheBit) {
  struct Size {
    int width, height;
  };
  for (const Size size : {Size{37, 23}, Size{1, 5}, Size{9, 1}, Size{70000, 3}}) {
    SCOPED_TRACE(std::to_string(size.width) + "x" + std::to_string(size.height));
    std::vector<float> values(static_cast<std::size_t>(size.width) * size.height);
    std::uint32_t state = 12345;
    for (float& v : values) {
      state = state * 1664525u + 1013904223u;
      std::memcpy(&v, &state, sizeof v);  // every bit pattern, NaNs too
    }
    const float special[] = {0.0f, -0.0f, 1.0f, 3.5f, -2.25f, 1e-45f,
                             std::numeric_limits<float>::infinity()};
    std::copy(special, special + std::min(values.size(), std::size(special)), values.begin());
    const std::string path = dir_.File("plane.tif");
    ASSERT_TRUE(WriteFloatTiff(path.c_str(), size.width, size.height, values.data()).ok());
    const auto described = RunProcess("tiffinfo plane.tif", dir_.path());
    EXPECT_NE(described.out.find("IEEE floating point"), std::string::npos) << described.out;
    EXPECT_NE(described.out.find("AdobeDeflate"), std::string::npos);
    EXPECT_NE(described.out.find("floating point predictor"), std::string::npos);
    TIFF* tiff = TIFFOpen(path.c_str(), "r");
    ASSERT_NE(tiff, nullptr);
    std::uint32_t width = 0, height = 0;
    std::uint16_t bits = 0, format = 0;
    TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &width);
    TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &height);
    TIFFGetField(tiff, TIFFTAG_BITSPERSAMPLE, &bits);
    TIFFGetField(tiff, TIFFTAG_SAMPLEFORMAT, &format);
    EXPECT_EQ(width, static_cast<std::uint32_t>(size.width));
    EXPECT_EQ(height, static_cast<std::uint32_t>(size.height));
    EXPECT_EQ(bits, 32);
    EXPECT_EQ(format, SAMPLEFORMAT_IEEEFP);
    std::vector<float> row(static_cast<std::size_t>(size.width));
    int differing = 0;
    for (int y = 0; y < size.height; ++y) {
      ASSERT_EQ(TIFFReadScanline(tiff, row.data(), static_cast<std::uint32_t>(y)), 1);
      differing += std::memcmp(row.data(), values.data() + static_cast<std::size_t>(y) * size.width,
                               row.size() * sizeof(float)) != 0;
    }
    TIFFClose(tiff);
    EXPECT_EQ(differing, 0);
  }
  const std::string before = test::ReadFileBytes(dir_.File("plane.tif"));
  const float one = 1;
  EXPECT_EQ(WriteFloatTiff(dir_.File("plane.tif").c_str(), 0, 1, &one).code,
            Status::Code::kInvalidArgument);
  EXPECT_EQ(WriteFloatTiff(dir_.File("plane.tif").c_str(), 1, 1, nullptr).code,
            Status::Code::kInvalidArgument);
  EXPECT_TRUE(test::ReadFileBytes(dir_.File("plane.tif")) == before);
  EXPECT_EQ(test::DirectoryEntries(dir_.path()).size(), 3u);  // no temporary file left
}

// A bilevel TIFF of `compression` (with `group3` options for fax group 3)
// written by libtiff, or a PackBits one whose single strip is `packbits`
// as given; returns the strip's offset and size.
struct StripAt {
  std::uint64_t offset = 0, size = 0;
};
StripAt WriteTestTiff(const std::string& path, int compression, std::uint32_t group3,
                      const std::string& packbits = "") {
  const int width = packbits.empty() ? 64 : 4, height = packbits.empty() ? 48 : 2;
  TIFF* t = TIFFOpen(path.c_str(), "w");
  if (!t) return {};
  TIFFSetField(t, TIFFTAG_IMAGEWIDTH, width);
  TIFFSetField(t, TIFFTAG_IMAGELENGTH, height);
  TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, packbits.empty() ? 1 : 8);
  TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 1);
  TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
  TIFFSetField(t, TIFFTAG_COMPRESSION, compression);
  if (compression == COMPRESSION_CCITTFAX3) TIFFSetField(t, TIFFTAG_GROUP3OPTIONS, group3);
  TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, height);
  if (packbits.empty()) {
    std::vector<unsigned char> row(width / 8);
    for (int y = 0; y < height; ++y) {
      for (int i = 0; i < width / 8; ++i) row[i] = (y / 4 + i) % 3 ? 0x0f ^ (y * 7) : 0xf0;
      TIFFWriteScanline(t, row.data(), static_cast<std::uint32_t>(y), 0);
    }
  } else {
    TIFFWriteRawStrip(t, 0, const_cast<char*>(packbits.data()),
                      static_cast<tmsize_t>(packbits.size()));
  }
  TIFFClose(t);
  StripAt strip;
  t = TIFFOpen(path.c_str(), "r");
  if (!t) return strip;
  const std::uint64_t* offsets = nullptr;
  const std::uint64_t* sizes = nullptr;
  if (TIFFGetField(t, TIFFTAG_STRIPOFFSETS, &offsets) &&
      TIFFGetField(t, TIFFTAG_STRIPBYTECOUNTS, &sizes)) {
    strip = {offsets[0], sizes[0]};
  }
  TIFFClose(t);
  return strip;
}

// A palette TIFF of 16 x 16 pixels, pixel i of index i, its map's entries
// `map(i, channel)`.
template <typename Map>
void WritePaletteTiff(const std::string& path, const Map& map) {
  TIFF* t = TIFFOpen(path.c_str(), "w");
  ASSERT_NE(t, nullptr);
  TIFFSetField(t, TIFFTAG_IMAGEWIDTH, 16);
  TIFFSetField(t, TIFFTAG_IMAGELENGTH, 16);
  TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 8);
  TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 1);
  TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_PALETTE);
  std::vector<std::uint16_t> red(256), green(256), blue(256);
  for (int i = 0; i < 256; ++i) {
    red[i] = map(i, 0);
    green[i] = map(i, 1);
    blue[i] = map(i, 2);
  }
  TIFFSetField(t, TIFFTAG_COLORMAP, red.data(), green.data(), blue.data());
  unsigned char row[16];
  for (int y = 0; y < 16; ++y) {
    for (int x = 0; x < 16; ++x) row[x] = static_cast<unsigned char>(16 * y + x);
    TIFFWriteScanline(t, row, static_cast<std::uint32_t>(y), 0);
  }
  TIFFClose(t);
}

// Writers that put 8-bit entries in the 16-bit colour map (no entry above
// 255) mean them as 8-bit colours, as libtiff's tools and ImageMagick take
// them; a true 16-bit map is scaled.
TEST_F(FormatsInteropTest, PaletteMapsOfEightBitEntriesAreReadAsEightBit) {
  const auto eight = [](int i, int c) { return static_cast<std::uint16_t>((i * (c + 3) + 40 * c) % 256); };
  const auto wide = [&eight](int i, int c) { return static_cast<std::uint16_t>(eight(i, c) * 257); };
  WritePaletteTiff(dir_.File("eight.tif"), eight);
  WritePaletteTiff(dir_.File("wide.tif"), wide);
  std::vector<int> expected;
  for (int i = 0; i < 256; ++i) {
    for (int c = 0; c < 3; ++c) expected.push_back(eight(i, c));
  }
  for (const char* file : {"eight.tif", "wide.tif"}) {
    SCOPED_TRACE(file);
    LoadedImage image;
    ASSERT_TRUE(LoadImage(dir_.File(file).c_str(), image).ok());
    EXPECT_EQ(test::Samples(image), expected);
    EXPECT_EQ(FromLoaded(image), Listing(std::string("tifftopnm ") + file + " 2>/dev/null"));
    EXPECT_EQ(FromLoaded(image), Listing(std::string("convert ") + file + " ppm:-"));
  }
}

int libtiffMessages = 0;
void CountMessage(const char*, const char*, va_list) { ++libtiffMessages; }

// Whether libtiff warns or fails as it decodes every strip of `path`.
bool LibtiffComplains(const std::string& path) {
  const TIFFErrorHandler error = TIFFSetErrorHandler(CountMessage);
  const TIFFErrorHandler warning = TIFFSetWarningHandler(CountMessage);
  libtiffMessages = 0;
  if (TIFF* t = TIFFOpen(path.c_str(), "r")) {
    std::vector<unsigned char> strip(static_cast<std::size_t>(TIFFStripSize(t)));
    for (tstrip_t i = 0; i < TIFFNumberOfStrips(t); ++i) {
      if (TIFFReadEncodedStrip(t, i, strip.data(), -1) < 0) ++libtiffMessages;
    }
    TIFFClose(t);
  }
  TIFFSetErrorHandler(error);
  TIFFSetWarningHandler(warning);
  return libtiffMessages > 0;
}

// Fax and PackBits data that libtiff decodes with a warning or an error
// ("Bad code word", "Premature EOL", "Line length mismatch", "Discarding
// N bytes to avoid buffer overrun") yields a guessed picture: refused.
TEST_F(FormatsInteropTest, DamagedFaxAndPackBitsDataIsRefused) {
  const struct {
    const char* name;
    int compression;
    std::uint32_t group3;
  } codecs[] = {
      {"g4", COMPRESSION_CCITTFAX4, 0},
      {"g3-1d", COMPRESSION_CCITTFAX3, 0},
      {"g3-2d", COMPRESSION_CCITTFAX3, GROUP3OPT_2DENCODING},
  };
  for (const auto& codec : codecs) {
    SCOPED_TRACE(codec.name);
    const std::string path = dir_.File("fax.tif");
    const StripAt strip = WriteTestTiff(path, codec.compression, codec.group3);
    ASSERT_GT(strip.size, 40u);
    LoadedImage good;
    ASSERT_TRUE(LoadImage(path.c_str(), good).ok());
    EXPECT_EQ(Listing(std::string("tifftopnm ") + path), FromLoaded(good));
    const std::string bytes = test::ReadFileBytes(path);
    int complained = 0;
    for (const char fill : {'\x00', '\xff', '\x55', '\xa3'}) {
      for (const std::uint64_t at : {strip.size / 8, strip.size / 3, strip.size * 2 / 3}) {
        SCOPED_TRACE(std::to_string(at) + " " + std::to_string(fill & 0xff));
        std::string damaged = bytes;
        damaged.replace(strip.offset + at, 6, 6, fill);
        test::WriteFileBytes(dir_.File("damaged.tif"), damaged);
        LoadedImage image = good;
        const Status status = LoadImage(dir_.File("damaged.tif").c_str(), image);
        // Damage that leaves a valid code stream is a picture like any other.
        if (!LibtiffComplains(dir_.File("damaged.tif"))) continue;
        ++complained;
        EXPECT_EQ(status.reason.rfind("TIFF is broken: its data: ", 0), 0u) << status.reason;
        EXPECT_EQ(FromLoaded(image), FromLoaded(good));  // untouched
      }
    }
    EXPECT_GE(complained, 8);
  }
  // PackBits for 4 x 2 bytes: 8 literal bytes, and then a literal run of 10.
  const std::string exact = std::string("\x07") + "abcdefgh";
  WriteTestTiff(dir_.File("packed.tif"), COMPRESSION_PACKBITS, 0, exact);
  LoadedImage image;
  ASSERT_TRUE(LoadImage(dir_.File("packed.tif").c_str(), image).ok());
  EXPECT_EQ(test::Samples(image), (std::vector<int>{'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h'}));
  WriteTestTiff(dir_.File("packed.tif"), COMPRESSION_PACKBITS, 0,
                std::string("\x09") + "abcdefghij");
  EXPECT_EQ(LoadImage(dir_.File("packed.tif").c_str(), image).reason,
            "TIFF is broken: its data: Discarding 2 bytes to avoid buffer overrun");
}

}  // namespace
}  // namespace grayedge
