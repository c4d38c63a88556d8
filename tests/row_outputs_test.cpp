// The outputs of banded runs, fed chunk by chunk: read back, they hold the
// rows given, at 8 and 16 bits, in PGM, PNG, TIFF strips and tiled BigTIFF.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "app/row_outputs.h"
#include "grayedge/image_loader.h"
#include "loader/tiff_row_writer.h"
#include "tests/support/files.h"

namespace grayedge {
namespace {

using test::RunProcess;
using test::TempDir;

// Each sample is held at both depths, and Row hands out the row at the depth in bits. The pointer
// goes into the frame's own vectors, so the frame must outlive each use of it; y is not checked.
struct Frame {
  int width, height, bits;
  std::vector<std::uint16_t> words;
  std::vector<unsigned char> bytes;
  const void* Row(int y) const {
    return bits == 8 ? static_cast<const void*>(bytes.data() + static_cast<std::size_t>(y) * width)
                     : static_cast<const void*>(words.data() + static_cast<std::size_t>(y) * width);
  }
};

Frame MakeFrame(int width, int height, int bits) {
  Frame f{width, height, bits, {}, {}};
  for (int i = 0; i < width * height; ++i) {
    // The product wraps at 32 bits and the shift leaves 19; the casts keep the low 16 and the low
    // 8, so bytes[i] is the low byte of words[i].
    const unsigned v = (i * 2654435761u) >> 13;
    f.words.push_back(static_cast<std::uint16_t>(v));
    f.bytes.push_back(static_cast<unsigned char>(v));
  }
  return f;
}

// Feeds the rows in chunks of 1, 2, 3, ... rows.
Status Feed(RowOutput& out, const Frame& f) {
  if (Status s = out.Begin(f.width, f.height, f.bits, f.bits == 8 ? 255 : 65535, {}); !s) return s;
  int chunk = 1;
  // first moves on by the chunk just sent, and then the chunk grows. For 47 rows the chunks of 1
  // to 9 take 45, and the tenth is cut to the 2 rows left.
  for (int first = 0; first < f.height; first += chunk++) {
    std::vector<const void*> rows;
    for (int y = first; y < std::min(f.height, first + chunk); ++y) rows.push_back(f.Row(y));
    if (Status s = out.Rows(rows.data(), static_cast<int>(rows.size())); !s) return s;
  }
  return out.End();
}

// A failed ASSERT returns from this function alone, so the caller goes on to its next file.
void ExpectHolds(const std::string& path, const Frame& f) {
  LoadOptions options;
  options.keepDepth = true;
  LoadedImage image;
  ASSERT_TRUE(LoadImage(path.c_str(), image, options).ok()) << path;
  ASSERT_EQ(image.deep, f.bits == 16) << path;
  for (int y = 0; y < f.height; ++y) {
    const void* row = f.bits == 8 ? static_cast<const void*>(image.gray.data[y])
                                  : static_cast<const void*>(image.gray16.data[y]);
    ASSERT_EQ(std::memcmp(row, f.Row(y), static_cast<std::size_t>(f.width) * f.bits / 8), 0)
        << path << " row " << y;
  }
}

TEST(RowOutputsTest, ChunksReadBackAsTheRowsGiven) {
  TempDir dir;
  for (const int bits : {8, 16}) {
    // 301 columns are one tile of 256 and 45 columns more, so the tiled file below ends each row
    // in a partly filled tile.
    const Frame f = MakeFrame(301, 47, bits);
    for (const char* ending : {"pgm", "png", "tif"}) {
      const std::string path = dir.File("out." + std::string(ending));
      std::FILE* stream = std::fopen(path.c_str(), "wb");
      const ByteWriter write = [stream](const void* data, std::size_t n) {
        return std::fwrite(data, 1, n, stream) == n ? OkStatus() : SystemError(EIO);
      };
      const FileFormat format = ending[0] == 'p' && ending[1] == 'g' ? FileFormat::kPgm
                                : ending[1] == 'n'                   ? FileFormat::kPng
                                                                     : FileFormat::kTiff;
      std::unique_ptr<RowOutput> out = RowOutputFor(format, stream, write);
      ASSERT_TRUE(Feed(*out, f).ok()) << ending;
      // The output goes before its stream is closed, and the stream is closed before the file is
      // read, so that buffered bytes have reached it.
      out.reset();
      std::fclose(stream);
      ExpectHolds(path, f);
    }
    // The tiled BigTIFF of maps past 4 GiB, at a small size.
    const std::string path = dir.File("big.tif");
    std::FILE* stream = std::fopen(path.c_str(), "wb");
    TiffRowWriter writer;
    // The writer gets the descriptor, which still belongs to the stream; hence Close comes before
    // fclose.
    ASSERT_TRUE(writer.Open(fileno(stream), f.width, f.height, bits, true).ok());
    for (int y = 0; y < f.height; ++y) {
      const void* row = f.Row(y);
      ASSERT_TRUE(writer.Rows(&row, 1).ok());
    }
    ASSERT_TRUE(writer.Close().ok());
    std::fclose(stream);
    ExpectHolds(path, f);
    // BigTIFF's version number, 43, after the byte order; then tiles.
    const std::string bytes = test::ReadFileBytes(path);
    ASSERT_GE(bytes.size(), 4u);
    // One of the two bytes is 0 in either byte order, so the sum is 43 for both.
    EXPECT_EQ(bytes[2] + bytes[3], 43);
    const auto info = RunProcess("tiffinfo " + path + " 2>/dev/null");
    // The tool may not be installed; then the tile check is passed over.
    if (info.status == 0 && !info.out.empty()) {
      EXPECT_NE(info.out.find("Tile Width: 256"), std::string::npos) << info.out;
    }
  }
}

TEST(RowOutputsTest, APngLeftUnfinishedEndsItsThread) {
  TempDir dir;
  const Frame f = MakeFrame(64, 40, 8);
  std::FILE* stream = std::fopen(dir.File("cut.png").c_str(), "wb");
  {
    std::unique_ptr<RowOutput> out = PngOutput(stream);
    ASSERT_TRUE(out->Begin(f.width, f.height, 8, 255, {}).ok());
    // Three of 40 rows and no End. f is declared outside the block, so its rows still exist while
    // the output is destroyed.
    const void* rows[3] = {f.Row(0), f.Row(1), f.Row(2)};
    ASSERT_TRUE(out->Rows(rows, 3).ok());
  }  // a failed run lets the output go here: no wait, no row read after
  std::fclose(stream);
}

}  // namespace
}  // namespace grayedge
