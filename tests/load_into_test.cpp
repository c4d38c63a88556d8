// Loading into the caller's rows (LoadImageInto, DecodeImageInto): the same
// samples, shape and header as LoadImage gives for every format, depth,
// layout and option; the same refusals; and rows asked for only once the
// file could hold them.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "grayedge/image_loader.h"
#include "tests/support/exif_files.h"
#include "tests/support/files.h"

namespace grayedge {
namespace {

using test::ReadFileBytes;
using test::RunProcess;
using test::TempDir;
using test::WriteFileBytes;

constexpr int kWidth = 29, kHeight = 17;

// A 16-bit RGB_ALPHA PAM with every channel varying, for ImageMagick to
// write the other files from.
std::string SourcePam() {
  std::string pam = "P7\nWIDTH " + std::to_string(kWidth) + "\nHEIGHT " + std::to_string(kHeight) +
                    "\nDEPTH 4\nMAXVAL 65535\nTUPLTYPE RGB_ALPHA\nENDHDR\n";
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      const unsigned v[4] = {(2311u * x + 977u * y) % 65536u, (40000u - 1301u * x) % 65536u,
                             (611u * x * y + 5u) % 65536u, 65535u - 2000u * (x % 7) - 300u * y};
      for (unsigned s : v) {
        pam += static_cast<char>(s >> 8);
        pam += static_cast<char>(s & 255);
      }
    }
  }
  return pam;
}

// The files, and the ImageMagick line that makes each from src.pam.
struct Made {
  const char* name;
  const char* options;
};
const Made kMade[] = {
    {"gray8.pgm", "-alpha off -colorspace Gray -depth 8"},
    {"plain.pgm", "-alpha off -colorspace Gray -depth 8 -compress none"},
    {"gray16.pgm", "-alpha off -colorspace Gray -depth 16"},
    {"rgb8.ppm", "-alpha off -depth 8"},
    {"plain.ppm", "-alpha off -depth 16 -compress none"},
    {"rgb16.ppm", "-alpha off -depth 16"},
    {"bits.pbm", "-alpha off -monochrome"},
    {"ga8.pam", "-colorspace Gray -depth 8"},
    {"gray8.png", "-alpha off -colorspace Gray -depth 8"},
    {"gray16.png", "-alpha off -colorspace Gray -depth 16"},
    {"ga8.png", "-colorspace Gray -depth 8"},
    {"rgb8.png", "-alpha off -depth 8"},
    {"rgba16.png", "-depth 16"},
    {"palette.png", "-alpha off -colors 20 -define png:color-type=3"},
    {"laced.png", "-alpha off -depth 8 -interlace PNG"},
    {"laced16.png", "-depth 16 -interlace PNG"},
    {"lacedgray.png", "-alpha off -colorspace Gray -depth 8 -interlace PNG"},
    {"gray.jpg", "-alpha off -colorspace Gray -quality 90"},
    {"rgb.jpg", "-alpha off -quality 90"},
    {"progressive.jpg", "-alpha off -quality 90 -interlace JPEG"},
    {"gray8.tif", "-alpha off -colorspace Gray -depth 8"},
    {"gray16.tif", "-alpha off -colorspace Gray -depth 16 -compress lzw"},
    {"rgb16.tif", "-alpha off -depth 16"},
    {"rgba8.tif", "-depth 8 -compress zip"},
    {"tiled.tif", "-alpha off -depth 8 -define tiff:tile-geometry=16x16"},
    {"planes.tif", "-alpha off -depth 8 -interlace Plane"},
    {"lossless.webp", "-alpha off -define webp:lossless=true"},
    {"alpha.webp", "-define webp:lossless=true"},
    {"lossy.webp", "-alpha off -quality 80"},
};

// The options every file is loaded with.
std::vector<LoadOptions> Options() {
  std::vector<LoadOptions> all(8);
  all[1].keepDepth = true;
  all[2].gray = true;
  all[3].gray = all[3].keepDepth = true;
  all[4].keepAlpha = true;
  all[5].keepAlpha = all[5].keepDepth = all[5].gray = true;
  all[6].orient = false;
  all[7].gray = true;
  all[7].grayWeights = kBt601Weights;
  return all;
}

std::string Describe(const LoadOptions& o) {
  return std::string(o.keepDepth ? " keepDepth" : "") + (o.keepAlpha ? " keepAlpha" : "") +
         (o.gray ? " gray" : "") + (o.orient ? "" : " as stored");
}

// An image as rows hold it: its shape and samples, row after row.
struct Rows {
  Status status;
  RowShape shape;
  std::vector<unsigned char> bytes;
  ImageInfo info;
  int asks = 0;
};

