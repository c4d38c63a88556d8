#pragma once

#include <string>
#include <vector>

namespace grayedge::test {

// A fresh directory under the system's temporary directory, removed with
// everything in it when the object goes.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  std::string File(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

void WriteFileBytes(const std::string& path, const std::string& bytes);
std::string ReadFileBytes(const std::string& path);
bool FileExists(const std::string& path);
// Names in `directory`, "." and ".." left out, sorted; none when it cannot be read.
std::vector<std::string> DirectoryEntries(const std::string& directory);

struct ProcessResult {
  int status = -1;  // exit status, or -1 when the process did not exit normally
  std::string out;
  std::string err;
};
// Runs a shell command line in `directory`, capturing both output streams.
ProcessResult RunProcess(const std::string& commandLine, const std::string& directory = ".");
// Runs it with standard input, output and error on a terminal of its own (a
// new pseudo-terminal), as from an interactive shell; `out` holds all that
// the terminal showed, line ends as "\n". The command line may redirect
// streams itself; it is ended after 20 seconds (status -1) should it wait.
ProcessResult RunOnTerminal(const std::string& commandLine, const std::string& directory = ".");

// A raw PGM or PPM in the layout the writers use.
std::string RawPgm(int width, int height, const std::vector<unsigned char>& samples);
std::string RawPpm(int width, int height, const std::vector<unsigned char>& samples);

}  // namespace grayedge::test
