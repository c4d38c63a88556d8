// gray and edges on frames over --max-memory: band by band from the file,
// the same bytes as the run in memory; what cannot run in bands is refused
// by name, and OUT is whole or untouched.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "grayedge/gray_conversion.h"
#include "grayedge/image_writer.h"
#include "grayedge/rgb_image16.h"
#include "tests/support/exif_files.h"
#include "tests/support/files.h"
#include "tests/support/programs.h"
#include "tools/scene.h"

namespace grayedge {
namespace {

using test::DirectoryEntries;
using test::FileExists;
using test::ReadFileBytes;
using test::RunProcess;
using test::TempDir;
using test::Tool;
using test::WriteFileBytes;

// A budget no frame here fits: every run below it goes in bands.
const char* const kTiny = "--max-memory 8K";

template <typename Raster>
void Save(const std::string& path, const Raster& image, FileFormat format) {
  WriteOptions options;
  options.format = format;
  ASSERT_TRUE(WriteImage(path.c_str(), image, options).ok()) << path;
}

RgbImage16 Deep(const RgbImage& scene, int maxVal) {
  RgbImage16 deep(scene.height, scene.width);
  deep.maxVal = maxVal;
  for (int y = 0; y < scene.height; ++y) {
    for (int i = 0; i < 3 * scene.width; ++i) {
      deep.data[y][i] = static_cast<std::uint16_t>((scene.data[y][i] * 257 + (i * 37 + y) % 251) *
                                                   static_cast<long>(maxVal) / 65535 % (maxVal + 1));
    }
  }
  return deep;
}

// The inputs: 8-bit and 16-bit graymaps and pixmaps, a PAM with alpha, a
// maximum value below 255.
std::vector<std::string> Inputs(const TempDir& dir) {
  const RgbImage scene = tools::MakeScene(203, 157, 5);
  GrayImage gray(scene.height, scene.width);
  ConvertToGray(scene, gray, 0);
  Save(dir.File("gray.pgm"), gray, FileFormat::kPgm);
  Save(dir.File("colour.ppm"), scene, FileFormat::kPpm);
  const RgbImage16 deep = Deep(scene, 4095);
  Save(dir.File("deep.ppm"), deep, FileFormat::kPpm);
  GrayImage16 deepGray(deep.height, deep.width);
  ConvertToGray(deep, deepGray, 0);
  deepGray.maxVal = 4095;
  Save(dir.File("deep.pgm"), deepGray, FileFormat::kPgm);
  // A PAM of RGB_ALPHA and a PGM of maximum value 100, written by hand.
  std::string pam = "P7\nWIDTH 157\nHEIGHT 203\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n";
  std::string low = "P5\n157 203\n100\n";
  for (int y = 0; y < scene.height; ++y) {
    for (int x = 0; x < scene.width; ++x) {
      for (int c = 0; c < 3; ++c) pam += static_cast<char>(scene.data[y][3 * x + c]);
      pam += static_cast<char>(x * 7 + y);
      low += static_cast<char>(gray.data[y][x] * 100 / 255);
    }
  }
  WriteFileBytes(dir.File("alpha.pam"), pam);
  WriteFileBytes(dir.File("low.pgm"), low);
  // Decoded in order each pass: PNG (8 and 16 bits) and baseline JPEG.
  Save(dir.File("colour.png"), scene, FileFormat::kPng);
  Save(dir.File("deep.png"), deepGray, FileFormat::kPng);
  Save(dir.File("colour.jpg"), scene, FileFormat::kJpeg);
  // Read by offset: TIFF strips, 16-bit gray, and deflated tiles in a BigTIFF.
  Save(dir.File("colour.tif"), scene, FileFormat::kTiff);
  Save(dir.File("deep.tif"), deepGray, FileFormat::kTiff);
  EXPECT_EQ(RunProcess("convert colour.ppm -compress zip -define tiff:tile-geometry=64x32 "
                       "TIFF64:tiles.tif",
                       dir.path())
                .status,
            0);
  return {"gray.pgm",   "colour.ppm", "deep.ppm",   "deep.pgm", "alpha.pam", "low.pgm",
          "colour.png", "deep.png",   "colour.jpg", "colour.tif", "deep.tif", "tiles.tif"};
}

TEST(CliBandsTest, BandsGiveTheBytesOfTheRunInMemory) {
  TempDir dir;
  const std::vector<std::string> commands = {
      "gray",
      "gray --depth 8",
      "gray --weights bt601",
      "edges",
      "edges --sigma 2 --searched",
      "edges --thresholds quantile --low 0.8 --high 0.9",
      "edges --thresholds absolute --low 40 --high 120 --depth 8",
      "edges --low 0.3 --high 0.1 --threads 3",
      "edges --border reflect --sigma 2",
      "edges --border replicate --thresholds absolute --low 40 --high 120",
      "edges --thresholds otsu --ratio 0.4",
  };
  for (const std::string& in : Inputs(dir)) {
    for (const std::string& command : commands) {
      const std::string whole = dir.File("whole.pgm"), banded = dir.File("banded.pgm");
      const auto a = RunProcess(Tool(command + " " + dir.File(in) + " " + whole));
      const auto b = RunProcess(Tool(command + " " + kTiny + " " + dir.File(in) + " " + banded));
      ASSERT_EQ(a.status, 0) << command << " " << in << ": " << a.err;
      ASSERT_EQ(b.status, 0) << command << " " << in << ": " << b.err;
      EXPECT_EQ(ReadFileBytes(whole), ReadFileBytes(banded)) << command << " " << in;
      // To standard output as well.
      const auto c = RunProcess(Tool(command + " " + kTiny + " " + dir.File(in) + " - > " + banded));
      ASSERT_EQ(c.status, 0) << c.err;
      EXPECT_EQ(ReadFileBytes(whole), ReadFileBytes(banded)) << command << " " << in << " to -";
    }
  }
}

// A mask runs in bands with the frame: read band by band from its file
// (by offset, or decoded again each pass), or its rows handed from memory
// where it fits beside the frame (a 16-bit frame needs more than one of 8
// bits the mask's size).
TEST(CliBandsTest, MasksGiveTheBytesOfTheRunInMemory) {
  TempDir dir;
  Inputs(dir);
  GrayImage mask(203, 157);
  for (int y = 0; y < mask.height; ++y) {
    for (int x = 0; x < mask.width; ++x) {
      mask.data[y][x] = (std::hypot(y - 120, x - 60) < 70) ^ ((x / 9 + y / 13) % 5 == 0) ? 200 : 0;
    }
  }
  Save(dir.File("mask.pgm"), mask, FileFormat::kPgm);
  Save(dir.File("mask.png"), mask, FileFormat::kPng);
  GrayImage small(6, 4);
  Save(dir.File("small.pgm"), small, FileFormat::kPgm);
  const struct {
    std::string command, in, budget;
  } cases[] = {
      {"edges --mask mask.pgm", "gray.pgm", kTiny},
      {"edges --mask mask.png --thresholds quantile --low 0.8 --high 0.9", "colour.png", kTiny},
      {"edges --mask mask.pgm --border reflect --sigma 2", "tiles.tif", kTiny},
      {"edges --mask mask.png --thresholds absolute --low 40 --high 120", "deep.pgm", kTiny},
      {"edges --mask mask.pgm --thresholds otsu", "colour.ppm", kTiny},
      {"edges --mask mask.pgm --thresholds quantile --low 0.5 --high 0.7", "deep.pgm",
       "--max-memory 220K"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command + " " + c.in + " " + c.budget);
    const auto a = RunProcess(Tool(c.command + " " + c.in + " whole.png"), dir.path());
    const auto b = RunProcess(Tool(c.command + " " + c.budget + " " + c.in + " banded.png"), dir.path());
    ASSERT_EQ(a.status, 0) << a.err;
    ASSERT_EQ(b.status, 0) << b.err;
    // The same map, and the same levels in its description.
    EXPECT_EQ(ReadFileBytes(dir.File("whole.png")), ReadFileBytes(dir.File("banded.png")));
  }
  // A frame from a pipe runs in memory: the mask left to bands is loaded then.
  const auto piped = RunProcess("mkfifo pipe.pgm && (cat gray.pgm > pipe.pgm &) && " +
                                    Tool("edges --mask mask.pgm " + std::string(kTiny) +
                                         " pipe.pgm piped.pgm") +
                                    " && " + Tool("edges --mask mask.pgm gray.pgm whole.pgm"),
                                dir.path());
  ASSERT_EQ(piped.status, 0) << piped.err;
  EXPECT_EQ(ReadFileBytes(dir.File("piped.pgm")), ReadFileBytes(dir.File("whole.pgm")));
  const auto unmasked = RunProcess(Tool("edges gray.pgm plain.pgm") + " && " +
                                   Tool("edges --mask mask.pgm gray.pgm masked.pgm"), dir.path());
  ASSERT_EQ(unmasked.status, 0);
  EXPECT_NE(ReadFileBytes(dir.File("plain.pgm")), ReadFileBytes(dir.File("masked.pgm")));
  // A mask of another size, or one not read in bands, fails the frame.
  ASSERT_EQ(RunProcess("convert mask.pgm -interlace PNG interlaced.png", dir.path()).status, 0);
  // Shown as the frame's size, stored turned.
  WriteFileBytes(dir.File("turned.tif"), test::OrientedTiff(203, 157, std::string(203 * 157 * 3, '\x50'), 6));
  for (const auto& [mask, says] : std::vector<std::pair<std::string, std::string>>{
           {"small.pgm", "gray.pgm: --mask small.pgm is 4 by 6, the image 157 by 203"},
           {"interlaced.png", "gray.pgm: --mask interlaced.png: PNG (interlaced) is not read in bands"},
           {"turned.tif", "gray.pgm: --mask turned.tif: an image turned by its Exif orientation (6) "
                          "is not read in bands (--no-orient reads it as stored)"}}) {
    const auto r = RunProcess(Tool("edges --mask " + mask + " " + kTiny + " gray.pgm out.pgm"), dir.path());
    EXPECT_EQ(r.status, 1) << mask;
    EXPECT_NE(r.err.find(says), std::string::npos) << r.err;
    EXPECT_FALSE(FileExists(dir.File("out.pgm")));
  }
}

TEST(CliBandsTest, PngAndTiffAreWrittenInBands) {
  TempDir dir;
  Inputs(dir);
  for (const std::string command : {"edges --sigma 2", "gray"}) {
    for (const std::string in : {"colour.ppm", "deep.pgm"}) {
      const std::string run = command + " " + in;
      ASSERT_EQ(RunProcess(Tool(run + " whole.png"), dir.path()).status, 0);
      ASSERT_EQ(RunProcess(Tool(run + " " + kTiny + " banded.png"), dir.path()).status, 0);
      EXPECT_EQ(ReadFileBytes(dir.File("whole.png")), ReadFileBytes(dir.File("banded.png"))) << run;
      // A TIFF of the same samples (in strips of its own) and the same text.
      ASSERT_EQ(RunProcess(Tool(run + " " + kTiny + " banded.tif"), dir.path()).status, 0);
      ASSERT_EQ(RunProcess(Tool("gray banded.tif back.pgm"), dir.path()).status, 0);
      ASSERT_EQ(RunProcess(Tool("gray whole.png whole.pgm"), dir.path()).status, 0);
      EXPECT_EQ(ReadFileBytes(dir.File("whole.pgm")), ReadFileBytes(dir.File("back.pgm"))) << run;
      const auto text = RunProcess(Tool("info banded.tif whole.png"), dir.path());
      const std::size_t mid = text.out.find("whole.png:");
      ASSERT_NE(mid, std::string::npos) << text.out;
      const std::string tiff = text.out.substr(text.out.find('\n') + 1, mid);
      EXPECT_NE(tiff.find("input=" + in), std::string::npos) << text.out;
    }
  }
  const auto piped = RunProcess(Tool(std::string("edges ") + kTiny + " colour.ppm - --format tif"),
                                dir.path());
  EXPECT_EQ(piped.status, 1);
  EXPECT_NE(piped.err.find("TIFF is written in bands only to a file"), std::string::npos) << piped.err;
}

// gray keeps alpha in a PNG or TIFF OUT; bands carry none, so such a run
// is refused by name rather than written without it, and nothing is left.
// A PGM OUT, which leaves alpha out anyway, and edges run in bands.
TEST(CliBandsTest, GrayWithAlphaIntoPngOrTiffIsRefusedInBands) {
  TempDir dir;
  Inputs(dir);
  ASSERT_EQ(RunProcess(Tool("gray alpha.pam alpha.png"), dir.path()).status, 0);
  for (const std::string in : {"alpha.pam", "alpha.png"}) {
    for (const std::string out : {"banded.png", "banded.tif"}) {
      const auto run = RunProcess(Tool("gray " + std::string(kTiny) + " " + in + " " + out), dir.path());
      EXPECT_EQ(run.status, 1) << in << " " << out;
      EXPECT_NE(run.err.find(in + ": the frame needs about"), std::string::npos) << run.err;
      EXPECT_NE(run.err.find("alpha is not kept in bands"), std::string::npos) << run.err;
      EXPECT_FALSE(std::filesystem::exists(dir.File(out))) << in << " " << out;
    }
    EXPECT_EQ(RunProcess(Tool("gray " + std::string(kTiny) + " " + in + " banded.pgm"), dir.path()).status, 0);
    EXPECT_EQ(RunProcess(Tool("edges " + std::string(kTiny) + " " + in + " map.png"), dir.path()).status, 0);
  }
}

TEST(CliBandsTest, MarkDrawsBandByBand) {
  TempDir dir;
  Inputs(dir);
  // Markers across band edges, at the frame's edge (skipped, with the same
  // warning), overlapping (the later wins).
  const std::string gray = "--square 20,20 --plus 80,63 --square 82,63 --value 90 "
                           "--plus 100,200 --square 155,2 --square 154,200";
  const std::string colour = "--square 20,20 --colour 10,200,30 --square 22,21 --square 1,1";
  for (const std::string& run : {gray + " gray.pgm", gray + " deep.pgm", gray + " low.pgm",
                                 colour + " colour.ppm", colour + " deep.ppm",
                                 colour + " alpha.pam --format ppm"}) {
    const auto whole = RunProcess(Tool("mark " + run + " whole.pnm"), dir.path());
    const auto banded =
        RunProcess(Tool("mark " + run + " --max-memory 8K banded.pnm"), dir.path());
    ASSERT_EQ(whole.status, 0) << run << whole.err;
    ASSERT_EQ(banded.status, 0) << run << banded.err;
    EXPECT_EQ(banded.err, whole.err) << run;
    EXPECT_EQ(ReadFileBytes(dir.File("whole.pnm")), ReadFileBytes(dir.File("banded.pnm"))) << run;
  }
  const auto png = RunProcess(Tool("mark --square 9,9 --max-memory 8K colour.png o.ppm"), dir.path());
  EXPECT_EQ(png.status, 1);
  EXPECT_NE(png.err.find("mark reads only raw Netpbm files in bands, not PNG"), std::string::npos)
      << png.err;
  const auto plus = RunProcess(Tool("mark --plus 9,9 --max-memory 8K colour.ppm o.ppm"), dir.path());
  EXPECT_EQ(plus.status, 2);
  EXPECT_NE(plus.err.find("--plus: IN is a pixmap"), std::string::npos) << plus.err;
}

TEST(CliBandsTest, WhatCannotRunInBandsIsRefusedByName) {
  TempDir dir;
  Inputs(dir);
  ASSERT_EQ(RunProcess("convert colour.ppm -interlace PNG interlaced.png && "
                       "convert colour.ppm -interlace JPEG progressive.jpg && "
                       "convert colour.ppm -colors 16 -type Palette palette.tif && "
                       "convert colour.ppm colour.webp",
                       dir.path())
                .status,
            0);
  struct Case {
    std::string arguments, message;
    std::string budget = "64K";  // gray holds 1 byte a pixel in memory: less
  };
  const std::vector<Case> cases = {
      {"edges colour.webp out.pgm", "WebP is not read in bands (raw Netpbm, PNG, JPEG and TIFF are)"},
      {"edges palette.tif out.pgm", "TIFF of this layout is not read in bands"},
      {"edges interlaced.png out.pgm", "PNG (interlaced) is not read in bands: its rows come in passes"},
      {"gray progressive.jpg out.pgm", "JPEG (progressive) is not read in bands", "16K"},
      {"edges gray.pgm out.jpg", "PGM, PNG and TIFF are written in bands, not jpg"},
      {"gray gray.pgm out.webp", "PGM, PNG and TIFF are written in bands, not webp", "16K"},
      {"edges --magnitude m.pgm gray.pgm out.pgm", "--magnitude is not written in bands"},
      {"edges --chains c.json gray.pgm out.pgm", "--chains is not written in bands"},
  };
  for (const Case& c : cases) {
    const auto r = RunProcess(Tool(c.arguments + " --max-memory " + c.budget), dir.path());
    EXPECT_EQ(r.status, 1) << c.arguments;
    EXPECT_NE(r.err.find("over the budget of " + c.budget.substr(0, 2) + " KiB (--max-memory)"),
              std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_FALSE(FileExists(dir.File("out.pgm")) || FileExists(dir.File("out.jpg")) ||
                 FileExists(dir.File("out.webp")));
  }
  // A budget under a KiB is shown as given.
  for (const auto& [budget, shown] : std::vector<std::pair<std::string, std::string>>{
           {"1", "1 byte"}, {"100", "100 bytes"}}) {
    const auto r = RunProcess(Tool("edges colour.webp out.pgm --max-memory " + budget), dir.path());
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("over the budget of " + shown + " (--max-memory)"), std::string::npos) << r.err;
  }
  // With room enough the same runs are today's.
  const auto r = RunProcess(Tool("edges --max-memory 1G gray.pgm out.jpg"), dir.path());
  EXPECT_EQ(r.status, 0) << r.err;
  for (const char* size : {"abc", "0", "12X", "1.5G", "-3M", "99999999999T"}) {
    const auto u = RunProcess(Tool(std::string("edges --max-memory ") + size + " " +
                                   dir.File("gray.pgm") + " o.pgm"));
    EXPECT_EQ(u.status, 2) << size;
    EXPECT_NE(u.err.find("is not a size"), std::string::npos) << u.err;
  }
}

TEST(CliBandsTest, AFailureMidwayLeavesOutAsItWas) {
  TempDir dir;
  // A sample above the maximum value in the last row: found only by the
  // last band's read, long after OUT's temporary file was begun.
  std::string pgm = "P5\n64 300\n200\n";
  for (int i = 0; i < 64 * 300; ++i) pgm += static_cast<char>(i % 64 == 10 ? 190 : 20);
  pgm[pgm.size() - 5] = static_cast<char>(250);
  WriteFileBytes(dir.File("bad.pgm"), pgm);
  WriteFileBytes(dir.File("out.pgm"), "old");
  for (const char* command : {"edges", "gray"}) {
    const auto whole = RunProcess(Tool(std::string(command) + " bad.pgm out.pgm"), dir.path());
    const auto banded =
        RunProcess(Tool(std::string(command) + " " + kTiny + " bad.pgm out.pgm"), dir.path());
    EXPECT_EQ(banded.status, 1);
    EXPECT_EQ(banded.err, whole.err);
    EXPECT_NE(banded.err.find("PGM sample 250 is above the maximum value 200"), std::string::npos)
        << banded.err;
    EXPECT_EQ(ReadFileBytes(dir.File("out.pgm")), "old");
    EXPECT_EQ(DirectoryEntries(dir.path()), (std::vector<std::string>{"bad.pgm", "out.pgm"}));
  }
  // Killed midway (a run of some seconds on one thread): no OUT, no
  // temporary file.
  {
    TempDir killed;
    std::string big = "P5\n4000 3000\n255\n";
    big.reserve(big.size() + 4000 * 3000);
    for (int y = 0; y < 3000; ++y) {
      for (int x = 0; x < 4000; ++x) big += static_cast<char>((x * 7 + y * 13) % 256);
    }
    WriteFileBytes(killed.File("big.pgm"), big);
    for (const char* signal : {"TERM", "INT"}) {
      const auto r = RunProcess("timeout -s " + std::string(signal) + " 0.5 " +
                                    Tool(std::string("edges --threads 1 --sigma 8 ") + kTiny +
                                         " big.pgm out.pgm"),
                                killed.path());
      EXPECT_EQ(r.status, 124) << signal << r.err;
      EXPECT_EQ(DirectoryEntries(killed.path()), (std::vector<std::string>{"big.pgm"})) << signal;
    }
  }
  // A raster shorter than its header says is refused before anything is written.
  WriteFileBytes(dir.File("short.pgm"), pgm.substr(0, pgm.size() - 100));
  const auto r = RunProcess(Tool(std::string("edges ") + kTiny + " short.pgm out.pgm"), dir.path());
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("PGM raster ends before all its samples"), std::string::npos) << r.err;
  EXPECT_EQ(ReadFileBytes(dir.File("out.pgm")), "old");
}

// A PNG whose header promises 20000 x 20000 pixels and whose data ends
// after 4 rows: the PNG written as rows come stops there, rather than
// encode (to standard output, too) the rest of the frame as blank rows.
TEST(CliBandsTest, AFailedReadStopsThePngBeingWritten) {
  TempDir dir;
  GrayImage rows(4, 20000);
  for (int y = 0; y < 4; ++y) {
    for (int x = 0; x < 20000; ++x) rows.data[y][x] = static_cast<std::uint8_t>(x * 3 + y);
  }
  Save(dir.File("rows.png"), rows, FileFormat::kPng);
  std::string png = ReadFileBytes(dir.File("rows.png"));
  png[22] = static_cast<char>(20000 >> 8);  // IHDR's height, big-endian
  png[23] = static_cast<char>(20000 & 0xFF);
  std::uint32_t crc = 0xFFFFFFFFu;  // IHDR's CRC, over its type and data
  for (std::size_t i = 12; i < 29; ++i) {
    crc ^= static_cast<unsigned char>(png[i]);
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1)));
  }
  crc ^= 0xFFFFFFFFu;
  for (int i = 0; i < 4; ++i) png[29 + i] = static_cast<char>(crc >> (24 - 8 * i));
  WriteFileBytes(dir.File("cut.png"), png);
  ASSERT_EQ(RunProcess("rm rows.png", dir.path()).status, 0);
  WriteFileBytes(dir.File("out.png"), "old");
  const auto file = RunProcess(Tool("gray --max-memory 1M cut.png out.png"), dir.path());
  EXPECT_EQ(file.status, 1);
  EXPECT_NE(file.err.find("cut.png: PNG is broken"), std::string::npos) << file.err;
  EXPECT_EQ(ReadFileBytes(dir.File("out.png")), "old");
  EXPECT_EQ(DirectoryEntries(dir.path()), (std::vector<std::string>{"cut.png", "out.png"}));
  const auto piped = RunProcess(Tool("gray --max-memory 1M --format png cut.png - > piped.png"), dir.path());
  EXPECT_EQ(piped.status, 1);
  const std::string partial = ReadFileBytes(dir.File("piped.png"));
  EXPECT_LT(partial.size(), 64u << 10);
  EXPECT_EQ(partial.find("IEND"), std::string::npos);
}

