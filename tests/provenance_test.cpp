// Text in image files: written by the library and read back by its loader
// and by the formats' own tools; the programs' outputs recording how they
// were made, which info shows; Netpbm outputs left as they were.
// CI installs the tools (imagemagick, libtiff-tools, libjpeg-turbo-progs, webp).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "grayedge/canny_options.h"
#include "grayedge/gray_image.h"
#include "grayedge/image_loader.h"
#include "grayedge/image_writer.h"
#include "tests/support/files.h"
#include "tests/support/pixel_listing.h"
#include "tests/support/programs.h"
#include "tests/support/shapes.h"

namespace grayedge {
namespace {

using test::ReadFileBytes;
using test::RunProcess;
using test::TempDir;
using test::Tool;
using test::WriteFileBytes;

// Quotes, a line feed, XML's and the shell's special characters, a tab and
// letters beyond ASCII.
const std::string kOddValue = "it's \"odd\"\nline two <&> \t caf\xC3\xA9 $(x) `y` \\ end";

struct TextFormat {
  FileFormat format;
  const char* name;
};
constexpr TextFormat kTextFormats[] = {{FileFormat::kPng, "png"},
                                       {FileFormat::kTiff, "tif"},
                                       {FileFormat::kJpeg, "jpg"},
                                       {FileFormat::kWebp, "webp"}};

std::vector<ImageText> SoftwareAndDescription() {
  return {{kSoftwareKey, "grayedge test"}, {kDescriptionKey, kOddValue}};
}

std::string Encoded(const GrayImage& image, FileFormat format,
                    const std::vector<ImageText>& text) {
  WriteOptions options;
  options.text = text;
  std::vector<unsigned char> bytes;
  const Status status = EncodeImage(image, format, bytes, options);
  EXPECT_TRUE(status.ok()) << status.reason;
  return std::string(bytes.begin(), bytes.end());
}

bool SameText(const std::vector<ImageText>& a, const std::vector<ImageText>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a[i].key != b[i].key || a[i].value != b[i].value) return false;
  }
  return true;
}

// Every format with text gives it back as written, to the header reader
// and to the loader, whatever characters it holds; the pixels are those
// of the file without text.
TEST(ImageTextTest, EveryFormatGivesItsTextBack) {
  TempDir dir;
  // Noise, so that a WebP's XMP chunk, after the image, lies beyond the
  // first bytes that tell the header.
  const GrayImage image = test::Noise(90, 120, 7);
  for (const TextFormat& f : kTextFormats) {
    SCOPED_TRACE(f.name);
    const std::string path = dir.File(std::string("t.") + f.name);
    WriteFileBytes(path, Encoded(image, f.format, SoftwareAndDescription()));
    ImageInfo info;
    ASSERT_TRUE(ReadImageInfo(path.c_str(), info).ok());
    EXPECT_TRUE(SameText(info.text, SoftwareAndDescription()));
    LoadedImage loaded, plain;
    ASSERT_TRUE(LoadImage(path.c_str(), loaded).ok());
    EXPECT_TRUE(SameText(loaded.info.text, SoftwareAndDescription()));
    const std::string without = Encoded(image, f.format, {});
    ASSERT_TRUE(DecodeImage(without.data(), without.size(), plain).ok());
    EXPECT_TRUE(plain.info.text.empty());
    EXPECT_EQ(test::Samples(loaded), test::Samples(plain));
  }
  // PNG keeps any key, in order; ASCII values in tEXt, others in iTXt.
  const std::vector<ImageText> keyed = {{"Comment", "plain\n\t\"it's\""},
                                        {"Title", "caf\xC3\xA9"}};
  const std::string png = Encoded(image, FileFormat::kPng, keyed);
  EXPECT_NE(png.find(std::string("tEXtComment\0plain\n", 18)), std::string::npos);
  EXPECT_NE(png.find("iTXtTitle"), std::string::npos);
  LoadedImage loaded;
  ASSERT_TRUE(DecodeImage(png.data(), png.size(), loaded).ok());
  EXPECT_TRUE(SameText(loaded.info.text, keyed));
}

