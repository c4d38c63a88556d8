// Both programs under hostile conditions: a filling disk, fatal signals in
// the middle of a write, too little memory, unwritable standard output, and
// an output that is the input under another name. The output is always
// whole or untouched, and no temporary file is left.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <fcntl.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "grayedge/gray_image.h"
#include "grayedge/rgb_image.h"
#include "tests/support/files.h"
#include "tests/support/programs.h"
#include "tests/support/sanitizer.h"
#include "tools/scene.h"

namespace grayedge {
namespace {

using test::DirectoryEntries;
using test::ReadFileBytes;
using test::RunProcess;
using test::TempDir;
using test::Tool;
using test::WriteFileBytes;

bool HasTemporary(const std::string& directory) {
  for (const std::string& name : DirectoryEntries(directory)) {
    if (name.find(".tmp-") != std::string::npos) return true;
  }
  return false;
}

TEST(FullDiskTest, AFileSizeLimitLeavesTheOldOutput) {
  TempDir dir;
  const RgbImage scene = tools::MakeScene(200, 300);  // 180 KB, over the 32 KB limit
  ASSERT_TRUE(scene.Write(dir.File("in.ppm").c_str()));
  ASSERT_TRUE(scene.Write(dir.File("mobil000.ppm").c_str()));
  const std::string input = ReadFileBytes(dir.File("in.ppm"));
  const struct {
    std::string command;
    const char* output;  // the file that must keep its old bytes
    std::string err;     // what the program says
    const char* out;
  } cases[] = {
      {Tool("gray in.ppm out.pgm"), "out.pgm", "grayedge: out.pgm: File too large\n", ""},
      // The input is the output: it must survive the failed write.
      {Tool("mark --square 5,5 in.ppm in.ppm"), "in.ppm", "grayedge: in.ppm: File too large\n", ""},
      {TOGRAY_PATH, "out.pgm", "", "Cannot write out.pgm!\n"},
  };
  for (const auto& c : cases) {
    WriteFileBytes(dir.File("out.pgm"), "old");
    // The shell's limit is in blocks of 512 bytes; SIGXFSZ ignored turns the
    // limit into a failing write.
    const auto result = RunProcess("trap '' XFSZ; ulimit -f 64; " + c.command, dir.path());
    EXPECT_EQ(result.status, 1) << c.command;
    EXPECT_EQ(result.err, c.err) << c.command;
    EXPECT_EQ(result.out, c.out) << c.command;
    const std::string kept = c.output == std::string("in.ppm") ? input : "old";
    EXPECT_TRUE(ReadFileBytes(dir.File(c.output)) == kept) << c.command;
    EXPECT_FALSE(HasTemporary(dir.path())) << c.command;

    // With SIGXFSZ at its default the process dies by it, and still cleans up.
    const auto killed = RunProcess("ulimit -f 64; exec " + c.command, dir.path());
    EXPECT_NE(killed.status, 0) << c.command;
    EXPECT_TRUE(ReadFileBytes(dir.File(c.output)) == kept) << c.command;
    EXPECT_FALSE(HasTemporary(dir.path())) << c.command;
  }
}

// Starts `arguments` in `directory` with the standard streams on /dev/null.
pid_t Spawn(const std::vector<std::string>& arguments, const std::string& directory) {
  const pid_t pid = fork();
  if (pid != 0) return pid;
  if (chdir(directory.c_str()) != 0) _exit(127);
  std::vector<char*> argv;
  for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  const rlimit noCore{0, 0};  // SIGQUIT and SIGXCPU would dump one
  setrlimit(RLIMIT_CORE, &noCore);
  freopen("/dev/null", "r", stdin);
  freopen("/dev/null", "w", stdout);
  freopen("/dev/null", "w", stderr);
  execv(argv[0], argv.data());
  _exit(127);
}

// Waits until `ready()` holds, then sends `signalNumber`, unless the
// process `pid` has ended by then; returns its wait status.
template <typename Ready>
int StrikeWhen(pid_t pid, int signalNumber, const Ready& ready) {
  int status = 0;
  while (!ready()) {
    if (waitpid(pid, &status, WNOHANG) == pid) return status;
    std::this_thread::sleep_for(std::chrono::microseconds(100));
  }
  kill(pid, signalNumber);
  if (waitpid(pid, &status, 0) != pid) ADD_FAILURE() << "no wait status for " << pid;
  return status;
}

TEST(SignalTest, AFatalSignalDuringTheWriteLeavesTheOldOutput) {
  TempDir dir;
  {
    // 48 MB out, so that the write takes long enough to be caught.
    RgbImage big(4000, 4000);
    for (int y = 0; y < big.height; ++y) {
      for (int x = 0; x < 3 * big.width; ++x) big.data[y][x] = static_cast<unsigned char>(x ^ y);
    }
    ASSERT_TRUE(big.Write(dir.File("big.ppm").c_str()));
    ASSERT_TRUE(big.Write(dir.File("mobil000.ppm").c_str()));
  }
  const struct {
    std::vector<std::string> arguments;
    const char* output;
  } programs[] = {
      {{GRAYEDGE_PATH, "mark", "big.ppm", "out.ppm"}, "out.ppm"},
      {{TOGRAY_PATH}, "out.pgm"},
  };
  for (const auto& program : programs) {
    for (const int signalNumber : {SIGINT, SIGTERM, SIGHUP, SIGPIPE, SIGABRT, SIGQUIT, SIGUSR1,
                                   SIGALRM, SIGXCPU}) {
      bool caughtMidWrite = false;
      for (int attempt = 0; attempt < 10 && !caughtMidWrite; ++attempt) {
        WriteFileBytes(dir.File(program.output), "old");
        const pid_t pid = Spawn(program.arguments, dir.path());
        ASSERT_GT(pid, 0);
        // Wait for the temporary file, then strike.
        const int status =
            StrikeWhen(pid, signalNumber, [&] { return HasTemporary(dir.path()); });
        const std::string left = ReadFileBytes(dir.File(program.output));
        EXPECT_FALSE(HasTemporary(dir.path())) << program.arguments[0] << " " << signalNumber;
        if (WIFSIGNALED(status)) {
          // Killed: by this signal, with the old file intact, unless the
          // signal came after the rename.
          EXPECT_EQ(WTERMSIG(status), signalNumber);
          EXPECT_TRUE(left == "old" || left.size() > 1000000) << program.arguments[0];
          caughtMidWrite = left == "old";
        } else {
          EXPECT_EQ(WEXITSTATUS(status), 0);  // finished before the signal: whole
          EXPECT_GT(left.size(), 1000000u);
        }
      }
      EXPECT_TRUE(caughtMidWrite) << program.arguments[0] << " never caught mid-write by signal "
                                  << signalNumber;
    }
  }
}

// A batch of many small frames on several threads makes temporary files
// all the time: a signal that one thread takes while another is between
// creating its file and registering it must still remove that file.
TEST(SignalTest, ABatchKilledMidwayLeavesNoTemporary) {
  TempDir dir;
  std::vector<std::string> arguments = {GRAYEDGE_PATH, "gray",  "--threads", "8",
                                        "--quiet",     "--out-dir", "out"};
  for (int i = 0; i < 400; ++i) {
    const std::string name = "f" + std::to_string(i) + ".pgm";
    ASSERT_TRUE(GrayImage(48, 32, static_cast<unsigned char>(i)).Write(dir.File(name).c_str()));
    arguments.push_back(name);
  }
  int killed = 0;
  for (int round = 0; round < 20; ++round) {
    RunProcess("rm -rf out", dir.path());
    const pid_t pid = Spawn(arguments, dir.path());
    ASSERT_GT(pid, 0);
    // Strike once some outputs are there, later from round to round.
    const int status = StrikeWhen(pid, SIGTERM, [&] {
      return DirectoryEntries(dir.File("out")).size() >= static_cast<std::size_t>(1 + 10 * round);
    });
    killed += WIFSIGNALED(status);
    EXPECT_FALSE(HasTemporary(dir.File("out"))) << "round " << round;
  }
  EXPECT_GE(killed, 10);
}

#ifndef GRAYEDGE_UNDER_ASAN
// (AddressSanitizer reserves far more address space than any limit here.)
TEST(MemoryLimitTest, OutOfMemoryIsOneLineAndExit1) {
  TempDir dir;
  // Its gray (16 MB) loads; the detector's working memory beside it does not
  // fit (the codes go in the gray rows: at 3000 x 3000 it all fits).
  ASSERT_TRUE(GrayImage(4000, 4000, 100).Write(dir.File("big.pgm").c_str()));
  // Its gray alone (25 MB) is more than the limit leaves.
  ASSERT_TRUE(RgbImage(5000, 5000).Write(dir.File("mobil000.ppm").c_str()));
  const struct {
    std::string command;
    std::string err;  // the start of standard error
  } cases[] = {
      // The detector's planes do not fit.
      {Tool("edges big.pgm out.pgm"), "grayedge: big.pgm: out of memory"},
      // A pipe is read into rows that grow until they cannot.
      {"cat mobil000.ppm | " + Tool("gray - out.pgm"), "grayedge: "},
      {TOGRAY_PATH, ""},
  };
  // A header of no rows but 6 GB per row allocates nothing and is refused.
  WriteFileBytes(dir.File("norows.ppm"), "P6\n2147483647 0\n255\n");
  const auto noRows = RunProcess("ulimit -v 30000; " + Tool("gray norows.ppm out.pgm"), dir.path());
  EXPECT_EQ(noRows.status, 1);
  EXPECT_EQ(noRows.err.rfind("grayedge: norows.ppm: ", 0), 0u) << noRows.err;
  EXPECT_EQ(std::count(noRows.err.begin(), noRows.err.end(), '\n'), 1) << noRows.err;
  for (const auto& c : cases) {
    WriteFileBytes(dir.File("out.pgm"), "old");
    const auto result = RunProcess("ulimit -v 30000; " + c.command, dir.path());
    EXPECT_EQ(result.status, 1) << c.command << "\n" << result.err;
    const std::string said = result.out + result.err;
    EXPECT_EQ(said.rfind(c.err, 0), 0u) << c.command << "\n" << said;
    std::string lower = said;
    for (char& ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    EXPECT_NE(lower.find("out of memory"), std::string::npos) << c.command << "\n" << said;
    EXPECT_TRUE(ReadFileBytes(dir.File("out.pgm")) == "old") << c.command;
    EXPECT_FALSE(HasTemporary(dir.path())) << c.command;
  }
}
#endif

// Peak resident memory, in KiB, of `command` run by the shell in `directory`,
// its children included; -1 when it could not run.
long PeakKibibytes(const std::string& command, const std::string& directory) {
  const pid_t child = fork();
  if (child < 0) return -1;
  if (child == 0) {
    if (chdir(directory.c_str()) != 0) _exit(127);
    execl("/bin/sh", "sh", "-c", (command + " >/dev/null 2>&1").c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  if (wait4(child, &status, 0, &usage) != child) return -1;
  return usage.ru_maxrss;
}

// Headers read ahead of the pixels may get memory ready for the frame they
// claim; a claim the file cannot hold gets none of it: 400 megapixels over
// 4 MiB of raster, and 42 megapixels (10 a byte, more than any Netpbm file
// holds, whose planes would take 200 MB) over the same.
TEST(MemoryLimitTest, AClaimTheFileCannotHoldCostsNoMemory) {
  TempDir dir;
  for (const char* size : {"20000 20000", "6500 6500"}) {
    SCOPED_TRACE(size);
    WriteFileBytes(dir.File("claims.pgm"),
                   "P5\n" + std::string(size) + "\n255\n" + std::string(4 << 20, 'x'));
    const auto result = RunProcess(Tool("edges claims.pgm out.pgm"), dir.path());
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, "grayedge: claims.pgm: PGM raster ends before all its samples\n");
    const long peak = PeakKibibytes(Tool("edges claims.pgm out.pgm"), dir.path());
    EXPECT_GT(peak, 0);
    EXPECT_LT(peak, 100 * 1024) << "KiB";
  }
}

TEST(StandardOutputTest, WhatIsPrintedMustBeWritten) {
  TempDir dir;
  ASSERT_TRUE(GrayImage(4, 4, 9).Write(dir.File("in.pgm").c_str()));
  const struct {
    const char* arguments;
    const char* err;
  } cases[] = {
      {"info in.pgm > /dev/full", "grayedge: standard output: No space left on device\n"},
      {"--help > /dev/full", "grayedge: standard output: No space left on device\n"},
      {"--version > /dev/full", "grayedge: standard output: No space left on device\n"},
      {"edges --help > /dev/full", "grayedge: standard output: No space left on device\n"},
      {"gray in.pgm - > /dev/full", "grayedge: standard output: No space left on device\n"},
      {"gray in.pgm /dev/full", "grayedge: /dev/full: No space left on device\n"},
      {"info in.pgm >&-", "grayedge: standard output: Bad file descriptor\n"},
      {"gray in.pgm - >&-", "grayedge: standard output: Bad file descriptor\n"},
  };
  for (const auto& c : cases) {
    const auto result = RunProcess(Tool(c.arguments), dir.path());
    EXPECT_EQ(result.status, 1) << c.arguments;
    EXPECT_EQ(result.err, c.err) << c.arguments;
  }
  // Closed standard streams do not disturb a run that prints nothing there
  // but a warning.
  ASSERT_EQ(RunProcess(Tool("mark --square 0,0 in.pgm out.pgm 2>&- >&-"), dir.path()).status, 0);
  EXPECT_TRUE(ReadFileBytes(dir.File("out.pgm")) == ReadFileBytes(dir.File("in.pgm")));
}

TEST(SameFileTest, TheOutputMayBeTheInputUnderAnyName) {
  TempDir dir;
  GrayImage marked(9, 9, 0);
  marked.DrawSquare(4, 4);
  ASSERT_TRUE(marked.Write(dir.File("marked.pgm").c_str()));
  const std::string plain = test::RawPgm(9, 9, std::vector<unsigned char>(81, 0));
  const std::string done = ReadFileBytes(dir.File("marked.pgm"));
  const struct {
    const char* setup;  // shell commands; a.pgm holds the plain image
    const char* out;
    const char* aAfter;    // "plain" or "done": a.pgm afterwards
    const char* linkName;  // a name that must still be a symbolic link, or null
  } cases[] = {
      {"true", "a.pgm", "done", nullptr},
      {"ln -s a.pgm link.pgm", "link.pgm", "done", "link.pgm"},
      {"mkdir -p sub && ln -s ../a.pgm sub/link.pgm", "sub/link.pgm", "done", "sub/link.pgm"},
      // A hard link is a second name: the output replaces that name only.
      {"ln a.pgm hard.pgm", "hard.pgm", "plain", nullptr},
  };
  for (const auto& c : cases) {
    ASSERT_EQ(RunProcess("rm -rf a.pgm link.pgm sub hard.pgm", dir.path()).status, 0);
    WriteFileBytes(dir.File("a.pgm"), plain);
    ASSERT_EQ(RunProcess(c.setup, dir.path()).status, 0) << c.setup;
    const auto result =
        RunProcess(Tool(std::string("mark --square 4,4 a.pgm ") + c.out), dir.path());
    EXPECT_EQ(result.status, 0) << c.setup << result.err;
    EXPECT_TRUE(ReadFileBytes(dir.File(c.out)) == done) << c.setup;
    EXPECT_TRUE(ReadFileBytes(dir.File("a.pgm")) ==
                (c.aAfter == std::string("done") ? done : plain))
        << c.setup;
    if (c.linkName) {
      struct stat info;
      ASSERT_EQ(lstat(dir.File(c.linkName).c_str(), &info), 0);
      EXPECT_TRUE(S_ISLNK(info.st_mode)) << c.setup;
    }
    EXPECT_FALSE(HasTemporary(dir.path()));
  }
}

TEST(SameFileTest, AFifoIsWrittenDirectly) {
  TempDir dir;
  ASSERT_TRUE(GrayImage(3, 5, 42).Write(dir.File("in.pgm").c_str()));
  const auto result = RunProcess(
      "mkfifo fifo && { cat fifo > got & " + Tool("gray in.pgm fifo") + "; s=$?; wait; exit $s; }",
      dir.path());
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_TRUE(ReadFileBytes(dir.File("got")) == ReadFileBytes(dir.File("in.pgm")));
  struct stat info;
  ASSERT_EQ(lstat(dir.File("fifo").c_str(), &info), 0);
  EXPECT_TRUE(S_ISFIFO(info.st_mode));
}

// A name that stands for a descriptor the shell opened is written through
// it: what the shell put there before and after stays, and a pipe works.
TEST(DescriptorOutputTest, TheShellsDescriptorsAreWrittenThrough) {
  TempDir dir;
  ASSERT_TRUE(GrayImage(3, 5, 42).Write(dir.File("in.pgm").c_str()));
  GrayImage second(2, 2, 9);
  ASSERT_TRUE(second.Write(dir.File("second.pgm").c_str()));
  const std::string image = ReadFileBytes(dir.File("in.pgm"));
  const std::string tool = GRAYEDGE_PATH;
  const struct {
    std::string script;  // run by bash; leaves its result in "got"
    std::string expected;
  } cases[] = {
      {"echo header > got; " + tool + " gray in.pgm /dev/stdout >> got", "header\n" + image},
      {"{ echo a; " + tool + " gray in.pgm /dev/stdout; echo b; } > got", "a\n" + image + "b\n"},
      {tool + " gray in.pgm /dev/stderr 2> got", image},
      {tool + " gray in.pgm /dev/stdout | cat > got", image},
      {tool + " gray in.pgm /proc/self/fd/1 | cat > got", image},
      {tool + " gray in.pgm >(cat > got); wait $!", image},
      {"exec 3> v.pgm; rm v.pgm; " + tool + " gray in.pgm /dev/fd/3 && cat /dev/fd/3 > got",
       image},
      {"ln -s /dev/stdout link; " + tool + " gray in.pgm link > got; rm link", image},
      // A stream of frames, each passed on as it is done: the second frame
      // comes only once the first has arrived.
      {"mkfifo go; { cat in.pgm; read < go; cat second.pgm; } | timeout 20 " + tool +
           " gray - /dev/stdout | { head -c " + std::to_string(image.size()) +
           " > got; echo > go; cat >> got; }; rm go",
       image + ReadFileBytes(dir.File("second.pgm"))},
  };
  for (const auto& c : cases) {
    std::string quoted;
    for (const char ch : c.script) quoted += ch == '\'' ? std::string("'\\''") : std::string(1, ch);
    const auto result = RunProcess("bash -c '" + quoted + "'", dir.path());
    EXPECT_EQ(result.status, 0) << c.script << ": " << result.err;
    EXPECT_TRUE(ReadFileBytes(dir.File("got")) == c.expected) << c.script;
    EXPECT_EQ(DirectoryEntries(dir.path()),
              (std::vector<std::string>{"got", "in.pgm", "second.pgm"}))
        << c.script;
    unlink(dir.File("got").c_str());
  }
  const auto closed = RunProcess(tool + " gray in.pgm /dev/fd/7", dir.path());
  EXPECT_EQ(closed.status, 1);
  EXPECT_EQ(closed.err, "grayedge: /dev/fd/7: Bad file descriptor\n");
}

// A batch writer killed by SIGKILL leaves its temporary file; the next run
// into that folder removes it, but not a live writer's.
TEST(KilledWriterTest, ARerunRemovesWhatAKilledWriterLeft) {
  TempDir dir;
  {
    RgbImage big(3000, 3000);
    for (int y = 0; y < big.height; ++y) {
      for (int x = 0; x < 3 * big.width; ++x) big.data[y][x] = static_cast<unsigned char>(x ^ y);
    }
    ASSERT_TRUE(big.Write(dir.File("big.ppm").c_str()));
  }
  ASSERT_TRUE(GrayImage(9, 9, 1).Write(dir.File("small.pgm").c_str()));
  ASSERT_EQ(mkdir(dir.File("out").c_str(), 0755), 0);
  const std::string out = dir.File("out");
  bool leftOne = false;
  for (int attempt = 0; attempt < 10 && !leftOne; ++attempt) {
    const pid_t pid =
        Spawn({GRAYEDGE_PATH, "mark", "--out-dir", "out", "big.ppm"}, dir.path());
    ASSERT_GT(pid, 0);
    int status = 0;
    while (!HasTemporary(out) && waitpid(pid, &status, WNOHANG) == 0) {
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    leftOne = HasTemporary(out) && !test::FileExists(dir.File("out/big.ppm"));
    unlink(dir.File("out/big.ppm").c_str());
  }
  ASSERT_TRUE(leftOne) << "never killed mid-write";
  // Another writer of the same output, alive and holding its lock.
  WriteFileBytes(dir.File("out/big.ppm.tmp-live00"), "live");
  const int live = open(dir.File("out/big.ppm.tmp-live00").c_str(), O_RDONLY);
  ASSERT_EQ(flock(live, LOCK_EX), 0);
  WriteFileBytes(dir.File("out/big.ppm"), "done");

  const auto result =
      RunProcess(Tool("mark --skip-existing --out-dir out big.ppm small.pgm"), dir.path());
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(ReadFileBytes(dir.File("out/big.ppm")), "done");
  EXPECT_EQ(DirectoryEntries(out),
            (std::vector<std::string>{"big.ppm", "big.ppm.tmp-live00", "small.pgm"}));
  close(live);
}

}  // namespace
}  // namespace grayedge