// A batch runs its frames in memory, side by side: one over --max-memory
// fails alone, by name, and the others are written.
TEST(CliBandsTest, ABatchFrameOverTheBudgetFailsAlone) {
  TempDir dir;
  Inputs(dir);
  std::string small = "P5\n4 3\n255\n";
  for (int i = 0; i < 12; ++i) small += static_cast<char>(i * 20);
  WriteFileBytes(dir.File("small.pgm"), small);
  for (const std::string command : {"gray", "edges", "mark --square 1,1"}) {
    ASSERT_EQ(RunProcess("rm -rf out", dir.path()).status, 0);
    const auto r = RunProcess(Tool(command + " " + kTiny + " --out-dir out small.pgm colour.ppm"), dir.path());
    EXPECT_EQ(r.status, 1) << command;
    EXPECT_NE(r.err.find("colour.ppm: the frame needs about"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("over the budget of 8 KiB (--max-memory)"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("1 written, 1 failed"), std::string::npos) << r.err;
    EXPECT_EQ(DirectoryEntries(dir.File("out")), (std::vector<std::string>{"small.pgm"})) << command;
  }
}

TEST(CliBandsTest, StandardInputIsSpooledAndLeavesNothingBehind) {
  TempDir dir;
  Inputs(dir);
  ASSERT_EQ(RunProcess("mkdir spool", dir.path()).status, 0);
  const std::string env = "TMPDIR=" + dir.File("spool") + " ";
  const auto whole = RunProcess(Tool("edges colour.ppm whole.pgm"), dir.path());
  ASSERT_EQ(whole.status, 0) << whole.err;
  for (const char* feed : {"cat colour.ppm | ", "cat colour.ppm colour.ppm | ", "< colour.ppm "}) {
    const auto r = RunProcess(std::string(feed) + env + Tool(std::string("edges ") + kTiny + " - banded.pgm"),
                              dir.path());
    ASSERT_EQ(r.status, 0) << feed << r.err;
    EXPECT_EQ(ReadFileBytes(dir.File("banded.pgm")), ReadFileBytes(dir.File("whole.pgm"))) << feed;
    // A second frame is said, not run.
    EXPECT_EQ(r.err.find("only the first runs in bands") != std::string::npos,
              std::string(feed) == "cat colour.ppm colour.ppm | ")
        << feed << r.err;
    EXPECT_TRUE(DirectoryEntries(dir.File("spool")).empty()) << feed;
  }
  // Killed while the frame still arrives: no OUT, no spool.
  const auto killed = RunProcess(
      "{ head -c 5000 colour.ppm; sleep 2; } 2>/dev/null | " + env +
          Tool(std::string("edges ") + kTiny + " - killed.pgm") +
          " & p=$!; sleep 1; kill -TERM $p; wait $p; echo $?",
      dir.path());
  EXPECT_EQ(killed.out, "143\n");
  EXPECT_FALSE(FileExists(dir.File("killed.pgm")));
  EXPECT_TRUE(DirectoryEntries(dir.File("spool")).empty());
  // A named pipe is read as it comes, never looked at ahead (its header
  // would be gone): in memory, whatever the budget.
  const auto fifo = RunProcess("mkfifo named && { cat colour.ppm > named & } && " +
                                   Tool(std::string("edges ") + kTiny + " named fifo.pgm"),
                               dir.path());
  EXPECT_EQ(fifo.status, 0) << fifo.err;
  EXPECT_EQ(ReadFileBytes(dir.File("fifo.pgm")), ReadFileBytes(dir.File("whole.pgm")));
  // A header that bands refuse, or a frame larger than TMPDIR has room
  // for (2^36 pixels of 16-bit RGB: 384 GiB), is refused before a byte is
  // spooled, whatever follows on the pipe.
  for (const auto& [header, reason] :
       std::vector<std::pair<std::string, std::string>>{
           {"P5\\n300000 300000\\n255\\n", "image of 300000 by 300000 pixels is over the limit of 2^36 pixels"},
           {"P6\\n262144 262144\\n65535\\n", "cannot be spooled to TMPDIR to run in bands: the frame takes 384.0 GiB"}}) {
    const auto r = RunProcess("{ printf '" + header + "'; head -c 1000000 /dev/zero; } | " + env +
                                  Tool("edges - lying.pgm"),
                              dir.path());
    EXPECT_EQ(r.status, 1) << header;
    EXPECT_NE(r.err.find("standard input: " + reason), std::string::npos) << r.err;
    EXPECT_FALSE(FileExists(dir.File("lying.pgm")));
    EXPECT_TRUE(DirectoryEntries(dir.File("spool")).empty());
  }
  // A frame that fits streams as before, with the bytes read ahead.
  const auto fits = RunProcess("cat colour.ppm colour.ppm | " + Tool("edges - - | cmp - whole.pgm -n 1000"), dir.path());
  EXPECT_EQ(fits.status, 0) << fits.out << fits.err;
}

}  // namespace
}  // namespace grayedge
