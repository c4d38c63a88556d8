// The writers of every format and the TIFF and WebP readers, without other
// tools: round trips of gray and colour, memory against files, 16-bit rows,
// quality, TIFF headers built byte by byte (claims, refused kinds), files
// cut short, and failed writes.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "grayedge/gray_image.h"
#include "grayedge/gray_image16.h"
#include "grayedge/image_loader.h"
#include "grayedge/image_writer.h"
#include "grayedge/rgb_image.h"
#include "loader/jpeg_writer.h"
#include "loader/png_writer.h"
#include "loader/sample_rows.h"
#include "loader/tiff_writer.h"
#include "loader/webp_writer.h"
#include "tests/support/files.h"
#include "tests/support/pixel_listing.h"
#include "tests/support/sanitizer.h"
#include "tools/scene.h"

namespace grayedge {
namespace {

using test::ReadFileBytes;
using test::Samples;
using test::TempDir;
using test::WriteFileBytes;

std::vector<int> SamplesOf(const GrayImage& image) {
  LoadedImage loaded;
  loaded.gray = GrayImage(image);
  return Samples(loaded);
}

std::vector<int> SamplesOf(const RgbImage& image) {
  LoadedImage loaded;
  loaded.colour = true;
  loaded.rgb = RgbImage(image);
  return Samples(loaded);
}

// Each gray sample three times, as a colour-only format holds gray.
std::vector<int> Tripled(const std::vector<int>& gray) {
  std::vector<int> out;
  for (int v : gray) out.insert(out.end(), {v, v, v});
  return out;
}

double MeanDifference(const std::vector<int>& a, const std::vector<int>& b) {
  if (a.size() != b.size() || a.empty()) return 1e9;
  double sum = 0;
  for (std::size_t i = 0; i < a.size(); ++i) sum += std::abs(a[i] - b[i]);
  return sum / static_cast<double>(a.size());
}

std::FILE* PipeOf(const std::string& path) { return popen(("cat '" + path + "'").c_str(), "r"); }

// Loads a file and the same bytes through a pipe, which must agree.
Status LoadBoth(const std::string& path, LoadedImage& image) {
  const Status status = LoadImage(path.c_str(), image);
  std::FILE* pipe = PipeOf(path);
  LoadedImage piped;
  const Status pipedStatus = LoadImage(pipe, piped);
  pclose(pipe);
  EXPECT_EQ(status.ok(), pipedStatus.ok()) << status.reason << " / " << pipedStatus.reason;
  if (status.ok() && pipedStatus.ok()) {
    EXPECT_EQ(Samples(image), Samples(piped));
  }
  return status;
}

class FormatsTest : public testing::Test {
 protected:
  void SetUp() override {
    colour_ = tools::MakeScene(23, 37, 3);  // odd sizes: padding and partial strips
    gray_ = GrayImage(23, 37);
    colour_.ToGray(gray_);
  }

  template <typename Image>
  std::string Write(const std::string& name, const Image& image, FileFormat format,
                    const WriteOptions& options = {}) {
    const std::string path = dir_.File(name);
    std::FILE* out = std::fopen(path.c_str(), "wb");
    const Status status = WriteImage(out, image, format, options);
    std::fclose(out);
    EXPECT_TRUE(status.ok()) << name << ": " << status.reason;
    return path;
  }