// What a format cannot hold is refused before a byte is written.
TEST(ImageTextTest, TextAFormatCannotHoldIsRefused) {
  const GrayImage image = test::Scene(8, 8);
  const struct {
    FileFormat format;
    ImageText entry;
    const char* reason;
  } cases[] = {
      {FileFormat::kTiff, {"Comment", "x"}, "holds the keys 'Software' and 'Description' only"},
      {FileFormat::kWebp, {"Title", "x"}, "holds the keys 'Software' and 'Description' only"},
      {FileFormat::kWebp, {kDescriptionKey, "bell\a"}, "XMP holds no control character"},
      {FileFormat::kPng, {std::string(80, 'k'), "x"}, "a key is 1 to 79 printable"},
      {FileFormat::kPng, {"two  spaces", "x"}, "a key is 1 to 79"},
      {FileFormat::kPng, {"", "x"}, "a key is 1 to 79"},
      {FileFormat::kPng, {kDescriptionKey, std::string("a\0b", 3)}, "holds a NUL byte"},
      {FileFormat::kTiff, {kSoftwareKey, "\xFF\xFE"}, "is not UTF-8"},
      {FileFormat::kJpeg, {kDescriptionKey, std::string(65534, 'x')}, "at most 65533 bytes"},
      {FileFormat::kJpeg, {"a: b", "x"}, "holds no \": \""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reason);
    WriteOptions options;
    options.text = {c.entry};
    std::vector<unsigned char> bytes = {1, 2, 3};
    const Status status = EncodeImage(image, c.format, bytes, options);
    EXPECT_EQ(status.code, Status::Code::kInvalidArgument);
    EXPECT_NE(status.reason.find(c.reason), std::string::npos) << status.reason;
    EXPECT_EQ(bytes, (std::vector<unsigned char>{1, 2, 3}));
  }
  // A key given twice cannot both fill one TIFF tag.
  WriteOptions twice;
  twice.text = {{kSoftwareKey, "a"}, {kSoftwareKey, "b"}};
  std::vector<unsigned char> bytes;
  EXPECT_FALSE(EncodeImage(image, FileFormat::kTiff, bytes, twice).ok());
  EXPECT_TRUE(EncodeImage(image, FileFormat::kPng, bytes, twice).ok());
}

// Netpbm files carry no text: the bytes are those written without it.
TEST(ImageTextTest, NetpbmBytesStayAsTheyAre) {
  const GrayImage image = test::Scene(9, 13);
  for (const FileFormat format : {FileFormat::kPgm, FileFormat::kPpm, FileFormat::kPam}) {
    EXPECT_EQ(Encoded(image, format, SoftwareAndDescription()), Encoded(image, format, {}));
  }
}

// The formats' own tools and ImageMagick show the text as written.
TEST(ImageTextTest, ThePeersReadTheText) {
  TempDir dir;
  const GrayImage image = test::Scene(16, 16);
  const std::vector<ImageText> text = {{kSoftwareKey, "grayedge test"},
                                       {kDescriptionKey, "sigma=1 name='a \"b\" <c>'"}};
  for (const TextFormat& f : kTextFormats) {
    WriteFileBytes(dir.File(std::string("t.") + f.name), Encoded(image, f.format, text));
  }
  const auto shows = [&](const std::string& command, const std::vector<std::string>& lines) {
    const auto result = RunProcess(command + " 2>&1", dir.path());
    for (const std::string& line : lines) {
      EXPECT_NE(result.out.find(line), std::string::npos) << command << ":\n" << result.out;
    }
  };
  shows("identify -verbose t.png", {"    Software: grayedge test\n",
                                    "    Description: sigma=1 name='a \"b\" <c>'\n"});
  shows("identify -verbose t.tif", {"    tiff:software: grayedge test\n",
                                    "    comment: sigma=1 name='a \"b\" <c>'\n"});
  shows("tiffinfo t.tif", {"Software: grayedge test", "ImageDescription: sigma=1 name='a \"b\" <c>'"});
  // ImageMagick 6.9 keeps a JPEG's last comment only.
  shows("identify -verbose t.jpg", {"comment: Description: sigma=1 name='a \"b\" <c>'\n"});
  shows("rdjpgcom t.jpg", {"Software: grayedge test\n", "Description: sigma=1 name='a \"b\" <c>'"});
  // ImageMagick 6.9 calls any WebP XMP chunk corrupt (webpmux's own too).
  shows("webpmux -get xmp t.webp -o -", {"<xmp:CreatorTool>grayedge test</xmp:CreatorTool>",
                                         "sigma=1 name='a &quot;b&quot; &lt;c&gt;'</rdf:li>"});
  shows("webpinfo t.webp", {"Chunk XMP "});
}

