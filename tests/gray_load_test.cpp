// Loading colour files straight to gray (LoadOptions::gray): the rows
// converted as they decode must give the bits of a colour load converted
// afterwards, for every format and layout whose rows arrive in blocks
// (Netpbm read blocks, TIFF strips and tiles, interlaced PNG, progressive
// JPEG), with tails where the blocks do not divide the height; and a file
// that is refused leaves the image as it was. The files are made by
// ImageMagick, libtiff's tiffcp, cjpeg and cwebp (installed by .ci/run).
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "grayedge/gray_conversion.h"
#include "grayedge/image_loader.h"
#include "tests/support/files.h"

namespace grayedge {
namespace {

using test::TempDir;

// Wide enough that a Netpbm raster is read in several blocks of rows (about
// 1 MiB each) with a short one at the end; the height leaves a tail under
// strips of 7 rows and tiles of 16.
constexpr int kWidth = 4099;
constexpr int kHeight = 181;

std::vector<unsigned char> Noise(std::size_t count, unsigned seed) {
  std::mt19937 random(seed);
  std::vector<unsigned char> samples(count);
  for (unsigned char& s : samples) s = static_cast<unsigned char>(random() >> 7);
  return samples;
}

std::string Pam(int width, int height, int depth, int maxVal, const char* type,
                const std::vector<unsigned char>& samples) {
  return "P7\nWIDTH " + std::to_string(width) + "\nHEIGHT " + std::to_string(height) + "\nDEPTH " +
         std::to_string(depth) + "\nMAXVAL " + std::to_string(maxVal) + "\nTUPLTYPE " + type +
         "\nENDHDR\n" + std::string(samples.begin(), samples.end());
}

// The colour files, each named for what it tests.
const char* const kColourFiles[] = {
    "raw.ppm",      "plain.ppm",     "deep.ppm",        "max1000.ppm",    "alpha.pam",
    "deep.pam",     "rgb.png",       "interlaced.png",  "deep.png",       "palette.png",
    "deepinterlaced.png", "paletteinterlaced.png", "alphainterlaced.png",
    "alpha.png",    "baseline.jpg",  "progressive.jpg", "strips.tif",     "onestrip.tif",
    "tiles.tif",    "planes.tif",    "tiledplanes.tif", "deep.tif",       "deeptiles.tif",
    "palette.tif",  "alpha.tif",     "lossless.webp",   "lossy.webp",     "alpha.webp",
};

class GrayLoadTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new TempDir;
    const std::vector<unsigned char> rgb = Noise(std::size_t{3} * kWidth * kHeight, 1);
    test::WriteFileBytes(dir_->File("raw.ppm"), test::RawPpm(kWidth, kHeight, rgb));
    test::WriteFileBytes(dir_->File("alpha.pam"),
                         Pam(kWidth, kHeight, 4, 255, "RGB_ALPHA",
                             Noise(std::size_t{4} * kWidth * kHeight, 2)));
    test::WriteFileBytes(dir_->File("deep.pam"),
                         Pam(kWidth, kHeight, 4, 65535, "RGB_ALPHA",
                             Noise(std::size_t{8} * kWidth * kHeight, 3)));
    // Two-byte samples up to a maximum of 1000 (the depth rule applies).
    std::vector<unsigned char> max1000 = Noise(std::size_t{6} * kWidth * kHeight, 4);
    for (std::size_t i = 0; i < max1000.size(); i += 2) max1000[i] &= 3;  // below 1024
    for (std::size_t i = 0; i < max1000.size(); i += 2) {
      if ((max1000[i] << 8 | max1000[i + 1]) > 1000) max1000[i] = 0;
    }
    test::WriteFileBytes(dir_->File("max1000.ppm"),
                         "P6\n" + std::to_string(kWidth) + " " + std::to_string(kHeight) +
                             "\n1000\n" + std::string(max1000.begin(), max1000.end()));
    const test::ProcessResult made = test::RunProcess(
        "convert raw.ppm -compress none plain.ppm && "
        "convert raw.ppm -evaluate multiply 257 -depth 16 deep.ppm && "
        "convert raw.ppm rgb.png && convert raw.ppm -interlace PNG interlaced.png && "
        "convert deep.ppm PNG48:deep.png && "
        "convert raw.ppm -colors 200 PNG8:palette.png && convert alpha.pam PNG32:alpha.png && "
        "convert deep.ppm -interlace PNG PNG48:deepinterlaced.png && "
        "convert palette.png -interlace PNG PNG8:paletteinterlaced.png && "
        "convert alpha.pam -interlace PNG PNG32:alphainterlaced.png && "
        "cjpeg -quality 90 raw.ppm > baseline.jpg && "
        "cjpeg -quality 90 -progressive raw.ppm > progressive.jpg && "
        "convert raw.ppm -compress none onestrip0.tif && "
        "tiffcp -r 7 -c lzw onestrip0.tif strips.tif && "
        "tiffcp -r 181 onestrip0.tif onestrip.tif && "
        "tiffcp -t -w 16 -l 16 -c zip onestrip0.tif tiles.tif && "
        "tiffcp -p separate -r 7 onestrip0.tif planes.tif && "
        "tiffcp -t -w 32 -l 16 -p separate onestrip0.tif tiledplanes.tif && "
        "convert deep.ppm -depth 16 deep0.tif && tiffcp -r 5 deep0.tif deep.tif && "
        "tiffcp -t -w 48 -l 32 deep0.tif deeptiles.tif && "
        "convert palette.png -type Palette palette.tif && "
        "convert alpha.pam -define tiff:alpha=unassociated alpha.tif && "
        "cwebp -quiet -lossless -z 1 rgb.png -o lossless.webp && "
        "cwebp -quiet -q 70 rgb.png -o lossy.webp && "
        "cwebp -quiet -lossless -exact alpha.png -o alpha.webp",
        dir_->path());
    ASSERT_EQ(made.status, 0) << made.err;
  }
  static void TearDownTestSuite() {
    delete dir_;
    dir_ = nullptr;
  }

