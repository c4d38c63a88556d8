/*
 * Checks the exact bytes that images write as PGM and PPM files, and that reading them back gives
 * the same samples. Small rasters are compared with spelled-out headers, larger ones with strings
 * built in the test or with the reread image. Writes that cannot succeed must report failure. The
 * last test has a thread write into a small pipe while the main thread drains it and interrupts
 * the writer with signals.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>

using namespace std::string_literals;

#include "grayedge/gray_image.h"
#include "grayedge/image_writer.h"
#include "grayedge/rgb_image.h"
#include "tests/support/files.h"
#include "tools/scene.h"

namespace grayedge {
namespace {

using test::FileExists;
using test::ReadFileBytes;
using test::TempDir;

// Fits images 3 wide and 2 high; the comment line is expected letter for letter. With the two
// magic bytes the header takes 49 bytes, hence the sizes 49 + 6 = 55 and 49 + 18 = 67 in the
// tests.
const std::string kHeaderTail = "\n#this is a pgm file in binaray format\n3 2\n255\n";

TEST(WriteTest, GraymapBytesAreExact) {
  TempDir dir;
  GrayImage image(2, 3);
  for (int k = 0; k < 6; ++k) image.data[k / 3][k % 3] = static_cast<unsigned char>(10 + k);
  image.maxVal = 15;  // a graymap is always written with 255
  ASSERT_TRUE(image.Write(dir.File("a.pgm").c_str()));
  const std::string bytes = ReadFileBytes(dir.File("a.pgm"));
  EXPECT_EQ(bytes.size(), 55u);
  EXPECT_EQ(bytes, "P5" + kHeaderTail + "\x0a\x0b\x0c\x0d\x0e\x0f");
}

TEST(WriteTest, PixmapBytesAreExactAndKeepMaxVal) {
  TempDir dir;
  RgbImage image(2, 3);
  for (int k = 0; k < 18; ++k) image.data[k / 9][k % 9] = static_cast<unsigned char>(k);
  ASSERT_TRUE(image.Write(dir.File("a.ppm").c_str()));
  const std::string bytes = ReadFileBytes(dir.File("a.ppm"));
  EXPECT_EQ(bytes.size(), 67u);
  EXPECT_EQ(bytes.substr(0, 49), "P6" + kHeaderTail);

  image.maxVal = 100;
  ASSERT_TRUE(image.Write(dir.File("b.ppm").c_str()));
  // Offset 40 is the line feed that ends the comment line. The s suffix keeps the zero byte, which
  // is the first sample and would be lost from a plain literal.
  EXPECT_EQ(ReadFileBytes(dir.File("b.ppm")).substr(40, 10), "\n3 2\n100\n\x00"s);
}

TEST(WriteTest, RoundTripsKeepEverySample) {
  TempDir dir;
  const RgbImage scene = tools::MakeScene(97, 131);
  ASSERT_TRUE(scene.Write(dir.File("s.ppm").c_str()));
  RgbImage rgb(dir.File("s.ppm").c_str());
  ASSERT_EQ(rgb.height, 97);
  ASSERT_EQ(rgb.width, 131);
  EXPECT_EQ(rgb.maxVal, 255);
  for (int i = 0; i < 97; ++i) {
    ASSERT_EQ(std::string(rgb.data[i], rgb.data[i] + 393),
              std::string(scene.data[i], scene.data[i] + 393));
  }

  GrayImage gray(97, 131);
  scene.ToGray(gray);
  gray.maxVal = 3;
  ASSERT_TRUE(gray.Write(dir.File("s.pgm").c_str()));
  GrayImage back(dir.File("s.pgm").c_str());
  EXPECT_EQ(back.maxVal, 255);
  ASSERT_EQ(back.height, 97);
  ASSERT_EQ(back.width, 131);
  for (int i = 0; i < 97; ++i) {
    ASSERT_EQ(std::string(back.data[i], back.data[i] + 131),
              std::string(gray.data[i], gray.data[i] + 131));
  }
}

TEST(WriteTest, ZeroSizedRastersWriteTheHeaderAlone) {
  TempDir dir;
  // Height 0 with a width is still a size to state, unlike the empty image, whose Write fails.
  ASSERT_TRUE(GrayImage(0, 4).Write(dir.File("a.pgm").c_str()));
  EXPECT_EQ(ReadFileBytes(dir.File("a.pgm")),
            "P5\n#this is a pgm file in binaray format\n4 0\n255\n");
}

TEST(WriteTest, FailuresAreReported) {
  TempDir dir;
  const GrayImage gray(2, 2);
  const RgbImage rgb(2, 2);
  EXPECT_FALSE(gray.Write(dir.File("missing/a.pgm").c_str()));
  EXPECT_FALSE(rgb.Write(dir.File("missing/a.ppm").c_str()));
  // /dev/full opens normally but fails writes with ENOSPC, so it tests errors that come after a
  // successful open.
  if (FileExists("/dev/full")) {
    EXPECT_FALSE(gray.Write("/dev/full"));
    EXPECT_FALSE(rgb.Write("/dev/full"));
  }
  // The empty raster has no size to state, so nothing is written.
  EXPECT_FALSE(GrayImage().Write(dir.File("empty.pgm").c_str()));
  EXPECT_FALSE(RgbImage().Write(dir.File("empty.ppm").c_str()));
  EXPECT_FALSE(FileExists(dir.File("empty.pgm")));
}

// A graymap named .ppm: every sample in all three channels, also across the
// blocks the rows are gathered into, and nothing past the last row.
TEST(WriteTest, AGraymapAsAPixmapTriplesEverySample) {
  TempDir dir;
  for (const int width : {1, 1000, 400000}) {
    // Gives 3 rows of 1, 1200 rows of 1000 and 3 rows of 400000 samples, so both many short rows
    // and a few long ones are covered.
    const int height = width == 1 ? 3 : 1200000 / width;
    GrayImage image(height, width);
    std::string expected = "P6\n#this is a pgm file in binaray format\n" +
                           std::to_string(width) + " " + std::to_string(height) + "\n255\n";
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) {
        image.data[y][x] = static_cast<unsigned char>(x * 3 + y * 5);
        expected.append(3, static_cast<char>(image.data[y][x]));
      }
    }
    const std::string path = dir.File("gray.ppm");
    ASSERT_TRUE(WriteImage(path.c_str(), image).ok()) << width;
    // Comparing inside EXPECT_TRUE keeps megabytes of pixels out of a failure message.
    EXPECT_TRUE(ReadFileBytes(path) == expected) << width;
  }
}

// Has to be a real handler: an ignored signal would not interrupt a write, and the default action
// of SIGUSR1 would end the process.
void Interrupted(int) {}

// The rows go to a descriptor many at a time: a pipe that takes a few KiB
// at once, and signals that cut the writes short, still get every byte in
// order.
TEST(WriteTest, ARasterReachesAPipeWholeThroughInterruptedWrites) {
  GrayImage image(1500, 777);  // more rows than one system call takes
  for (int y = 0; y < image.height; ++y) {
    for (int x = 0; x < image.width; ++x) image.data[y][x] = static_cast<unsigned char>(x * 7 + y);
  }
  std::string expected = "P5\n#this is a pgm file in binaray format\n777 1500\n255\n";
  for (int y = 0; y < image.height; ++y) expected.append(image.data[y], image.data[y] + 777);

  struct sigaction quiet = {}, old = {};
  quiet.sa_handler = Interrupted;  // no SA_RESTART: a blocked write returns short
  ASSERT_EQ(sigaction(SIGUSR1, &quiet, &old), 0);
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  // The raster of 1500 * 777 = 1165500 bytes fills a pipe of 4096 bytes over and over, so the
  // writer keeps blocking.
  fcntl(ends[1], F_SETPIPE_SZ, 4096);
  std::atomic<bool> done{false};
  bool written = false;
  std::thread writer([&] {
    std::FILE* stream = fdopen(ends[1], "wb");
    written = stream && image.WriteTo(stream);
    // Also closes the write end of the pipe, which gives the reader the end of file that stops its
    // loop.
    if (stream) std::fclose(stream);
    done = true;
  });
  std::string got;
  char chunk[3000];
  for (ssize_t n; (n = read(ends[0], chunk, sizeof chunk)) != 0;) {
    if (n < 0) {
      ASSERT_EQ(errno, EINTR);
      continue;
    }
    got.append(chunk, static_cast<std::size_t>(n));
    if (!done) pthread_kill(writer.native_handle(), SIGUSR1);
  }
  // Until this join the thread's handle stays valid for pthread_kill, even if the thread has
  // finished. After it, the plain bool written can be read without a race.
  writer.join();
  close(ends[0]);
  sigaction(SIGUSR1, &old, nullptr);
  EXPECT_TRUE(written);
  EXPECT_EQ(got.size(), expected.size());
  EXPECT_TRUE(got == expected);
}

}  // namespace
}  // namespace grayedge
