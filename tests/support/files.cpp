/*
 * Gives tests scratch directories, whole-file reads and writes, command runs and small Netpbm byte
 * strings. `RunProcess` sends both streams to files in a `TempDir` of its own, apart from the
 * command's directory, and reads them back once the shell has ended. `RunOnTerminal` instead reads
 * the pseudo-terminal while the command runs, and only then collects the exit status.
 */
#include "tests/support/files.h"

#include <dirent.h>
#include <pty.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace grayedge::test {

TempDir::TempDir() {
  const char* base = std::getenv("TMPDIR");
  // An empty TMPDIR counts as unset. `mkdtemp` writes the final name over the X's in place, so it
  // needs the mutable `pattern.data()`.
  std::string pattern = std::string(base && *base ? base : "/tmp") + "/grayedge-XXXXXX";
  if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempDir::~TempDir() {
  const std::string command = "rm -rf '" + path_ + "'";
  if (std::system(command.c_str()) != 0)
    std::fprintf(stderr, "could not remove %s\n", path_.c_str());
}

void WriteFileBytes(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string ReadFileBytes(const std::string& path) {
  // A file that cannot be opened reads as "", the same as an empty one.
  std::ifstream in(path, std::ios::binary);
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

bool FileExists(const std::string& path) {
  struct stat info;
  return stat(path.c_str(), &info) == 0;
}

std::vector<std::string> DirectoryEntries(const std::string& directory) {
  std::vector<std::string> names;
  DIR* dir = opendir(directory.c_str());
  if (!dir) return names;
  while (const dirent* entry = readdir(dir)) {
    const std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  closedir(dir);
  std::sort(names.begin(), names.end());
  return names;
}

ProcessResult RunProcess(const std::string& commandLine, const std::string& directory) {
  TempDir capture;
  const std::string outPath = capture.File("out"), errPath = capture.File("err");
  // Standard input is empty unless the command line redirects it itself.
  const std::string full = "cd '" + directory + "' && ( " + commandLine + " ) >'" + outPath +
                           "' 2>'" + errPath + "' </dev/null";
  const int raw = std::system(full.c_str());
  ProcessResult result;
  // `system` returns a wait status: exit code 3 arrives as 768 and is unpacked to 3.
  if (raw != -1 && WIFEXITED(raw)) result.status = WEXITSTATUS(raw);
  result.out = ReadFileBytes(outPath);
  result.err = ReadFileBytes(errPath);
  return result;
}

ProcessResult RunOnTerminal(const std::string& commandLine, const std::string& directory) {
  ProcessResult result;
  int terminal = -1;
  const pid_t child = forkpty(&terminal, nullptr, nullptr, nullptr);
  if (child < 0) return result;
  if (child == 0) {
    // The alarm survives `execl`; SIGALRM then ends the shell, so `status` keeps its -1.
    alarm(20);  // a command that waits for input is ended rather than hanging the test
    if (chdir(directory.c_str()) != 0) _exit(127);
    execl("/bin/sh", "sh", "-c", commandLine.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  char buffer[4096];
  // Draining comes before `waitpid` because a command blocked on a full terminal buffer would
  // never exit.
  for (;;) {
    const ssize_t got = read(terminal, buffer, sizeof buffer);
    if (got > 0) {
      result.out.append(buffer, static_cast<std::size_t>(got));
    } else if (got < 0 && errno == EINTR) {
      continue;
    } else {
      break;  // EIO once the child and its descendants have closed the terminal
    }
  }
  close(terminal);
  int raw = 0;
  if (waitpid(child, &raw, 0) == child && WIFEXITED(raw)) result.status = WEXITSTATUS(raw);
  // The terminal turns "\n" into "\r\n" on output; every '\r' goes, including those the command
  // wrote itself.
  result.out.erase(std::remove(result.out.begin(), result.out.end(), '\r'), result.out.end());
  return result;
}

namespace {
// The header comes from `width` and `height` alone, so the caller supplies width * height bytes
// for P5 and three times as many for P6.
std::string RawNetpbm(const char* magic, int width, int height,
                      const std::vector<unsigned char>& samples) {
  return std::string(magic) + "\n#this is a pgm file in binaray format\n" + std::to_string(width) +
         " " + std::to_string(height) + "\n255\n" + std::string(samples.begin(), samples.end());
}
}  // namespace

std::string RawPgm(int width, int height, const std::vector<unsigned char>& samples) {
  return RawNetpbm("P5", width, height, samples);
}

std::string RawPpm(int width, int height, const std::vector<unsigned char>& samples) {
  return RawNetpbm("P6", width, height, samples);
}

}  // namespace grayedge::test
