#pragma once

#include <cstdio>
#include <memory>
#include <string>

namespace grayedge::cli {

// An input or output named on the command line; "-" is standard input or
// output, which is left open.
struct StreamCloser {
  bool owned = true;
  void operator()(std::FILE* stream) const {
    if (owned) std::fclose(stream);
  }
};
using Stream = std::unique_ptr<std::FILE, StreamCloser>;

// Ends the process with status 1 and "File does not exist!" when the input
// cannot be opened, as the library's readers do.
Stream OpenInput(const std::string& name);
// Null when the output cannot be created.
Stream OpenOutput(const std::string& name);
// Flushes and closes; false when anything failed.
bool CloseOutput(Stream stream);

}  // namespace grayedge::cli