  TempDir dir_;
  RgbImage colour_;
  GrayImage gray_;
};

// What each format gives back: the same samples in the lossless ones (gray
// as three channels in WebP), close ones in JPEG; the same bytes from memory
// as from a file.
TEST_F(FormatsTest, EveryWriterRoundTripsGrayAndColour) {
  const struct {
    FileFormat format;
    const char* ending;
    bool grayStaysGray;
    bool exact;
    ImageFormat read;
  } formats[] = {
      {FileFormat::kPam, ".pam", true, true, ImageFormat::kPam},
      {FileFormat::kPng, ".png", true, true, ImageFormat::kPng},
      {FileFormat::kTiff, ".tif", true, true, ImageFormat::kTiff},
      {FileFormat::kWebp, ".webp", false, true, ImageFormat::kWebp},
      {FileFormat::kJpeg, ".jpg", true, false, ImageFormat::kJpeg},
  };
  const std::vector<int> gray = SamplesOf(gray_);
  const std::vector<int> colour = SamplesOf(colour_);
  for (const auto& f : formats) {
    SCOPED_TRACE(f.ending);
    for (bool isColour : {false, true}) {
      SCOPED_TRACE(isColour ? "colour" : "gray");
      const std::string path = isColour ? Write(std::string("c") + f.ending, colour_, f.format)
                                        : Write(std::string("g") + f.ending, gray_, f.format);
      LoadedImage image;
      const Status status = LoadBoth(path, image);
      ASSERT_TRUE(status.ok()) << status.reason;
      EXPECT_EQ(image.info.format, f.read);
      EXPECT_EQ(image.colour, isColour || !f.grayStaysGray);
      const std::vector<int> expected = isColour ? colour : f.grayStaysGray ? gray : Tripled(gray);
      if (f.exact) {
        EXPECT_EQ(Samples(image), expected);
      } else {
        // The scene's grain, its colour at half resolution: close, not equal.
        EXPECT_LE(MeanDifference(Samples(image), expected), isColour ? 8.0 : 3.0);
      }

      // Memory holds the same bytes as the file, and reads the same.
      std::vector<unsigned char> bytes;
      const Status encoded = isColour ? EncodeImage(colour_, f.format, bytes)
                                      : EncodeImage(gray_, f.format, bytes);
      ASSERT_TRUE(encoded.ok()) << encoded.reason;
      const std::string file = ReadFileBytes(path);
      EXPECT_EQ(std::string(bytes.begin(), bytes.end()), file);
      LoadedImage decoded;
      ASSERT_TRUE(DecodeImage(bytes.data(), bytes.size(), decoded).ok());
      EXPECT_EQ(Samples(decoded), Samples(image));
    }
  }
}

// 16-bit rows: PNG and TIFF keep all 16 bits (read back at 8 by the depth
// rule, the header saying 16); JPEG and WebP take 8 by the same rule.
TEST_F(FormatsTest, SixteenBitRowsKeepTheirDepthWhereTheFormatCan) {
  const int width = 300, height = 5;
  for (int channels : {1, 3}) {
    SCOPED_TRACE(channels);
    // Smooth ramps (JPEG keeps them) whose low bytes all differ.
    std::vector<std::uint16_t> samples;
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) {
        for (int c = 0; c < channels; ++c) samples.push_back(x * 151 + y * 500 + c * 3000);
      }
    }
    auto rowAt = [&](int y) -> const void* {
      return samples.data() + static_cast<std::size_t>(y) * width * channels;
    };
    const SampleRows rows = MakeSampleRows(width, height, channels, 16, rowAt);
    std::vector<int> eight;
    for (std::size_t i = 0; i < static_cast<std::size_t>(width) * height * channels; ++i) {
      eight.push_back(EightBits(samples[i]));
      ASSERT_EQ(eight.back(), (samples[i] * 255 + 32767) / 65535);
    }
    const struct {
      const char* name;
      Status (*write)(std::FILE*, const SampleRows&);
      int depth;
      bool exact;
    } writers[] = {
        {"16.png", [](std::FILE* s, const SampleRows& r) { return WritePng(s, r); }, 16, true},
        {"16.tif", [](std::FILE* s, const SampleRows& r) { return WriteTiff(s, r); }, 16, true},
        {"16.webp",
         [](std::FILE* s, const SampleRows& r) { return WriteWebp(s, r, kWebpLossless); }, 8,
         true},
        {"16.jpg", [](std::FILE* s, const SampleRows& r) { return WriteJpeg(s, r, 95); }, 8,
         false},
    };
    for (const auto& w : writers) {
      SCOPED_TRACE(w.name);
      const std::string path = dir_.File(w.name);
      std::FILE* out = std::fopen(path.c_str(), "wb");
      const Status written = w.write(out, rows);
      std::fclose(out);
      ASSERT_TRUE(written.ok()) << written.reason;
      ImageInfo info;
      ASSERT_TRUE(ReadImageInfo(path.c_str(), info).ok());
      EXPECT_EQ(info.bitDepth, w.depth);
      LoadedImage image;
      ASSERT_TRUE(LoadImage(path.c_str(), image).ok());
      const std::vector<int> expected =
          channels == 1 && std::string(w.name) == "16.webp" ? Tripled(eight) : eight;
      if (w.exact) {
        EXPECT_EQ(Samples(image), expected);
      } else {
        EXPECT_LE(MeanDifference(Samples(image), expected), 1.0);
      }
    }
  }
}

