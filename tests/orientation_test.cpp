// Exif orientation: every file format that carries one, read as shown by
// default and as stored with --no-orient, each against ImageMagick's
// -auto-orient; and blocks that cannot be read, ignored with a warning.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "grayedge/image_loader.h"
#include "tests/support/exif_files.h"
#include "tests/support/files.h"
#include "tests/support/programs.h"

namespace grayedge {
namespace {

using test::ReadFileBytes;
using test::RunProcess;
using test::TempDir;
using test::Tool;
using test::WriteFileBytes;

constexpr int kWidth = 7, kHeight = 5;  // no turn or mirror maps it onto itself

// ImageMagick's names of orientations 1 to 8.
const char* const kMagickNames[] = {"", "TopLeft", "TopRight", "BottomRight", "BottomLeft",
                                    "LeftTop", "RightTop", "RightBottom", "LeftBottom"};

std::string Pixels() {
  std::string rgb;
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      rgb += static_cast<char>(30 * x + 10);
      rgb += static_cast<char>(50 * y + 5);
      rgb += static_cast<char>((x * 37 + y * 91) % 256);
    }
  }
  return rgb;
}

// Samples and size of an image file, as the loader reads it with `load`.
struct Raster {
  int width = 0, height = 0;
  std::vector<unsigned char> samples;
  bool operator==(const Raster& o) const {
    return width == o.width && height == o.height && samples == o.samples;
  }
};

Raster Read(const std::string& path, const LoadOptions& load = {}) {
  LoadedImage image;
  const Status status = LoadImage(path.c_str(), image, load);
  EXPECT_TRUE(status.ok()) << path << ": " << status.reason;
  Raster r;
  const bool colour = image.colour;
  r.width = colour ? image.rgb.width : image.gray.width;
  r.height = colour ? image.rgb.height : image.gray.height;
  unsigned char** rows = colour ? image.rgb.data : image.gray.data;
  for (int y = 0; y < r.height; ++y) {
    r.samples.insert(r.samples.end(), rows[y], rows[y] + (colour ? 3 : 1) * r.width);
  }
  return r;
}

class OrientationTest : public testing::Test {
 protected:
  void SetUp() override {
    WriteFileBytes(dir_.File("src.ppm"), test::RawPpm(kWidth, kHeight, {}).substr(0, 0) +
                                             "P6\n7 5\n255\n" + Pixels());
    const auto made = RunProcess(
        "convert src.ppm base.png && convert src.ppm -quality 95 base.jpg && "
        "convert src.ppm -define webp:lossless=true base.webp",
        dir_.path());
    ASSERT_EQ(made.status, 0) << made.err;
  }
  // The file of `format` holding the picture with orientation `o`.
  std::string Make(const std::string& format, int o, bool bigEndian = false) {
    const std::string name = "f" + std::to_string(o) + (bigEndian ? "b." : ".") + format;
    const std::string exif = test::ExifBlock(o, bigEndian);
    std::string bytes;
    if (format == "jpg") bytes = test::WithJpegExif(ReadFileBytes(dir_.File("base.jpg")), exif);
    if (format == "png") bytes = test::WithPngExif(ReadFileBytes(dir_.File("base.png")), exif);
    if (format == "webp") {
      bytes = test::WithWebpExif(ReadFileBytes(dir_.File("base.webp")), exif, kWidth, kHeight);
    }
    if (format == "tif") bytes = test::OrientedTiff(kWidth, kHeight, Pixels(), o);
    WriteFileBytes(dir_.File(name), bytes);
    return name;
  }
  TempDir dir_;
};

// For every orientation and format: `gray` gives the --no-orient output
// turned by ImageMagick as the tag says; the loader's colour image equals
// ImageMagick's own -auto-orient of the file; info says the orientation.
TEST_F(OrientationTest, EveryOrientationOfEveryFormatReadsAsShown) {
  for (const std::string format : {"jpg", "png", "webp", "tif"}) {
    for (int o = 1; o <= 8; ++o) {
      for (const bool big : {false, true}) {
        if (big && format == "tif") continue;
        const std::string f = Make(format, o, big);
        SCOPED_TRACE(f);
        const auto run = RunProcess(
            Tool("gray " + f + " shown.pgm") + " && " + Tool("gray --no-orient " + f + " stored.pgm") +
                " && convert stored.pgm -orient " + kMagickNames[o] + " -auto-orient turned.pgm" +
                " && convert " + f + " -auto-orient -depth 8 magick.ppm",
            dir_.path());
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.err, "");
        const Raster shown = Read(dir_.File("shown.pgm"));
        EXPECT_EQ(shown.width, o >= 5 ? kHeight : kWidth);
        EXPECT_TRUE(shown == Read(dir_.File("turned.pgm")));
        LoadOptions stored;
        stored.orient = false;
        EXPECT_TRUE(Read(dir_.File("stored.pgm")) == Read(dir_.File(f), [] {
                      LoadOptions l;
                      l.orient = false;
                      l.gray = true;
                      return l;
                    }()));
        // ImageMagick 6 turns JPEG and TIFF by their orientation, not yet
        // PNG and WebP (their turn is checked through stored.pgm above).
        if (format == "jpg" || format == "tif") {
          EXPECT_TRUE(Read(dir_.File(f)) == Read(dir_.File("magick.ppm")));
        }
        EXPECT_FALSE(Read(dir_.File(f), stored) == Read(dir_.File(f)) && o != 1);

        const auto info = RunProcess(Tool("info " + f), dir_.path());
        const std::string said = o == 1 ? "channels 3\n"
                                        : ", orientation " + std::to_string(o) + ", shown " +
                                              (o >= 5 ? "5 by 7" : "7 by 5") + "\n";
        EXPECT_NE(info.out.find(said), std::string::npos) << info.out;
      }
    }
  }
}

