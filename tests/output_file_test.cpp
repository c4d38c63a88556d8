// OutputFile and the writers built on it: the old file stays until the new
// one is complete, links are followed, descriptors are written through, and
// nothing else is left behind, whatever signal ends the writer.
#include "common/output_file.h"

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <memory>

#include "common/stale_temporaries.h"
#include "grayedge/gray_image.h"
#include "grayedge/image_loader.h"
#include "grayedge/image_writer.h"
#include "grayedge/messages.h"
#include "grayedge/rgb_image.h"
#include "tests/support/child_process.h"
#include "tests/support/files.h"

namespace grayedge {
namespace {

using test::DirectoryEntries;
using test::FileExists;
using test::ReadFileBytes;
using test::TempDir;
using test::WriteFileBytes;

// An OK status from the callback means only that the stream took the text, perhaps into its
// buffer. A later flush error has to come from WriteWholeFile, as the single byte sent to
// /dev/full shows.
Status WriteText(const std::string& path, const std::string& text) {
  return WriteWholeFile(path.c_str(), [&text](std::FILE* stream) {
    return std::fputs(text.c_str(), stream) >= 0 ? OkStatus() : SystemError(errno);
  });
}

// Follows links, and gives 0 for a file that cannot be examined, so a missing file does not match
// the modes expected here.
mode_t ModeOf(const std::string& path) {
  struct stat info;
  return stat(path.c_str(), &info) == 0 ? (info.st_mode & 07777) : 0;
}

// lstat looks at the link itself; stat would describe the file behind it.
bool IsLink(const std::string& path) {
  struct stat info;
  return lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode);
}

TEST(OutputFileTest, TheOldFileStaysUntilCommit) {
  TempDir dir;
  const std::string out = dir.File("out.pgm");
  WriteFileBytes(out, "old");
  // A umask of 022 would give a new file 0644, so finding 0640 after Commit means that the mode
  // was carried over.
  ASSERT_EQ(chmod(out.c_str(), 0640), 0);
  {
    OutputFile file;
    ASSERT_TRUE(file.Open(out.c_str()));
    std::fputs("new", file.stream());
    // Pushes the bytes out of the stream's buffer, so the unchanged old file shows that they went
    // to another file and are not just waiting in memory.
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

// The listing may include the descriptor used to read the directory, but it does so each time, so
// two counts can still be compared.
std::size_t OpenDescriptors() { return DirectoryEntries("/proc/self/fd").size(); }

// A large file replaced is held open across the rename and let go of on
// another thread: the new contents are in place at once, and no descriptor
// of the old file stays behind.
TEST(OutputFileTest, ALargeReplacedFileIsLetGoOf) {
  TempDir dir;
  const std::string out = dir.File("out.pgm");
  const std::size_t before = OpenDescriptors();
  for (char fill : {'a', 'b', 'c'}) {
    // The old file is 3 MiB and the new one 2 MiB in upper case, so any remainder of the old
    // contents shows in the comparison.
    const std::string old(std::size_t{3} << 20, fill);
    WriteFileBytes(out, old);
    const std::string fresh(std::size_t{2} << 20, static_cast<char>(fill + 'A' - 'a'));
    ASSERT_TRUE(WriteText(out, fresh));
    EXPECT_EQ(ReadFileBytes(out), fresh);
    EXPECT_EQ(DirectoryEntries(dir.path()), std::vector<std::string>{"out.pgm"});
  }
  // Polls for at most 200 * 10 ms = 2 s, since the release may finish after WriteText has
  // returned.
  for (int wait = 0; wait < 200 && OpenDescriptors() != before; ++wait) usleep(10000);
  EXPECT_EQ(OpenDescriptors(), before);
}

// Room made in the temporary file ahead of the writes: the file holds what
// was written, room it did not fill is given back, and a writer that fails
// still leaves the old file.
TEST(OutputFileTest, ReservedRoomLeavesTheFileAsWritten) {
  TempDir dir;
  const std::string out = dir.File("out.pgm");
  constexpr std::uint64_t kRoom = std::uint64_t{1} << 20;
  // The returned callback refers to the caller's string, which must therefore outlive the write.
  const auto writeBytes = [](const std::string& bytes) {
    return [&bytes](std::FILE* stream) {
      return std::fwrite(bytes.data(), 1, bytes.size(), stream) == bytes.size()
                 ? OkStatus()
                 : SystemError(errno);
    };
  };
  // Twice the room, exactly the room, a small part of it and nothing. The first three sizes give
  // the fill letters s, w and m, so bytes left over from the file before would show.
  for (const std::size_t size : {std::size_t{2} << 20, std::size_t{1} << 20, std::size_t{1000},
                                 std::size_t{0}}) {
    const std::string bytes(size, static_cast<char>('a' + size % 26));
    ASSERT_TRUE(WriteWholeFile(out.c_str(), writeBytes(bytes), kRoom)) << size;
    // st_size could be right while reserved blocks past the end still take disk space, so
    // st_blocks, counted in units of 512 bytes, is checked too. For 1000 bytes the bound is 1000 +
    // 65536, far below the 1 MiB reserved.
    struct stat info;
    ASSERT_EQ(stat(out.c_str(), &info), 0);
    EXPECT_EQ(static_cast<std::size_t>(info.st_size), size);
    // No room kept past the end (a block or two of slack for the file system).
    EXPECT_LE(static_cast<std::uint64_t>(info.st_blocks) * 512, size + (64 << 10)) << size;
    EXPECT_EQ(ReadFileBytes(out), bytes) << size;
    EXPECT_EQ(DirectoryEntries(dir.path()), std::vector<std::string>{"out.pgm"}) << size;
  }
  const Status failed = WriteWholeFile(
      out.c_str(),
      [](std::FILE* stream) {
        std::fputs("half", stream);
        return SystemError(ENOSPC);
      },
      kRoom);
  EXPECT_EQ(failed.systemError, ENOSPC);
  // The old file is empty here, because the last size written by the loop was 0.
  EXPECT_EQ(ReadFileBytes(out), "");
  EXPECT_EQ(DirectoryEntries(dir.path()), std::vector<std::string>{"out.pgm"});
  const std::string some(1000, 'x');
  EXPECT_TRUE(WriteWholeFile("/dev/null", writeBytes(some), kRoom));  // written directly
}

TEST(OutputFileTest, ANewFileTakesTheUmask) {
  TempDir dir;
  // 0666 without the bits of 027 is 0640. The umask belongs to the whole process, so it is
  // restored before an ASSERT can leave the test.
  const mode_t old = umask(027);
  const Status status = WriteText(dir.File("new.pgm"), "x");
  umask(old);
  ASSERT_TRUE(status);
  EXPECT_EQ(ModeOf(dir.File("new.pgm")), 0640u);
}

TEST(OutputFileTest, WhatTheUserMayNotWriteIsNotReplaced) {
  TempDir dir;
  const std::string kept = dir.File("kept.pgm"), closed = dir.File("closed");
  const std::string inside = closed + "/writable.pgm";
  WriteFileBytes(kept, "old");
  ASSERT_EQ(chmod(kept.c_str(), 0444), 0);
  ASSERT_EQ(mkdir(closed.c_str(), 0755), 0);
  WriteFileBytes(inside, "old");
  ASSERT_EQ(chmod(inside.c_str(), 0666), 0);
  // Has to follow the creation of the file inside: once the directory is read-only, only a
  // privileged user can still add files to it.
  ASSERT_EQ(chmod(closed.c_str(), 0555), 0);
  // Root passes these permission checks, so the writes run as another user. The callback returns
  // mismatches as text, and an empty string means that all three paths failed as expected.
  const std::string failed = test::AsUnprivilegedUser({dir.path(), kept, closed, inside}, [&] {
    const struct {
      std::string path;
      std::string reason;
    } cases[] = {
        {kept, "Permission denied"},
        // Writable itself, but the new file cannot be made beside it.
        {inside, "cannot be replaced whole: no new file may be made in its directory "
                 "(Permission denied)"},
        {closed + "/new.pgm", "Permission denied"},
    };
    std::string problems;
    for (const auto& c : cases) {
      const Status status = WriteText(c.path, "new");
      // The error is EACCES in each case; the reason tells a file that may not be written from one
      // whose directory takes no new file.
      if (status.systemError != EACCES || status.reason != c.reason) {
        problems += c.path + ": " + status.reason + "\n";
      }
    }
    return problems;
  });
  EXPECT_EQ(failed, "");
  EXPECT_EQ(ReadFileBytes(kept), "old");
  EXPECT_EQ(ReadFileBytes(inside), "old");
  EXPECT_EQ(DirectoryEntries(closed), std::vector<std::string>{"writable.pgm"});
  EXPECT_EQ(DirectoryEntries(dir.path()), (std::vector<std::string>{"closed", "kept.pgm"}));
}

TEST(OutputFileTest, AReplacedFileKeepsItsOwnerAndMode) {
  if (geteuid() != 0) GTEST_SKIP() << "only root may give a file to another user";
  const passwd* nobody = getpwnam("nobody");
  ASSERT_NE(nobody, nullptr);
  TempDir dir;
  const std::string out = dir.File("theirs.pgm");
  WriteFileBytes(out, "old");
  ASSERT_EQ(chown(out.c_str(), nobody->pw_uid, nobody->pw_gid), 0);
  // Neither a umask of 022 nor one of 027 turns 0666 into 0604, so finding this mode again means
  // that it was taken from the old file.
  ASSERT_EQ(chmod(out.c_str(), 0604), 0);
  ASSERT_TRUE(WriteText(out, "new"));
  struct stat info;
  ASSERT_EQ(stat(out.c_str(), &info), 0);
  EXPECT_EQ(info.st_uid, nobody->pw_uid);
  EXPECT_EQ(info.st_gid, nobody->pw_gid);
  EXPECT_EQ(info.st_mode & 07777, 0604u);
  EXPECT_EQ(ReadFileBytes(out), "new");
  // A new file is the writer's own.
  ASSERT_TRUE(WriteText(dir.File("mine.pgm"), "new"));
  ASSERT_EQ(stat(dir.File("mine.pgm").c_str(), &info), 0);
  EXPECT_EQ(info.st_uid, 0u);
}

// A flush that fails at Commit (the data was still in the stream's buffer)
// must not rename the temporary file over the old one.
TEST(OutputFileTest, AFailedFlushAtCommitLeavesTheOldFile) {
  TempDir dir;
  const std::string out = dir.File("out.pgm");
  WriteFileBytes(out, "old");
  // The file size limit and the ignored signal stay confined to the child. Its exit code names the
  // step that went wrong, with 0 for the expected EFBIG.
  const int status = test::InChild([&] {
    signal(SIGXFSZ, SIG_IGN);  // the limit then fails the write with EFBIG
    const rlimit limit{512, 512};
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0) return 10;
    OutputFile file;
    if (!file.Open(out.c_str())) return 11;
    // Less than the stream's buffer: nothing reaches the file before Commit.
    if (std::fputs(std::string(2000, 'x').c_str(), file.stream()) < 0) return 12;
    const Status committed = file.Commit();
    return committed ? 13 : committed.systemError == EFBIG ? 0 : 14;
  });
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(ReadFileBytes(out), "old");
  EXPECT_EQ(DirectoryEntries(dir.path()), std::vector<std::string>{"out.pgm"});
}

// Names of a descriptor: the data goes through the descriptor, at its offset
// and in its mode, and no file is made or replaced.
TEST(OutputFileTest, ADescriptorIsWrittenThroughNotReplaced) {
  TempDir dir;
  const std::string log = dir.File("log");
  // The same inode before and after the write means that the file was written in place and not
  // replaced by a rename.
  const auto inode = [](const std::string& path) {
    struct stat info;
    return stat(path.c_str(), &info) == 0 ? info.st_ino : 0;
  };
  // The file starts with the 7 bytes of "header\n". O_APPEND adds at the end whatever the offset
  // is, and offset 7 without it gives the same result. Offset 3 leaves "hea" and overwrites all
  // the rest, since 3 + 5 = 8 reaches past the old end.
  const struct {
    const char* name;  // %d: the descriptor
    int flags;
    long offset;  // where the descriptor stands
    const char* expected;
  } cases[] = {
      {"/dev/fd/%d", O_WRONLY | O_APPEND, 0, "header\nimage"},
      {"/proc/self/fd/%d", O_WRONLY | O_APPEND, 0, "header\nimage"},
      {"/dev/fd/%d", O_RDWR, 3, "heaimage"},
      {"/dev/fd/%d", O_WRONLY, 7, "header\nimage"},
      {"link", O_WRONLY | O_APPEND, 0, "header\nimage"},  // a link to /dev/fd/N
  };
  for (const auto& c : cases) {
    WriteFileBytes(log, "header\n");
    const ino_t before = inode(log);
    const int fd = open(log.c_str(), c.flags);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(lseek(fd, c.offset, SEEK_SET), c.offset);
    char name[64];
    // The entry "link" has no %d, and snprintf ignores surplus arguments, so it comes out
    // unchanged.
    std::snprintf(name, sizeof name, c.name, fd);
    std::string path = name;
    if (path == "link") {
      path = dir.File("link");
      unlink(path.c_str());
      ASSERT_EQ(symlink(("/dev/fd/" + std::to_string(fd)).c_str(), path.c_str()), 0);
    }
    EXPECT_TRUE(WriteText(path, "image")) << c.name;
    close(fd);
    EXPECT_EQ(ReadFileBytes(log), c.expected) << c.name;
    EXPECT_EQ(inode(log), before) << c.name;
    unlink(dir.File("link").c_str());
    EXPECT_EQ(DirectoryEntries(dir.path()), std::vector<std::string>{"log"}) << c.name;
  }

  // A file already deleted, and a pipe.
  const int deleted = open(log.c_str(), O_RDWR | O_TRUNC);
  ASSERT_GE(deleted, 0);
  // With its name gone, the file can be reached only through the descriptor.
  ASSERT_EQ(unlink(log.c_str()), 0);
  EXPECT_TRUE(WriteText("/dev/fd/" + std::to_string(deleted), "image"));
  char back[16] = {};
  // pread reads from offset 0 wherever the descriptor now stands. back starts out zeroed, so the
  // five bytes read form a C string.
  EXPECT_EQ(pread(deleted, back, sizeof back, 0), 5);
  EXPECT_STREQ(back, "image");
  close(deleted);
  EXPECT_TRUE(DirectoryEntries(dir.path()).empty());
  int pipeEnds[2];
  ASSERT_EQ(pipe(pipeEnds), 0);
  EXPECT_TRUE(WriteText("/dev/fd/" + std::to_string(pipeEnds[1]), "image"));
  close(pipeEnds[1]);
  EXPECT_EQ(read(pipeEnds[0], back, sizeof back), 5);
  close(pipeEnds[0]);

  // A descriptor that is not open, or open only for reading.
  EXPECT_EQ(WriteText("/dev/fd/" + std::to_string(pipeEnds[1]), "x").systemError, EBADF);
  // /dev/null itself takes writes, so the EBADF comes from the mode of this descriptor and not
  // from the file behind it.
  const int reading = open("/dev/null", O_RDONLY);
  EXPECT_EQ(WriteText("/proc/self/fd/" + std::to_string(reading), "x").systemError, EBADF);
  close(reading);
}

// Whatever signal ends a writer, its temporary file goes with it, for any
// number of writers at once.
TEST(OutputFileTest, AFatalSignalRemovesEveryTemporaryFile) {
  TempDir dir;
  // The default action of each of these ends the process. SIGKILL is left out because no program
  // can catch it, so a dying writer gets no chance to clean up.
  std::vector<int> signals = {SIGHUP,  SIGINT,  SIGQUIT, SIGILL,  SIGTRAP,   SIGABRT,
                              SIGBUS,  SIGFPE,  SIGUSR1, SIGSEGV, SIGUSR2,   SIGPIPE,
                              SIGALRM, SIGTERM, SIGXCPU, SIGXFSZ, SIGVTALRM, SIGPROF,
                              SIGIO,   SIGPWR,  SIGSYS,  SIGRTMIN, SIGRTMIN + 5, SIGRTMAX};
  for (const int signalNumber : signals) {
    for (const int writers : {1, 200}) {
      const std::string out = dir.File("out.pgm");
      WriteFileBytes(out, "old");
      const int status = test::InChild([&] {
        struct sigaction current;
        sigaction(signalNumber, nullptr, &current);
        // Taken by someone else (a sanitizer's fault handler): not ours to test.
        if (current.sa_handler != SIG_DFL) return 77;
        // Several of these signals dump core by default; a limit of 0 keeps core files from being
        // written.
        const rlimit noCore{0, 0};
        setrlimit(RLIMIT_CORE, &noCore);
        // Holding the writers by pointer keeps each one at the same address while the vector
        // grows.
        std::vector<std::unique_ptr<OutputFile>> files;
        for (int i = 0; i < writers; ++i) {
          files.push_back(std::make_unique<OutputFile>());
          // The first writer targets the existing file, the others names that do not exist yet.
          const std::string name = i == 0 ? out : dir.File("out" + std::to_string(i) + ".pgm");
          if (!files.back()->Open(name.c_str())) return 10;
          std::fputs("half", files.back()->stream());
        }
        raise(signalNumber);
        return 11;  // survived the signal
      });
      if (WIFEXITED(status) && WEXITSTATUS(status) == 77) continue;
      // The signal itself must end the child: a handler that removed the files and then exited
      // normally would hide the cause of death from the parent.
      EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signalNumber)
          << strsignal(signalNumber) << ", wait status " << status;
      EXPECT_EQ(ReadFileBytes(out), "old");
      EXPECT_EQ(DirectoryEntries(dir.path()), std::vector<std::string>{"out.pgm"})
          << strsignal(signalNumber) << " with " << writers << " writers";
      for (const std::string& name : DirectoryEntries(dir.path())) {
        if (name != "out.pgm") unlink(dir.File(name).c_str());
      }
    }
  }
}

TEST(OutputFileTest, ManyWritersAtOnceCommitAndDiscard) {
  TempDir dir;
  std::vector<std::unique_ptr<OutputFile>> files;
  for (int i = 0; i < 300; ++i) {
    files.push_back(std::make_unique<OutputFile>());
    ASSERT_TRUE(files.back()->Open(dir.File(std::to_string(i)).c_str()));
    std::fputs("x", files.back()->stream());
  }
  EXPECT_EQ(DirectoryEntries(dir.path()).size(), 300u);
  for (int i = 0; i < 300; ++i) {
    // Alternating the two calls ends some writers while others opened before and after them are
    // still at work. Half of the 300 files remain, those with odd names.
    if (i % 2) {
      ASSERT_TRUE(files[i]->Commit());
    } else {
      files[i]->Discard();
    }
  }
  EXPECT_EQ(DirectoryEntries(dir.path()).size(), 150u);
  for (const std::string& name : DirectoryEntries(dir.path())) {
    EXPECT_EQ(std::stoi(name) % 2, 1) << name;
  }
}

// What a writer killed by SIGKILL leaves is removed; what a live writer
// holds, and what is not of the outputs asked about, stays.
TEST(OutputFileTest, OnlyDeadWritersTemporaryFilesAreStale) {
  TempDir dir;
  const std::vector<std::string> left = {"a.pgm.tmp-Ab3dE9", ".grayedge.tmp-zz0099"};
  // Each name has its own reason to stay: a lock is held on it, its output is not asked about,
  // five characters follow .tmp- where the removed names have six, more text follows the six, or
  // it is an output itself.
  const std::vector<std::string> kept = {"a.pgm.tmp-live00", "b.pgm.tmp-Ab3dE9",
                                         "a.pgm.tmp-short", "a.pgm.tmp-Ab3dE9.x", "a.pgm"};
  for (const std::string& name : left) WriteFileBytes(dir.File(name), "stale");
  for (const std::string& name : kept) WriteFileBytes(dir.File(name), "kept");
  // Another process's writer, still at work, holds its lock.
  const int live = open(dir.File("a.pgm.tmp-live00").c_str(), O_RDONLY);
  // flock ties a lock to the open file and not to the process, so this separate open can stand in
  // for a writer in another process.
  ASSERT_EQ(flock(live, LOCK_EX), 0);
  // And so does this process's.
  OutputFile writing;
  ASSERT_TRUE(writing.Open(dir.File("a.pgm").c_str()));
  std::fputs("new", writing.stream());
  // Is asked about the output's name, not the temporary one: a.pgm.tmp-Ab3dE9 goes because a.pgm
  // matches.
  const auto ours = [](const std::string& name) { return name == "a.pgm"; };
  EXPECT_EQ(RemoveStaleTemporaries(dir.path(), ours), 2);
  // Closing drops the lock, which leaves a.pgm.tmp-live00 to be removed by the second pass.
  close(live);
  for (const std::string& name : left) EXPECT_FALSE(FileExists(dir.File(name))) << name;
  for (const std::string& name : kept) EXPECT_TRUE(FileExists(dir.File(name))) << name;
  // Can succeed only if the first pass spared this writer's temporary file.
  ASSERT_TRUE(writing.Commit());
  EXPECT_EQ(ReadFileBytes(dir.File("a.pgm")), "new");
  // With the writer gone, its file is stale.
  EXPECT_EQ(RemoveStaleTemporaries(dir.path(), ours), 1);
  EXPECT_FALSE(FileExists(dir.File("a.pgm.tmp-live00")));
}

// WriteImage by name: the format by the ending, whole or untouched.
TEST(OutputFileTest, WriteImageByName) {
  TempDir dir;
  GrayImage gray(2, 3, 7);
  RgbImage rgb(2, 3);
  // Endings count in upper case too, and a name without an ending gives PGM for a gray image and
  // PPM for a colour one. A colour image named .pgm is written as a graymap, and an explicit
  // format decides for a name such as c.pgm.x.
  const struct {
    const char* name;
    bool colour;
    std::optional<FileFormat> format;
    ImageFormat written;
  } cases[] = {
      {"g.png", false, {}, ImageFormat::kPng},  {"g.PPM", false, {}, ImageFormat::kPpm},
      {"g.pgm", false, {}, ImageFormat::kPgm},  {"g", false, {}, ImageFormat::kPgm},
      {"c", true, {}, ImageFormat::kPpm},       {"c.pgm", true, {}, ImageFormat::kPgm},
      {"c.pgm.x", true, FileFormat::kPng, ImageFormat::kPng},
  };
  for (const auto& c : cases) {
    WriteOptions options;
    options.format = c.format;
    const std::string path = dir.File(c.name);
    const Status status = c.colour ? WriteImage(path.c_str(), rgb, options)
                                   : WriteImage(path.c_str(), gray, options);
    ASSERT_TRUE(status) << c.name << ": " << status.reason;
    LoadedImage loaded;
    ASSERT_TRUE(LoadImage(path.c_str(), loaded)) << c.name;
    EXPECT_EQ(loaded.info.format, c.written) << c.name;
  }
  const std::string out = dir.File("out.pgm");
  WriteFileBytes(out, "old");
  EXPECT_EQ(WriteImage(out.c_str(), GrayImage()).code, Status::Code::kInvalidArgument);
  WriteOptions badQuality;
  badQuality.quality = 101;
  EXPECT_EQ(WriteImage(out.c_str(), gray, badQuality).code, Status::Code::kInvalidArgument);
  EXPECT_EQ(WriteImage(dir.File("no/such.pgm").c_str(), gray).systemError, ENOENT);
  EXPECT_EQ(ReadFileBytes(out), "old");
  // Seven cases and out.pgm make eight entries, so the refused writes left nothing behind.
  EXPECT_EQ(DirectoryEntries(dir.path()).size(), std::size(cases) + 1);
}

TEST(OutputFileTest, LinksAreFollowedAndStayLinks) {
  TempDir dir;
  ASSERT_EQ(mkdir(dir.File("sub").c_str(), 0755), 0);
  WriteFileBytes(dir.File("target.pgm"), "old");
  // A relative target counts from the directory of the link, so this one means sub/../target.pgm
  // wherever the test is run from.
  ASSERT_EQ(symlink("../target.pgm", dir.File("sub/relative").c_str()), 0);
  ASSERT_EQ(symlink(dir.File("sub/relative").c_str(), dir.File("absolute").c_str()), 0);
  // The target does not exist yet; the write has to create made.pgm and leave the link alone.
  ASSERT_EQ(symlink("made.pgm", dir.File("dangling").c_str()), 0);

  ASSERT_TRUE(WriteText(dir.File("absolute"), "through two links"));
  EXPECT_EQ(ReadFileBytes(dir.File("target.pgm")), "through two links");
  EXPECT_TRUE(IsLink(dir.File("absolute")));
  EXPECT_TRUE(IsLink(dir.File("sub/relative")));

  ASSERT_TRUE(WriteText(dir.File("dangling"), "made"));
  EXPECT_TRUE(IsLink(dir.File("dangling")));
  EXPECT_EQ(ReadFileBytes(dir.File("made.pgm")), "made");
  EXPECT_EQ(DirectoryEntries(dir.File("sub")), std::vector<std::string>{"relative"});

  // The link points at itself, so following it would never end and has to stop with ELOOP.
  ASSERT_EQ(symlink("loop", dir.File("loop").c_str()), 0);
  EXPECT_EQ(WriteText(dir.File("loop"), "x").systemError, ELOOP);
}

TEST(OutputFileTest, WhatCannotBeReplacedIsWrittenDirectlyOrRefused) {
  TempDir dir;
  EXPECT_TRUE(WriteText("/dev/null", "discarded"));
  struct stat info;
  ASSERT_EQ(stat("/dev/null", &info), 0);
  // Root could replace the device by a rename, which would leave a regular file in its place.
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
  // Collects the messages of the refused writes so that their text can be checked at the end.
  SetMessageStream(messages);
  for (const int maxVal : {0, -3, 256, 70000}) {
    RgbImage rgb(1, 1);
    rgb.maxVal = maxVal;
    EXPECT_FALSE(rgb.Write(dir.File("out.ppm").c_str())) << maxVal;
    EXPECT_FALSE(FileExists(dir.File("out.ppm"))) << maxVal;
    std::FILE* stream = std::tmpfile();
    EXPECT_FALSE(rgb.WriteTo(stream)) << maxVal;
    // A position of 0 means that the maximum was refused before any of the header was written.
    EXPECT_EQ(std::ftell(stream), 0) << maxVal;
    std::fclose(stream);
  }
  // Has to come before messages is closed, or later messages would go to a closed stream.
  SetMessageStream(nullptr);
  std::rewind(messages);
  char line[200] = {};
  // Reads the first line alone, which belongs to the first value tried, 0.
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