// The 16-bit rasters by format: PNG and TIFF at 16 bits on 0..65535 (a
// maximum of 1000 scaled, rounded), PAM at its own maximum, JPEG and WebP at
// 8 bits by the loader's rule.
TEST_F(FormatsTest, SixteenBitRastersInEveryFormat) {
  GrayImage16 gray(2, 3);
  gray.maxVal = 1000;
  const int values[] = {0, 1, 499, 500, 999, 1000};
  for (int i = 0; i < 6; ++i) gray.data[i / 3][i % 3] = static_cast<std::uint16_t>(values[i]);
  LoadOptions deep;
  deep.keepDepth = true;
  for (FileFormat format : {FileFormat::kPng, FileFormat::kTiff, FileFormat::kPam}) {
    SCOPED_TRACE(FormatExtension(format));
    std::vector<unsigned char> bytes;
    ASSERT_TRUE(EncodeImage(gray, format, bytes).ok());
    LoadedImage image;
    ASSERT_TRUE(DecodeImage(bytes.data(), bytes.size(), image, deep).ok());
    ImageInfo info = image.info;
    EXPECT_EQ(info.bitDepth, 16);
    LoadedImage eight;
    ASSERT_TRUE(DecodeImage(bytes.data(), bytes.size(), eight).ok());
    for (int i = 0; i < 6; ++i) {
      EXPECT_EQ(Samples(eight)[i], (values[i] * 255 + 500) / 1000) << i;
    }
    if (format != FileFormat::kPam) {  // (a PAM keeps its maximum, 1000)
      ASSERT_TRUE(image.deep);
      for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(image.gray16.data[i / 3][i % 3], (values[i] * 65535 + 500) / 1000) << i;
      }
    }
  }
  for (FileFormat format : {FileFormat::kJpeg, FileFormat::kWebp}) {
    std::vector<unsigned char> bytes;
    ASSERT_TRUE(EncodeImage(gray, format, bytes).ok()) << FormatExtension(format);
    LoadedImage image;
    ASSERT_TRUE(DecodeImage(bytes.data(), bytes.size(), image, deep).ok());
    EXPECT_FALSE(image.deep);
  }
  gray.data[0][0] = 1001;  // above the maximum: no file states it
  std::vector<unsigned char> bytes;
  EXPECT_EQ(EncodeImage(gray, FileFormat::kPng, bytes).code, Status::Code::kInvalidArgument);
}

TEST_F(FormatsTest, QualityChoosesJpegLossAndMakesWebpLossy) {
  WriteOptions low;
  low.quality = 20;
  const std::string high = ReadFileBytes(Write("high.jpg", colour_, FileFormat::kJpeg));
  const std::string small = ReadFileBytes(Write("low.jpg", colour_, FileFormat::kJpeg, low));
  EXPECT_LT(small.size(), high.size());
  // The default JPEG is quality 95.
  WriteOptions q95;
  q95.quality = 95;
  EXPECT_EQ(ReadFileBytes(Write("95.jpg", colour_, FileFormat::kJpeg, q95)), high);

  const std::string lossless = ReadFileBytes(Write("l.webp", colour_, FileFormat::kWebp));
  const std::string lossy = ReadFileBytes(Write("q.webp", colour_, FileFormat::kWebp, low));
  EXPECT_NE(lossless.find("VP8L"), std::string::npos);
  EXPECT_NE(lossy.find("VP8 "), std::string::npos);
  EXPECT_EQ(lossy.find("VP8L"), std::string::npos);

  for (int wrong : {-1, 101}) {
    WriteOptions options;
    options.quality = wrong;
    std::vector<unsigned char> bytes{1, 2};
    const Status status = EncodeImage(gray_, FileFormat::kJpeg, bytes, options);
    EXPECT_EQ(status.code, Status::Code::kInvalidArgument) << wrong;
    EXPECT_EQ(bytes, (std::vector<unsigned char>{1, 2}));  // untouched on failure
  }
}