  static TempDir* dir_;
};

TempDir* GrayLoadTest::dir_ = nullptr;

LoadOptions Options(bool deep, bool alpha, bool gray, const GrayWeights& weights) {
  LoadOptions options;
  options.keepDepth = deep;
  options.keepAlpha = alpha;
  options.gray = gray;
  options.grayWeights = weights;
  return options;
}

template <typename Raster>
std::vector<int> SamplesOf(const Raster& raster, int channels) {
  std::vector<int> samples;
  if (!raster.data) return samples;
  for (int y = 0; y < raster.height; ++y) {
    samples.insert(samples.end(), raster.data[y], raster.data[y] + channels * raster.width);
  }
  return samples;
}

// What a gray load must equal: the colour load, converted afterwards.
LoadedImage ConvertedAfterwards(const std::string& path, const LoadOptions& colourOptions) {
  LoadedImage image;
  EXPECT_TRUE(LoadImage(path.c_str(), image, colourOptions).ok()) << path;
  EXPECT_TRUE(image.colour) << path;
  if (image.deep) {
    image.gray16 = GrayImage16(image.rgb16.height, image.rgb16.width);
    ConvertToGray(image.rgb16, image.gray16, 1, colourOptions.grayWeights);
    image.rgb16 = RgbImage16();
  } else {
    image.gray = GrayImage(image.rgb.height, image.rgb.width);
    ConvertToGray(image.rgb, image.gray, 1, colourOptions.grayWeights);
    image.rgb = RgbImage();
  }
  image.colour = false;
  return image;
}