void ExpectSame(const Rows& got, const Rows& want) {
  EXPECT_EQ(got.status.code, want.status.code);
  EXPECT_EQ(got.status.reason, want.status.reason);
  if (!want.status.ok() || !got.status.ok()) return;
  EXPECT_EQ(got.shape.width, want.shape.width);
  EXPECT_EQ(got.shape.height, want.shape.height);
  EXPECT_EQ(got.shape.channels, want.shape.channels);
  EXPECT_EQ(got.shape.bitDepth, want.shape.bitDepth);
  EXPECT_EQ(got.shape.maxVal, want.shape.maxVal);
  EXPECT_EQ(got.shape.orientation, want.shape.orientation);
  EXPECT_TRUE(got.bytes == want.bytes);
  EXPECT_EQ(got.info.width, want.info.width);
  EXPECT_EQ(got.info.orientation, want.info.orientation);
  EXPECT_EQ(got.info.format, want.info.format);
  EXPECT_EQ(got.info.text.size(), want.info.text.size());
}

// What LoadImage gives, laid out as the caller's rows hold it: alpha last,
// opaque where the file has none.
template <typename Sample, typename Raster, typename Alpha>
void Lay(const Raster& raster, const Alpha& alpha, int channels, bool withAlpha, Sample opaque,
         Rows& rows) {
  rows.shape.width = raster.width;
  rows.shape.height = raster.height;
  rows.shape.channels = channels + (withAlpha ? 1 : 0);
  rows.shape.bitDepth = 8 * sizeof(Sample);
  rows.shape.maxVal = raster.maxVal;
  for (int y = 0; y < raster.height; ++y) {
    for (int x = 0; x < raster.width; ++x) {
      std::vector<Sample> pixel(raster.data[y] + x * channels, raster.data[y] + (x + 1) * channels);
      if (withAlpha) pixel.push_back(alpha.data ? alpha.data[y][x] : opaque);
      const auto* bytes = reinterpret_cast<const unsigned char*>(pixel.data());
      rows.bytes.insert(rows.bytes.end(), bytes, bytes + pixel.size() * sizeof(Sample));
    }
  }
}

Rows Expected(const std::string& path, const LoadOptions& options) {
  Rows rows;
  LoadedImage image;
  rows.status = LoadImage(path.c_str(), image, options);
  if (!rows.status.ok()) return rows;
  rows.info = image.info;
  rows.shape.orientation = image.orientation;
  const bool a = options.keepAlpha;
  if (image.deep) {
    if (image.colour) Lay<std::uint16_t>(image.rgb16, image.alpha16, 3, a, 65535, rows);
    else Lay<std::uint16_t>(image.gray16, image.alpha16, 1, a, 65535, rows);
  } else {
    if (image.colour) Lay<unsigned char>(image.rgb, image.alpha, 3, a, 255, rows);
    else Lay<unsigned char>(image.gray, image.alpha, 1, a, 255, rows);
  }
  return rows;
}

// Rows of the test's own, one block per ask, as a caller's pool gives them.
struct Given {
  Rows rows;
  std::vector<unsigned char> block;
  std::vector<void*> table;
  bool refuse = false;
  bool reversed = false;  // row 0 last in the block: no one stride from row to row
  std::size_t rowBytes = 0;

  RowsFor Target() {
    RowsFor into;
    into.user = this;
    into.rows = [](void* user, const RowShape& shape) -> void* const* {
      auto& g = *static_cast<Given*>(user);
      ++g.rows.asks;
      if (g.refuse) return nullptr;
      g.rows.shape = shape;
      const std::size_t rowBytes =
          static_cast<std::size_t>(shape.width) * shape.channels * (shape.bitDepth / 8);
      g.rowBytes = rowBytes;
      // Filled with a byte no decoder writes everywhere, so rows left unset show.
      g.block.assign(rowBytes * shape.height + 1, 0xA5);
      g.table.assign(static_cast<std::size_t>(shape.height), nullptr);
      for (int y = 0; y < shape.height; ++y) {
        g.table[y] = g.block.data() + rowBytes * (g.reversed ? shape.height - 1 - y : y);
      }
      return g.table.empty() ? &g.noRows : g.table.data();
    };
    return into;
  }
  Rows Result() {
    if (!rows.status.ok()) return rows;
    for (void* row : table) {
      const auto* bytes = static_cast<const unsigned char*>(row);
      rows.bytes.insert(rows.bytes.end(), bytes, bytes + rowBytes);
    }
    return rows;
  }
  void* noRows = nullptr;  // the table of an image without rows
};

enum class Source { kFile, kBytes, kPipe };