TEST_F(FormatsTest, WriteFailuresAreTheSystemsReason) {
  for (FileFormat format : {FileFormat::kPam, FileFormat::kPng, FileFormat::kJpeg,
                            FileFormat::kTiff, FileFormat::kWebp}) {
    std::FILE* full = std::fopen("/dev/full", "wb");
    ASSERT_NE(full, nullptr);
    const Status status = WriteImage(full, colour_, format);
    std::fclose(full);
    EXPECT_EQ(status.code, Status::Code::kSystem) << FormatExtension(format);
    EXPECT_EQ(status.systemError, ENOSPC) << FormatExtension(format);
  }
  // Formats with a largest side refuse a larger raster up front.
  const GrayImage wide(1, 20000);
  std::vector<unsigned char> bytes;
  EXPECT_EQ(EncodeImage(wide, FileFormat::kWebp, bytes).code, Status::Code::kInvalidArgument);
}

// A little-endian TIFF of one image built entry by entry; the strips'
// bytes follow the directory.
class TiffBuilder {
 public:
  void Set(std::uint16_t tag, std::uint16_t type, std::vector<std::uint32_t> values) {
    entries_[tag] = {type, std::move(values)};
  }
  std::string Build(const std::string& data) const {
    std::string out = "II*";
    out += '\0';
    Put32(out, 8);
    const std::size_t count = entries_.size();
    const std::size_t dataAt = 8 + 2 + count * 12 + 4;
    // Values that do not fit an entry go after the directory, the strips last.
    std::string extra;
    std::string directory;
    Put16(directory, static_cast<std::uint16_t>(count));
    for (const auto& [tag, entry] : entries_) {
      Put16(directory, tag);
      Put16(directory, entry.type);
      Put32(directory, static_cast<std::uint32_t>(entry.values.size()));
      std::string packed;
      for (std::uint32_t v : entry.values) {
        if (entry.type == 3) {
          Put16(packed, static_cast<std::uint16_t>(v));
        } else {
          Put32(packed, v == kDataOffset ? 0 : v);
        }
      }
      if (packed.size() <= 4) {
        packed.resize(4, '\0');
        directory += packed;
      } else {
        Put32(directory, static_cast<std::uint32_t>(dataAt + extra.size()));
        extra += packed;
      }
    }
    Put32(directory, 0);  // no next image
    out += directory + extra;
    // Strip offsets that point at the data.
    const std::uint32_t stripsAt = static_cast<std::uint32_t>(out.size());
    out += data;
    const std::size_t offsetsEntry = Find(273);
    if (offsetsEntry != std::string::npos) {
      const std::size_t at = 10 + offsetsEntry * 12 + 8;
      for (int k = 0; k < 4; ++k) out[at + k] = static_cast<char>(stripsAt >> (8 * k));
    }
    return out;
  }
  static constexpr std::uint32_t kDataOffset = 0xFFFFFFFFu;

 private:
  struct Entry {
    std::uint16_t type;
    std::vector<std::uint32_t> values;
  };
  static void Put16(std::string& s, std::uint16_t v) {
    s += static_cast<char>(v & 0xFF);
    s += static_cast<char>(v >> 8);
  }
  static void Put32(std::string& s, std::uint32_t v) {
    for (int k = 0; k < 4; ++k) s += static_cast<char>(v >> (8 * k));
  }
  std::size_t Find(std::uint16_t tag) const {
    std::size_t i = 0;
    for (const auto& entry : entries_) {
      if (entry.first == tag) return i;
      ++i;
    }
    return std::string::npos;
  }
  std::map<std::uint16_t, Entry> entries_;
};