// Text other tools write reads back: XMP in attribute form (webpmux puts
// it in the container), a JPEG comment that names no key.
TEST(ImageTextTest, OtherWritersTextReads) {
  TempDir dir;
  const GrayImage image = test::Scene(16, 16);
  WriteFileBytes(dir.File("plain.webp"), Encoded(image, FileFormat::kWebp, {}));
  WriteFileBytes(dir.File("x.xmp"),
                 "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF xmlns:rdf=\"http://www.w3.org/"
                 "1999/02/22-rdf-syntax-ns#\"><rdf:Description rdf:about=\"\" xmlns:xmp=\"http://"
                 "ns.adobe.com/xap/1.0/\" xmp:CreatorTool=\"a &amp; b &#233;\"/></rdf:RDF>"
                 "</x:xmpmeta>");
  ASSERT_EQ(RunProcess("webpmux -set xmp x.xmp plain.webp -o x.webp", dir.path()).status, 0);
  ImageInfo info;
  ASSERT_TRUE(ReadImageInfo(dir.File("x.webp").c_str(), info).ok());
  EXPECT_TRUE(SameText(info.text, {{kSoftwareKey, "a & b \xC3\xA9"}}));

  WriteFileBytes(dir.File("t.jpg"), Encoded(image, FileFormat::kJpeg, {}));
  ASSERT_EQ(RunProcess("wrjpgcom -comment 'made by hand' t.jpg > c.jpg", dir.path()).status, 0);
  ASSERT_TRUE(ReadImageInfo(dir.File("c.jpg").c_str(), info).ok());
  EXPECT_TRUE(SameText(info.text, {{"Comment", "made by hand"}}));
}

// The value of "KEY=" in a description ("" when missing): up to the next
// space, which the program's values never hold unquoted.
std::string Field(const std::string& description, const std::string& key) {
  const std::size_t at = description.find(" " + key + "=");
  if (at == std::string::npos) return "";
  const std::size_t start = at + key.size() + 2;
  return description.substr(start, description.find(' ', start) - start);
}

std::string DescriptionOf(const std::string& path) {
  ImageInfo info;
  EXPECT_TRUE(ReadImageInfo(path.c_str(), info).ok()) << path;
  const std::string* description = FindText(info.text, kDescriptionKey);
  return description ? *description : "";
}

class ProgramTextTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(scene_.Write(dir_.File("scene.pgm").c_str()));
  }
  TempDir dir_;
  GrayImage scene_ = test::Scene(40, 56);
};

// An edge map names the program, every setting, the input and the levels
// the detector resolved, in every format with text, and info shows them.
TEST_F(ProgramTextTest, EdgeMapsRecordTheirSettingsAndLevels) {
  const struct {
    const char* options;
    ThresholdMode mode;
    float low, high;
  } cases[] = {
      {"", ThresholdMode::kRelative, 0.1f, 0.2f},
      {"--thresholds quantile --low 0.8 --high 0.9 --sigma 1.5", ThresholdMode::kQuantile, 0.8f,
       0.9f},
      {"--thresholds absolute --low 15 --high 40", ThresholdMode::kAbsolute, 15, 40},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.options);
    CannyOptions canny;
    canny.thresholds = c.mode;
    canny.low = c.low;
    canny.high = c.high;
    canny.sigma = std::string(c.options).find("1.5") != std::string::npos ? 1.5f : 1.0f;
    CannyLevels levels;
    canny.levels = &levels;
    GrayImage map = scene_;
    ASSERT_TRUE(DetectEdges(map, canny).ok());
    for (const TextFormat& f : kTextFormats) {
      SCOPED_TRACE(f.name);
      const std::string out = std::string("e.") + f.name;
      const auto run = RunProcess(Tool("edges scene.pgm " + out + " " + c.options), dir_.path());
      ASSERT_EQ(run.status, 0) << run.err;
      const std::string description = DescriptionOf(dir_.File(out));
      EXPECT_EQ(description.rfind("edges sigma=", 0), 0u) << description;
      EXPECT_EQ(Field(description, "input"), "scene.pgm");
      EXPECT_EQ(Field(description, "orientation"), "1");
      EXPECT_EQ(Field(description, "weights"), "0.3811,0.5783,0.0402");
      EXPECT_EQ(std::strtof(Field(description, "low").c_str(), nullptr), c.low);
      EXPECT_EQ(std::strtof(Field(description, "high").c_str(), nullptr), c.high);
      EXPECT_EQ(std::strtof(Field(description, "largest-magnitude").c_str(), nullptr),
                levels.largestMagnitude);
      const auto magnitude = [&levels](float level) {
        return static_cast<float>(static_cast<double>(level) * levels.normaliser);
      };
      EXPECT_EQ(std::strtof(Field(description, "high-magnitude").c_str(), nullptr),
                magnitude(levels.high));
      EXPECT_EQ(std::strtof(Field(description, "low-magnitude").c_str(), nullptr),
                magnitude(levels.low));
      for (const char* key : {"thresholds", "searched", "max-magnitude", "steady", "depth",
                              "normaliser"}) {
        EXPECT_NE(Field(description, key), "") << key << " in " << description;
      }
      // info: the first line as before, then one line an entry.
      const auto info = RunProcess(Tool("info " + out), dir_.path());
      EXPECT_EQ(info.out.substr(info.out.find('\n') + 1),
                "  Software: grayedge " GRAYEDGE_VERSION "\n  Description: " + description + "\n");
    }
    // A magnitude threshold in absolute mode is the one given.
    if (c.mode == ThresholdMode::kAbsolute) {
      EXPECT_EQ(Field(DescriptionOf(dir_.File("e.png")), "high-magnitude"), "40");
    }
  }
  // Each frame of a batch records its own input and levels.
  GrayImage flat(40, 56);
  ASSERT_TRUE(flat.Write(dir_.File("flat.pgm").c_str()));
  ASSERT_EQ(RunProcess(Tool("edges --out-dir maps --format png scene.pgm flat.pgm"), dir_.path())
                .status,
            0);
  const std::string flatText = DescriptionOf(dir_.File("maps/flat.png"));
  EXPECT_EQ(Field(flatText, "input"), "flat.pgm");
  EXPECT_EQ(Field(flatText, "largest-magnitude"), "0");
  EXPECT_NE(Field(DescriptionOf(dir_.File("maps/scene.png")), "largest-magnitude"), "0");
}