Rows LoadedInto(const std::string& path, const LoadOptions& options, Source source,
                bool refuse = false, bool reversed = false) {
  Given given;
  given.refuse = refuse;
  given.reversed = reversed;
  given.rows.info.width = -7;  // left as it was on failure
  if (source == Source::kFile) {
    given.rows.status = LoadImageInto(path.c_str(), given.Target(), given.rows.info, options);
  } else if (source == Source::kBytes) {
    const std::string bytes = ReadFileBytes(path);
    given.rows.status =
        DecodeImageInto(bytes.data(), bytes.size(), given.Target(), given.rows.info, options);
  } else {
    std::FILE* pipe = popen(("cat '" + path + "'").c_str(), "r");
    given.rows.status = LoadImageInto(pipe, given.Target(), given.rows.info, options);
    pclose(pipe);
  }
  if (!given.rows.status.ok()) {
    EXPECT_EQ(given.rows.info.width, -7);
  }
  return given.Result();
}

class LoadIntoTest : public testing::Test {
 protected:
  void SetUp() override {
    WriteFileBytes(dir_.File("src.pam"), SourcePam());
    std::string line;
    for (const Made& m : kMade) {
      line += (line.empty() ? "" : " && ") + std::string("convert src.pam ") + m.options + " " +
              m.name;
    }
    const auto made = RunProcess(line, dir_.path());
    ASSERT_EQ(made.status, 0) << made.err;
    for (const Made& m : kMade) files_.push_back(m.name);
    // Turned as shown: Exif ahead of the PNG's image data and after it, in
    // a JPEG's APP1 and a TIFF's tag.
    const std::string png = ReadFileBytes(dir_.File("rgb8.png"));
    for (int o = 2; o <= 8; ++o) {
      AddFile("exif" + std::to_string(o) + ".png", test::WithPngExif(png, test::ExifBlock(o)));
    }
    AddFile("late3.png", test::WithPngExif(png, test::ExifBlock(3), true));
    AddFile("late7.png", test::WithPngExif(ReadFileBytes(dir_.File("gray16.png")),
                                           test::ExifBlock(7, true), true));
    AddFile("exif8.jpg", test::WithJpegExif(ReadFileBytes(dir_.File("rgb.jpg")),
                                            test::ExifBlock(8)));
    std::string rgb;
    for (int i = 0; i < 5 * 3 * 3; ++i) rgb += static_cast<char>(i * 17);
    AddFile("turned5.tif", test::OrientedTiff(5, 3, rgb, 5));
    // Netpbm forms ImageMagick does not write.
    std::string deep = "P5\n3 2\n1000\n";
    for (int v : {0, 1000, 999, 500, 1, 77}) deep += {static_cast<char>(v >> 8), static_cast<char>(v & 255)};
    AddFile("deep.pgm", deep);
    AddFile("rgba8.pam", "P7\nWIDTH 2\nHEIGHT 1\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n" +
                             std::string("\x01\x02\x03\x04\xfa\xfb\xfc\xfd", 8));
    AddFile("empty.pgm", "P5\n0 3\n255\n");
  }
  void AddFile(const std::string& name, const std::string& bytes) {
    WriteFileBytes(dir_.File(name), bytes);
    files_.push_back(name);
  }
  TempDir dir_;
  std::vector<std::string> files_;
};

// Every file with every option, from a file, from bytes in memory and from
// a pipe: the rows hold what LoadImage's rasters hold.
TEST_F(LoadIntoTest, EveryFormatDepthAndLayoutGivesTheLoadersSamples) {
  for (const std::string& name : files_) {
    for (const LoadOptions& options : Options()) {
      SCOPED_TRACE(name + Describe(options));
      const std::string path = dir_.File(name);
      const Rows want = Expected(path, options);
      EXPECT_TRUE(want.status.ok()) << want.status.reason;
      for (Source source : {Source::kFile, Source::kBytes, Source::kPipe}) {
        SCOPED_TRACE(source == Source::kFile ? "file" : source == Source::kBytes ? "bytes" : "pipe");
        const Rows got = LoadedInto(path, options, source);
        ExpectSame(got, want);
        // Asked once, or again for the turned shape when the Exif follows
        // the image data.
        const bool late = name.rfind("late", 0) == 0 && options.orient && !options.keepAlpha &&
                          source != Source::kPipe;
        EXPECT_EQ(got.asks, late ? 2 : 1);
      }
      // Rows that do not lie at one stride (a decoder writing at one
      // stride must not take them so).
      ExpectSame(LoadedInto(path, options, Source::kFile, false, true), want);
    }
  }
}