constexpr std::uint16_t kShort = 3, kLong = 4;

// An uncompressed gray (or other) TIFF of one strip holding `data`.
TiffBuilder Strip(std::uint32_t width, std::uint32_t height, std::uint32_t bytes,
                  std::uint16_t photometric = 1, std::uint16_t samples = 1,
                  std::uint16_t bits = 8) {
  TiffBuilder b;
  b.Set(256, kLong, {width});
  b.Set(257, kLong, {height});
  b.Set(258, kShort, std::vector<std::uint32_t>(samples, bits));
  b.Set(259, kShort, {1});
  b.Set(262, kShort, {photometric});
  b.Set(273, kLong, {TiffBuilder::kDataOffset});
  b.Set(277, kShort, {samples});
  b.Set(278, kLong, {height});
  b.Set(279, kLong, {bytes});
  return b;
}

Status LoadTiffBytes(const std::string& bytes, LoadedImage& image) {
  TempDir dir;
  WriteFileBytes(dir.File("t.tif"), bytes);
  return LoadBoth(dir.File("t.tif"), image);
}

TEST(TiffReadTest, ReadsBuiltFilesAndRefusesWhatItDoesNotRead) {
  LoadedImage image;
  // 3 x 2 gray, MINISWHITE: stored 0 is white.
  ASSERT_TRUE(LoadTiffBytes(Strip(3, 2, 6, 0).Build(std::string("\x00\x10\xFF\x80\x01\x02", 6)),
                            image)
                  .ok());
  EXPECT_FALSE(image.colour);
  EXPECT_EQ(Samples(image), (std::vector<int>{255, 255 - 16, 0, 127, 254, 253}));
  // 1-bit MINISBLACK, rows padded to a byte: 0b10100000, 0b01000000.
  ASSERT_TRUE(LoadTiffBytes(Strip(3, 2, 2, 1, 1, 1).Build("\xA0\x40"), image).ok());
  EXPECT_EQ(Samples(image), (std::vector<int>{255, 0, 255, 0, 255, 0}));
  // A palette of 2-bit indices (maps of 16-bit entries).
  TiffBuilder palette = Strip(4, 1, 1, 3, 1, 2);
  palette.Set(320, kShort,
              {0, 65535, 0, 32896, /*green*/ 0, 0, 65535, 32896, /*blue*/ 0, 0, 0, 32896});
  ASSERT_TRUE(LoadTiffBytes(palette.Build("\x1B"), image).ok());  // indices 0 1 2 3
  EXPECT_TRUE(image.colour);
  EXPECT_EQ(Samples(image),
            (std::vector<int>{0, 0, 0, 255, 0, 0, 0, 255, 0, 128, 128, 128}));

  // 16-bit MINISWHITE at its depth when asked: 65535 - v.
  LoadOptions deep;
  deep.keepDepth = true;
  const std::string wide = Strip(2, 1, 4, 0, 1, 16).Build(std::string("\x00\x00\x34\x12", 4));
  LoadedImage sixteen;
  ASSERT_TRUE(DecodeImage(wide.data(), wide.size(), sixteen, deep).ok());
  ASSERT_TRUE(sixteen.deep);
  EXPECT_EQ(sixteen.gray16.data[0][0], 65535);
  EXPECT_EQ(sixteen.gray16.data[0][1], 65535 - 0x1234);

  struct Refused {
    const char* name;
    std::string bytes;
    const char* reason;
  };
  TiffBuilder floats = Strip(1, 1, 4, 1, 1, 32);
  floats.Set(339, kShort, {3});
  // Deflate data that is no deflate stream, all of it inside the file.
  TiffBuilder garbled = Strip(4, 4, 4);
  garbled.Set(259, kShort, {8});
  TiffBuilder tiles = Strip(70000, 70000, 16);

  tiles.Set(322, kLong, {65536});
  tiles.Set(323, kLong, {65536});
  tiles.Set(324, kLong, {TiffBuilder::kDataOffset});
  tiles.Set(325, kLong, {16});
  const Refused refused[] = {
      {"CMYK", Strip(1, 1, 4, 5, 4).Build("abcd"), "TIFF in CMYK or other inks is not read"},
      {"floating point", floats.Build("abcd"), "TIFF of floating-point samples is not read"},
      {"12-bit", Strip(2, 1, 3, 1, 1, 12).Build("abc"), "TIFF of 12-bit samples is not read"},
      {"CIE L*a*b*", Strip(1, 1, 3, 8, 3).Build("abc"), "TIFF colour space 8 is not read"},
      {"over the pixel limit", Strip(40000, 40000, 4).Build("abcd"),
       "image of 40000 x 40000 pixels is over the limit of 1073741824 pixels"},
      // 300 samples a pixel: one row alone would take 19.6 MB.
      {"rows over the limit", Strip(65296, 12, 4, 1, 300).Build("abcd"),
       "TIFF rows of 19588800 bytes are over the limit of 16777216 bytes a row"},
      // Files cut short say so, as the other formats do.
      {"a strip cut short", Strip(3, 2, 6).Build("abc"), "TIFF data ends early"},
      {"no directory", std::string("II*\0\x08\0\0\0", 8), "TIFF data ends early"},
      {"big-endian magic only", std::string("MM\0*", 4), "TIFF data ends early"},
      {"garbled data", garbled.Build("\xff\xff\xff\xff"), nullptr},
  };
  for (const Refused& r : refused) {
    SCOPED_TRACE(r.name);
    LoadedImage kept;
    kept.gray = GrayImage(2, 3, 0x5A);
    const Status status = LoadTiffBytes(r.bytes, kept);
    EXPECT_EQ(status.code, Status::Code::kRejected);
    if (r.reason) {
      EXPECT_EQ(status.reason, r.reason);
    } else {
      EXPECT_EQ(status.reason.rfind("TIFF is broken: ", 0), 0u) << status.reason;
    }
    EXPECT_EQ(kept.gray.data[1][2], 0x5A);
  }
  // JPEG compression: a strip holding an 8 x 8 JPEG loads in an 8 x 8
  // TIFF; where the header says 16 x 8, libtiff would decode it with a
  // warning into rows half of which nothing wrote, so it is refused.
  std::vector<unsigned char> jpeg;
  ASSERT_TRUE(EncodeImage(GrayImage(8, 8, 0x80), FileFormat::kJpeg, jpeg).ok());
  const std::string jpegStrip(jpeg.begin(), jpeg.end());
  for (std::uint32_t width : {8u, 16u}) {
    SCOPED_TRACE(width);
    TiffBuilder b = Strip(width, 8, static_cast<std::uint32_t>(jpegStrip.size()));
    b.Set(259, kShort, {7});
    LoadedImage loaded;
    loaded.gray = GrayImage(2, 3, 0x5A);
    const Status status = LoadTiffBytes(b.Build(jpegStrip), loaded);
    if (width == 8) {
      ASSERT_TRUE(status.ok()) << status.reason;
      EXPECT_EQ(loaded.gray.width, 8);
    } else {
      EXPECT_EQ(status.code, Status::Code::kRejected);
      EXPECT_EQ(status.reason.rfind("TIFF is broken: its JPEG data: ", 0), 0u) << status.reason;
      EXPECT_EQ(loaded.gray.data[1][2], 0x5A);
    }
  }
  // Tiles of 65536 x 65536 would need 4 GiB each.
  LoadedImage kept;
  const Status status = LoadTiffBytes(tiles.Build(std::string(16, 'x')), kept);
  EXPECT_EQ(status.code, Status::Code::kRejected);
  // The header reader refuses a kind the loader refuses, for its reason.
  TempDir dir;
  WriteFileBytes(dir.File("cmyk.tif"), Strip(1, 1, 4, 5, 4).Build("abcd"));
  ImageInfo info;
  const Status header = ReadImageInfo(dir.File("cmyk.tif").c_str(), info);
  EXPECT_EQ(header.code, Status::Code::kRejected);
  EXPECT_EQ(header.reason, LoadImage(dir.File("cmyk.tif").c_str(), kept).reason);
}