void ExpectSame(const LoadedImage& got, const LoadedImage& want, const std::string& what) {
  EXPECT_FALSE(got.colour) << what;
  ASSERT_EQ(got.deep, want.deep) << what;
  EXPECT_EQ(got.info.format, want.info.format) << what;
  EXPECT_EQ(got.info.channels, want.info.channels) << what;
  EXPECT_EQ(got.info.maxVal, want.info.maxVal) << what;
  EXPECT_EQ(got.rgb.data, nullptr) << what;
  EXPECT_EQ(got.rgb16.data, nullptr) << what;
  if (want.deep) {
    EXPECT_EQ(got.gray16.maxVal, want.gray16.maxVal) << what;
    EXPECT_EQ(got.gray16.height, kHeight) << what;
    EXPECT_TRUE(SamplesOf(got.gray16, 1) == SamplesOf(want.gray16, 1)) << what;
  } else {
    EXPECT_EQ(got.gray.height, kHeight) << what;
    EXPECT_EQ(got.gray.width, kWidth) << what;
    EXPECT_TRUE(SamplesOf(got.gray, 1) == SamplesOf(want.gray, 1)) << what;
  }
  EXPECT_TRUE(SamplesOf(got.alpha, 1) == SamplesOf(want.alpha, 1)) << what;
  EXPECT_TRUE(SamplesOf(got.alpha16, 1) == SamplesOf(want.alpha16, 1)) << what;
}

TEST_F(GrayLoadTest, RowsConvertedAsTheyDecodeEqualConvertingAfterTheLoad) {
  for (const char* name : kColourFiles) {
    const std::string path = dir_->File(name);
    const std::string bytes = test::ReadFileBytes(path);
    // Files deeper than 8 bits also at their depth; weights other than the
    // default, which must reach the conversion.
    const bool deepFile = std::string(name).rfind("deep", 0) == 0;
    for (const bool deep : {false, true}) {
      if (deep && !deepFile) continue;
      for (const bool alpha : {false, true}) {
        const std::string what =
            std::string(name) + (deep ? " deep" : "") + (alpha ? " alpha" : "");
        const LoadedImage want = ConvertedAfterwards(path, Options(deep, alpha, false, kBt601Weights));
        const LoadOptions options = Options(deep, alpha, true, kBt601Weights);
        LoadedImage fromFile;
        ASSERT_TRUE(LoadImage(path.c_str(), fromFile, options).ok()) << what;
        ExpectSame(fromFile, want, what + " from a file");
        if (alpha) continue;
        // Read from a pipe, and from memory, the rows arrive the same way.
        std::FILE* pipe = popen(("cat '" + path + "'").c_str(), "r");
        LoadedImage fromPipe;
        ASSERT_TRUE(LoadImage(pipe, fromPipe, options).ok()) << what;
        pclose(pipe);
        ExpectSame(fromPipe, want, what + " from a pipe");
        LoadedImage fromMemory;
        ASSERT_TRUE(DecodeImage(bytes.data(), bytes.size(), fromMemory, options).ok()) << what;
        ExpectSame(fromMemory, want, what + " from memory");
      }
    }
  }
  // The default weights are the ones a load without any uses.
  const LoadedImage want = ConvertedAfterwards(dir_->File("strips.tif"), LoadOptions());
  LoadOptions gray;
  gray.gray = true;
  LoadedImage image;
  ASSERT_TRUE(LoadImage(dir_->File("strips.tif").c_str(), image, gray).ok());
  ExpectSame(image, want, "strips.tif, default weights");
}

// An interlaced image narrower or lower than Adam7's blocks of 8 has passes
// without pixels, or rows some passes never reach; converted as the passes
// decode, it is still the colour load converted afterwards.
TEST_F(GrayLoadTest, SmallInterlacedImagesEqualConvertingAfterTheLoad) {
  TempDir dir;
  std::string command;
  std::vector<std::pair<int, int>> sizes;
  for (const int width : {1, 2, 3, 5, 9}) {
    for (const int height : {1, 4, 9}) {
      const std::string name = std::to_string(width) + "x" + std::to_string(height);
      const std::vector<unsigned char> rgb =
          Noise(std::size_t{3} * width * height, static_cast<unsigned>(width * 16 + height));
      test::WriteFileBytes(dir.File(name + ".ppm"), test::RawPpm(width, height, rgb));
      command += std::string(command.empty() ? "" : " && ") + "convert " + name +
                 ".ppm -interlace PNG PNG24:" + name + ".png";
      sizes.emplace_back(width, height);
    }
  }
  const test::ProcessResult made = test::RunProcess(command, dir.path());
  ASSERT_EQ(made.status, 0) << made.err;
  for (const auto& [width, height] : sizes) {
    const std::string path = dir.File(std::to_string(width) + "x" + std::to_string(height) + ".png");
    const LoadedImage want = ConvertedAfterwards(path, Options(false, false, false, kBt601Weights));
    LoadedImage got;
    ASSERT_TRUE(LoadImage(path.c_str(), got, Options(false, false, true, kBt601Weights)).ok())
        << path;
    EXPECT_FALSE(got.colour) << path;
    EXPECT_EQ(got.gray.width, width) << path;
    EXPECT_EQ(got.gray.height, height) << path;
    EXPECT_TRUE(SamplesOf(got.gray, 1) == SamplesOf(want.gray, 1)) << path;
  }
}