// A file cut short, or with a byte broken inside its data, is refused with
// LoadImage's reason; rows that cannot be had fail the load as memory does.
TEST_F(LoadIntoTest, DamagedFilesAreRefusedAsTheLoaderRefusesThem) {
  for (const std::string& name : files_) {
    const std::string bytes = ReadFileBytes(dir_.File(name));
    if (bytes.size() < 40) continue;
    std::string broken = bytes;
    broken[broken.size() * 3 / 4] ^= 0x5A;
    WriteFileBytes(dir_.File("cut-" + name), bytes.substr(0, bytes.size() * 2 / 3));
    WriteFileBytes(dir_.File("bad-" + name), broken);
    for (const std::string& damaged : {"cut-" + name, "bad-" + name}) {
      for (const LoadOptions& options : Options()) {
        SCOPED_TRACE(damaged + Describe(options));
        const std::string path = dir_.File(damaged);
        const Rows want = Expected(path, options);
        if (damaged[0] == 'c') {
          EXPECT_FALSE(want.status.ok());
        }
        for (Source source : {Source::kFile, Source::kBytes, Source::kPipe}) {
          ExpectSame(LoadedInto(path, options, source), want);
        }
      }
    }
    SCOPED_TRACE(name);
    const Rows none = LoadedInto(dir_.File(name), {}, Source::kFile, true);
    EXPECT_EQ(none.status.code, Status::Code::kNoMemory);
    EXPECT_GE(none.asks, 1);
  }
}

// PNG's checksum over a chunk's type and data.
std::uint32_t Crc(const std::string& bytes) {
  std::uint32_t c = 0xFFFFFFFFu;
  for (unsigned char b : bytes) {
    c ^= b;
    for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1u)));
  }
  return ~c;
}

void PutBig(std::string& s, std::size_t at, std::uint32_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) s[at + i] = static_cast<char>(v >> (8 * (bytes - 1 - i)));
}

// Headers that claim an image far larger than their file could hold, the
// rest of the file a small image's: refused as LoadImage refuses them, and
// the caller is never asked for the rows the header claims.
TEST_F(LoadIntoTest, AHugeClaimIsRefusedBeforeRowsAreAskedFor) {
  const std::uint32_t side = 30000;  // 900 megapixels: within the limits
  std::vector<std::string> claims;
  std::string pgm = "P5\n30000 30000\n255\n" + std::string(500, '\x40');
  claims.push_back("claim.pgm");
  WriteFileBytes(dir_.File("claim.pgm"), pgm);

  std::string png = ReadFileBytes(dir_.File("gray8.png"));
  PutBig(png, 16, side, 4);
  PutBig(png, 20, side, 4);
  PutBig(png, 29, Crc(png.substr(12, 17)), 4);
  claims.push_back("claim.png");
  WriteFileBytes(dir_.File("claim.png"), png);

  std::string jpeg = ReadFileBytes(dir_.File("rgb.jpg"));
  const std::size_t sof = jpeg.find("\xFF\xC0");
  ASSERT_NE(sof, std::string::npos);
  PutBig(jpeg, sof + 5, side, 2);
  PutBig(jpeg, sof + 7, side, 2);
  claims.push_back("claim.jpg");
  WriteFileBytes(dir_.File("claim.jpg"), jpeg);

  std::string webp = ReadFileBytes(dir_.File("lossless.webp"));
  const std::size_t vp8l = webp.find("VP8L");
  ASSERT_NE(vp8l, std::string::npos);
  // After the signature byte: 14 bits of width - 1, 14 of height - 1.
  const std::uint32_t sizes = (16383u) | (16383u << 14);
  std::uint32_t word = 0;
  for (int i = 0; i < 4; ++i) word |= static_cast<std::uint32_t>(static_cast<unsigned char>(webp[vp8l + 9 + i])) << (8 * i);
  word = (word & ~((1u << 28) - 1)) | sizes;
  for (int i = 0; i < 4; ++i) webp[vp8l + 9 + i] = static_cast<char>(word >> (8 * i));
  claims.push_back("claim.webp");
  WriteFileBytes(dir_.File("claim.webp"), webp);

  claims.push_back("claim.tif");
  WriteFileBytes(dir_.File("claim.tif"), test::OrientedTiff(side, side, std::string(300, 'x'), 1));

  for (const std::string& name : claims) {
    for (const LoadOptions& options : {LoadOptions{}, Options()[2]}) {
      SCOPED_TRACE(name + Describe(options));
      const Rows want = Expected(dir_.File(name), options);
      EXPECT_FALSE(want.status.ok());
      for (Source source : {Source::kFile, Source::kBytes, Source::kPipe}) {
        const Rows got = LoadedInto(dir_.File(name), options, source);
        ExpectSame(got, want);
        EXPECT_EQ(got.asks, 0);
      }
    }
  }
}

}  // namespace
}  // namespace grayedge