// Our own TIFF and WebP files cut at every few bytes: each cut is rejected,
// the image untouched, from a file and a pipe alike.
TEST_F(FormatsTest, FilesCutShortAreRejected) {
  for (FileFormat format : {FileFormat::kTiff, FileFormat::kWebp}) {
    SCOPED_TRACE(FormatExtension(format));
    std::vector<unsigned char> bytes;
    ASSERT_TRUE(EncodeImage(colour_, format, bytes).ok());
    const std::string whole(bytes.begin(), bytes.end());
    for (std::size_t cut = 1; cut < whole.size(); cut += 1 + whole.size() / 40) {
      SCOPED_TRACE(cut);
      WriteFileBytes(dir_.File("cut"), whole.substr(0, cut));
      LoadedImage kept;
      kept.gray = GrayImage(2, 3, 0x5A);
      const Status status = LoadBoth(dir_.File("cut"), kept);
      EXPECT_EQ(status.code, Status::Code::kRejected) << status.reason;
      EXPECT_FALSE(status.reason.empty());
      EXPECT_EQ(kept.gray.data[1][2], 0x5A);
      LoadedImage decoded;
      EXPECT_FALSE(DecodeImage(whole.data(), cut, decoded).ok());
    }
  }
  LoadedImage image;
  EXPECT_EQ(DecodeImage("", 0, image).reason, "the file is empty");
  EXPECT_EQ(DecodeImage("GIF89a", 6, image).reason, "not a PNG, JPEG, TIFF, WebP or Netpbm file");
  // A RIFF of another kind.
  EXPECT_EQ(DecodeImage("RIFF\x04\0\0\0WAVE", 12, image).reason,
            "not a WebP file (no RIFF WEBP header)");
}

