#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>

#include "grayedge/messages.h"

namespace grayedge::fuzz {

// The fuzzer's bytes as a stream: `regular` gives a memory-backed file that
// can be measured, as a file on disk can; otherwise a stream of unknown
// length, as a pipe is. Null when the stream cannot be made.
inline std::FILE* OpenBytes(const std::uint8_t* data, std::size_t size, bool regular) {
  if (!regular) {
    static const std::uint8_t nothing = 0;
    return size ? fmemopen(const_cast<std::uint8_t*>(data), size, "rb")
                : fmemopen(const_cast<std::uint8_t*>(&nothing), 1, "r");
  }
  const int fd = memfd_create("grayedge-fuzz", 0);
  if (fd < 0) return nullptr;
  if (size && write(fd, data, size) != static_cast<ssize_t>(size)) {
    close(fd);
    return nullptr;
  }
  lseek(fd, 0, SEEK_SET);
  return fdopen(fd, "rb");
}

// The readers' messages would flood the fuzzer's output.
inline void SilenceMessages() {
  static std::FILE* sink = std::fopen("/dev/null", "w");
  SetMessageStream(sink);
}

}  // namespace grayedge::fuzz
