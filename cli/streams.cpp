/*
 * Pairs each stream with a flag for whether it is owned, so that standard input and output pass
 * through the same code as named files.
 */
#include "cli/streams.h"

#include <cstdlib>

#include "common/messages.h"

namespace grayedge::cli {

Stream OpenInput(const std::string& name) {
  if (name == "-") return Stream(stdin, StreamCloser{false});
  std::FILE* stream = std::fopen(name.c_str(), "rb");
  if (!stream) {
    Message("File does not exist!\n");
    std::exit(1);
  }
  return Stream(stream, StreamCloser{true});
}

Stream OpenOutput(const std::string& name) {
  if (name == "-") return Stream(stdout, StreamCloser{false});
  return Stream(std::fopen(name.c_str(), "wb"), StreamCloser{true});
}

bool CloseOutput(Stream stream) {
  const bool owned = stream.get_deleter().owned;
  // After the release the deleter no longer runs, so the fclose below is the only one.
  std::FILE* raw = stream.release();
  if (!owned) return std::fflush(raw) == 0 && !std::ferror(raw);
  return std::fclose(raw) == 0;
}

}  // namespace grayedge::cli
