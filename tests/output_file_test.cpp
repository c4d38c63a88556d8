// OutputFile and the writers built on it: the old file stays until the new
// one is complete, links are followed, and nothing else is left behind.
#include "common/output_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "grayedge/messages.h"
#include "grayedge/gray_image.h"
#include "grayedge/rgb_image.h"
#include "tests/support/files.h"

namespace grayedge {
namespace {

using test::DirectoryEntries;
using test::FileExists;
using test::ReadFileBytes;
using test::TempDir;
using test::WriteFileBytes;

Status WriteText(const std::string& path, const std::string& text) {
  return WriteWholeFile(path.c_str(), [&text](std::FILE* stream) {
    return std::fputs(text.c_str(), stream) >= 0 ? OkStatus() : SystemError(errno);
  });
}

mode_t ModeOf(const std::string& path) {
  struct stat info;
  return stat(path.c_str(), &info) == 0 ? (info.st_mode & 07777) : 0;
}

bool IsLink(const std::string& path) {
  struct stat info;
  return lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode);
}

TEST(OutputFileTest, TheOldFileStaysUntilCommit) {
  TempDir dir;
  const std::string out = dir.File("out.pgm");
  WriteFileBytes(out, "old");
  ASSERT_EQ(chmod(out.c_str(), 0640), 0);
  {
    OutputFile file;
    ASSERT_TRUE(file.Open(out.c_str()));
    std::fputs("new", file.stream());
    std::fflush(file.stream());
    EXPECT_EQ(ReadFileBytes(out), "old");
    EXPECT_EQ(DirectoryEntries(dir.path()).size(), 2u);  // out.pgm and the temporary file
    ASSERT_TRUE(file.Commit());
  }
  EXPECT_EQ(ReadFileBytes(out), "new");
  EXPECT_EQ(ModeOf(out), 0640u);  // a replaced file keeps its mode
  EXPECT_EQ(DirectoryEntries(dir.path()), std::vector<std::string>{"out.pgm"});

  {
    OutputFile file;  // dropped without Commit
    ASSERT_TRUE(file.Open(out.c_str()));
    std::fputs("lost", file.stream());
  }
  EXPECT_EQ(ReadFileBytes(out), "new");
  EXPECT_EQ(DirectoryEntries(dir.path()), std::vector<std::string>{"out.pgm"});

  // A failing writer leaves the old file too.
  const Status failed = WriteWholeFile(out.c_str(), [](std::FILE* stream) {
    std::fputs("half", stream);
    return SystemError(ENOSPC);
  });
  EXPECT_EQ(failed.systemError, ENOSPC);
  EXPECT_EQ(ReadFileBytes(out), "new");
  EXPECT_EQ(DirectoryEntries(dir.path()), std::vector<std::string>{"out.pgm"});
}

TEST(OutputFileTest, ANewFileTakesTheUmask) {
  TempDir dir;
  const mode_t old = umask(027);
  const Status status = WriteText(dir.File("new.pgm"), "x");
  umask(old);
  ASSERT_TRUE(status);
  EXPECT_EQ(ModeOf(dir.File("new.pgm")), 0640u);
}

TEST(OutputFileTest, AReadOnlyFileIsNotReplaced) {
  if (geteuid() == 0) GTEST_SKIP() << "root may write any file";
  TempDir dir;
  WriteFileBytes(dir.File("kept.pgm"), "old");
  ASSERT_EQ(chmod(dir.File("kept.pgm").c_str(), 0444), 0);
  EXPECT_EQ(WriteText(dir.File("kept.pgm"), "new").systemError, EACCES);
  EXPECT_EQ(ReadFileBytes(dir.File("kept.pgm")), "old");
}

TEST(OutputFileTest, LinksAreFollowedAndStayLinks) {
  TempDir dir;
  ASSERT_EQ(mkdir(dir.File("sub").c_str(), 0755), 0);
  WriteFileBytes(dir.File("target.pgm"), "old");
  ASSERT_EQ(symlink("../target.pgm", dir.File("sub/relative").c_str()), 0);
  ASSERT_EQ(symlink(dir.File("sub/relative").c_str(), dir.File("absolute").c_str()), 0);
  ASSERT_EQ(symlink("made.pgm", dir.File("dangling").c_str()), 0);

  ASSERT_TRUE(WriteText(dir.File("absolute"), "through two links"));
  EXPECT_EQ(ReadFileBytes(dir.File("target.pgm")), "through two links");
  EXPECT_TRUE(IsLink(dir.File("absolute")));
  EXPECT_TRUE(IsLink(dir.File("sub/relative")));

  ASSERT_TRUE(WriteText(dir.File("dangling"), "made"));
  EXPECT_TRUE(IsLink(dir.File("dangling")));
  EXPECT_EQ(ReadFileBytes(dir.File("made.pgm")), "made");
  EXPECT_EQ(DirectoryEntries(dir.File("sub")), std::vector<std::string>{"relative"});

  ASSERT_EQ(symlink("loop", dir.File("loop").c_str()), 0);
  EXPECT_EQ(WriteText(dir.File("loop"), "x").systemError, ELOOP);
}

TEST(OutputFileTest, WhatCannotBeReplacedIsWrittenDirectlyOrRefused) {
  TempDir dir;
  EXPECT_TRUE(WriteText("/dev/null", "discarded"));
  struct stat info;
  ASSERT_EQ(stat("/dev/null", &info), 0);
  EXPECT_TRUE(S_ISCHR(info.st_mode));
  EXPECT_EQ(WriteText("/dev/full", "x").systemError, ENOSPC);
  EXPECT_EQ(WriteText(dir.path(), "x").systemError, EISDIR);
  EXPECT_EQ(WriteText(dir.File("missing/out.pgm"), "x").systemError, ENOENT);
}

TEST(OutputFileTest, TheMembersWriteWholeFiles) {
  TempDir dir;
  const std::string out = dir.File("out.pgm");
  WriteFileBytes(out, "old");
  EXPECT_FALSE(GrayImage().Write(out.c_str()));  // the empty raster has nothing to write
  EXPECT_EQ(ReadFileBytes(out), "old");
  ASSERT_TRUE(GrayImage(2, 3, 7).Write(out.c_str()));
  EXPECT_EQ(ReadFileBytes(out), test::RawPgm(3, 2, std::vector<unsigned char>(6, 7)));
  EXPECT_EQ(DirectoryEntries(dir.path()), std::vector<std::string>{"out.pgm"});
}

TEST(OutputFileTest, APixmapMaximumOutside1To255IsRefused) {
  TempDir dir;
  std::FILE* messages = std::tmpfile();
  SetMessageStream(messages);
  for (const int maxVal : {0, -3, 256, 70000}) {
    RgbImage rgb(1, 1);
    rgb.maxVal = maxVal;
    EXPECT_FALSE(rgb.Write(dir.File("out.ppm").c_str())) << maxVal;
    EXPECT_FALSE(FileExists(dir.File("out.ppm"))) << maxVal;
    std::FILE* stream = std::tmpfile();
    EXPECT_FALSE(rgb.WriteTo(stream)) << maxVal;
    EXPECT_EQ(std::ftell(stream), 0) << maxVal;
    std::fclose(stream);
  }
  SetMessageStream(nullptr);
  std::rewind(messages);
  char line[200] = {};
  ASSERT_TRUE(std::fgets(line, sizeof line, messages));
  EXPECT_STREQ(line, "Cannot write a PPM with maximum value 0 (it must be 1 to 255)!\n");
  std::fclose(messages);
  RgbImage rgb(1, 1);
  for (const int maxVal : {1, 255}) {
    rgb.maxVal = maxVal;
    EXPECT_TRUE(rgb.Write(dir.File("out.ppm").c_str())) << maxVal;
  }
}

}  // namespace
}  // namespace grayedge