// The header says when the pixels come in passes over the whole image
// (separate TIFF planes do not: whole strips or tiles of every plane in
// turn complete their rows).
TEST_F(GrayLoadTest, HeadersTellWhenPixelsComeInPasses) {
  for (const auto& [name, passes] : std::vector<std::pair<const char*, bool>>{
           {"interlaced.png", true}, {"progressive.jpg", true}, {"planes.tif", false},
           {"tiledplanes.tif", false}, {"rgb.png", false}, {"baseline.jpg", false},
           {"strips.tif", false}, {"tiles.tif", false}, {"raw.ppm", false}}) {
    ImageInfo info;
    ASSERT_TRUE(ReadImageInfo(dir_->File(name).c_str(), info).ok()) << name;
    EXPECT_EQ(info.inPasses, passes) << name;
  }
}

TEST_F(GrayLoadTest, GrayFilesLoadAsTheyDoWithoutIt) {
  TempDir dir;
  const std::vector<unsigned char> samples = Noise(std::size_t{kWidth} * 3, 5);
  test::WriteFileBytes(dir.File("g.pgm"), test::RawPgm(kWidth, 3, samples));
  LoadedImage image;
  ASSERT_TRUE(LoadImage(dir.File("g.pgm").c_str(), image,
                        Options(false, false, true, kBt601Weights))
                  .ok());
  EXPECT_FALSE(image.colour);
  EXPECT_TRUE(SamplesOf(image.gray, 1) == std::vector<int>(samples.begin(), samples.end()));
}

// A file cut short is refused for the reason a colour load gives, and the
// image keeps what it held: the rows converted before the end are dropped.
TEST_F(GrayLoadTest, ACutFileLeavesTheImageAsItWas) {
  TempDir dir;
  for (const char* name : {"raw.ppm", "deep.ppm", "alpha.pam", "rgb.png", "interlaced.png",
                           "deepinterlaced.png",
                           "baseline.jpg", "progressive.jpg", "strips.tif", "tiles.tif",
                           "planes.tif", "tiledplanes.tif", "lossless.webp", "lossy.webp"}) {
    const std::string bytes = test::ReadFileBytes(dir_->File(name));
    const std::string cut = dir.File(std::string("cut-") + name);
    test::WriteFileBytes(cut, bytes.substr(0, bytes.size() * 2 / 3));
    for (const bool deep : {false, true}) {
      LoadedImage colour;
      const Status refused = LoadImage(cut.c_str(), colour, Options(deep, false, false, kLConeWeights));
      ASSERT_FALSE(refused.ok()) << name;
      LoadedImage image;
      image.gray = GrayImage(2, 3, 77);
      image.rgb = RgbImage(1, 1);
      image.colour = true;
      unsigned char** const rows = image.gray.data;
      const Status status = LoadImage(cut.c_str(), image, Options(deep, false, true, kLConeWeights));
      EXPECT_FALSE(status.ok()) << name;
      EXPECT_EQ(status.reason, refused.reason) << name;
      EXPECT_TRUE(image.colour) << name;
      EXPECT_EQ(image.gray.data, rows) << name;
      EXPECT_TRUE(SamplesOf(image.gray, 1) == std::vector<int>(6, 77)) << name;
      EXPECT_EQ(image.rgb.height, 1) << name;
    }
  }
}

}  // namespace
}  // namespace grayedge