// Netpbm maps are the library's bytes, as before there was text.
TEST_F(ProgramTextTest, NetpbmMapsAreTheLibrarysBytes) {
  GrayImage map = scene_;
  ASSERT_TRUE(DetectEdges(map, CannyOptions()).ok());
  for (const FileFormat format : {FileFormat::kPgm, FileFormat::kPpm, FileFormat::kPam}) {
    const std::string out = std::string("e") + FormatExtension(format);
    ASSERT_EQ(RunProcess(Tool("edges scene.pgm " + out), dir_.path()).status, 0);
    EXPECT_EQ(ReadFileBytes(dir_.File(out)), Encoded(map, format, {})) << out;
  }
}

// A name with quotes, a line feed and letters beyond ASCII is recorded as
// one word in ASCII that a shell reads back as the name; info shows each
// entry on one line; gray and mark record theirs, never the input's text.
TEST_F(ProgramTextTest, OddNamesAreRecordedSafely) {
  const std::string name = "it's \"b\"\nc<&> caf\xC3\xA9.pgm";
  ASSERT_TRUE(scene_.Write(dir_.File(name).c_str()));
  ASSERT_EQ(RunProcess(Tool("edges \"$(printf 'it'\\''s \"b\"\\nc<&> caf\\303\\251.pgm')\" o.png"),
                       dir_.path())
                .status,
            0);
  const std::string description = DescriptionOf(dir_.File("o.png"));
  for (const char c : description) EXPECT_TRUE(c >= 32 && c < 127) << description;
  const std::size_t at = description.find(" input=") + 7;
  const std::string quoted = description.substr(at, description.find(" orientation=") - at);
  WriteFileBytes(dir_.File("echo.sh"), "printf %s " + quoted);
  const auto echoed = RunProcess("bash echo.sh", dir_.path());
  EXPECT_EQ(echoed.out, name);
  const auto info = RunProcess(Tool("info o.png"), dir_.path());
  EXPECT_EQ(std::count(info.out.begin(), info.out.end(), '\n'), 3) << info.out;

  // The library's odd value, as info shows it: control characters escaped.
  WriteFileBytes(dir_.File("odd.png"), Encoded(scene_, FileFormat::kPng, SoftwareAndDescription()));
  EXPECT_EQ(RunProcess(Tool("info odd.png"), dir_.path()).out,
            "odd.png: PNG, 56 by 40, maxval 255, depth 8, channels 1\n"
            "  Software: grayedge test\n"
            "  Description: it's \"odd\"\\nline two <&> \\t caf\xC3\xA9 $(x) `y` \\ end\n");
  ASSERT_EQ(RunProcess(Tool("gray odd.png g.png --weights bt601"), dir_.path()).status, 0);
  ImageInfo gray;
  ASSERT_TRUE(ReadImageInfo(dir_.File("g.png").c_str(), gray).ok());
  ASSERT_EQ(gray.text.size(), 2u);
  EXPECT_EQ(gray.text[0].value, "grayedge " GRAYEDGE_VERSION);
  EXPECT_EQ(gray.text[1].value,
            "gray weights=0.299,0.587,0.114 depth=file input=odd.png orientation=1");
  ASSERT_EQ(RunProcess(Tool("mark scene.pgm m.tif --square 9,9 --plus 20,20"), dir_.path()).status,
            0);
  EXPECT_EQ(DescriptionOf(dir_.File("m.tif")),
            "mark square=9,9 plus=20,20 value=255 colour=255,0,0 depth=file input=scene.pgm "
            "orientation=1");
}

}  // namespace
}  // namespace grayedge