#ifndef GRAYEDGE_UNDER_ASAN
// In a child process: loads `path` with the address space capped at 512
// MiB; 0 when the load is refused for a reason other than memory.
int LoadUnderCap(const std::string& path, bool piped) {
  const rlimit cap = {std::size_t(512) << 20, std::size_t(512) << 20};
  setrlimit(RLIMIT_AS, &cap);
  std::FILE* in = piped ? PipeOf(path) : std::fopen(path.c_str(), "rb");
  LoadedImage image;
  const Status status = LoadImage(in, image);
  std::fprintf(stderr, "%s\n", status.reason.c_str());
  return status.code == Status::Code::kRejected ? 0 : 1;
}
#endif

// TIFF headers claiming gigabytes over a megabyte of data: only what the
// data holds is allocated.
TEST(TiffReadTest, ClaimsCostOnlyTheDataThatCame) {
#ifdef GRAYEDGE_UNDER_ASAN
  GTEST_SKIP() << "AddressSanitizer reserves more address space than the cap";
#else
  const std::string megabyte(1 << 20, '\x5A');
  TiffBuilder manyStrips = Strip(30000, 30000, 1 << 20);
  manyStrips.Set(278, kLong, {1});
  // A deflated strip cannot be cut into smaller ones as libtiff cuts a raw one.
  TiffBuilder deflated = Strip(30000, 30000, 1 << 20);
  deflated.Set(259, kShort, {8});
  TempDir dir;
  const struct {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"one strip", Strip(30000, 30000, 30000u * 30000u).Build(megabyte)},
      {"RGB in one strip", Strip(18000, 18000, 1u << 30, 2, 3).Build(megabyte)},
      {"a row a strip", manyStrips.Build(megabyte)},
      {"deflated in one strip", deflated.Build(megabyte)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WriteFileBytes(dir.File("claim"), c.bytes);
    for (bool piped : {false, true}) {
      EXPECT_EXIT(std::_Exit(LoadUnderCap(dir.File("claim"), piped)), testing::ExitedWithCode(0),
                  "")
          << (piped ? "pipe" : "file");
    }
  }
#endif
}

}  // namespace
}  // namespace grayedge