// Exif blocks as writers put them: PNG's eXIf with the "Exif\0\0" that JPEG
// needs (libspng drops it; viewers read it).
TEST_F(OrientationTest, PngExifAfterJpegsPrefixIsRead) {
  WriteFileBytes(dir_.File("p.png"), test::WithPngExif(ReadFileBytes(dir_.File("base.png")),
                                                      std::string("Exif\0\0", 6) + test::ExifBlock(6)));
  LoadedImage image;
  ASSERT_TRUE(LoadImage(dir_.File("p.png").c_str(), image).ok());
  EXPECT_EQ(image.info.orientation, 6);
  EXPECT_EQ(image.orientation, 6);
  EXPECT_EQ(image.rgb.width, kHeight);
}

// A block that cannot be read is ignored, with a warning: the image as
// stored, never a failure.
TEST_F(OrientationTest, BrokenExifIsIgnoredWithAWarning) {
  const std::string good = test::ExifBlock(6);
  const struct {
    const char* what;
    std::string exif;
  } cases[] = {
      {"empty", ""},
      {"cut in the header", good.substr(0, 6)},
      {"bad byte order", "IM" + good.substr(2)},
      {"no 42", good.substr(0, 2) + std::string("\x2b\0", 2) + good.substr(4)},
      {"directory past the end", good.substr(0, 4) + std::string("\xff\xff\xff\xff", 4) + good.substr(8)},
      {"directory cut short", good.substr(0, 8 + 2 + 12 + 6)},
      {"orientation 0", test::ExifBlock(0)},
      {"orientation 9", test::ExifBlock(9)},
      {"orientation as a long", [&] {
         std::string e = good;
         e[8 + 2 + 12 + 2] = 4;  // the type of the second entry
         return e;
       }()},
  };
  const Raster stored = Read(dir_.File("base.jpg"));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    WriteFileBytes(dir_.File("bad.jpg"), test::WithJpegExif(ReadFileBytes(dir_.File("base.jpg")), c.exif));
    LoadedImage image;
    ASSERT_TRUE(LoadImage(dir_.File("bad.jpg").c_str(), image).ok());
    EXPECT_EQ(image.info.orientation, 1);
    EXPECT_NE(image.info.exifProblem, "");
    EXPECT_TRUE(Read(dir_.File("bad.jpg")) == stored);
    const auto run = RunProcess(Tool("gray bad.jpg out.pgm"), dir_.path());
    EXPECT_EQ(run.status, 0);
    EXPECT_NE(run.err.find("grayedge: bad.jpg: warning: its Exif block is ignored ("),
              std::string::npos)
        << run.err;
  }
  // The same in the other formats' places for it.
  WriteFileBytes(dir_.File("bad.png"), test::WithPngExif(ReadFileBytes(dir_.File("base.png")), std::string("MM\0*\0\0\0\x7f", 8)));
  WriteFileBytes(dir_.File("bad.webp"), test::WithWebpExif(ReadFileBytes(dir_.File("base.webp")), "II*", kWidth, kHeight));
  WriteFileBytes(dir_.File("bad.tif"), test::OrientedTiff(kWidth, kHeight, Pixels(), 9));
  // libspng drops this one (II but no more) without a word.
  WriteFileBytes(dir_.File("bad2.png"), test::WithPngExif(ReadFileBytes(dir_.File("base.png")), "II"));
  for (const char* f : {"bad.png", "bad2.png", "bad.webp", "bad.tif"}) {
    SCOPED_TRACE(f);
    const auto run = RunProcess(Tool(std::string("gray ") + f + " out.pgm"), dir_.path());
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.err.find("its Exif block is ignored"), std::string::npos) << run.err;
    EXPECT_TRUE(Read(dir_.File(f)) == Read(dir_.File("base.png")));
  }
}

}  // namespace
}  // namespace grayedge
