#include "cli/waiting_input.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>

namespace grayedge::cli {

namespace {

ssize_t ReadWaiting(void*, char* buffer, std::size_t size) {
  for (;;) {
    const ssize_t got = read(STDIN_FILENO, buffer, size);
    if (got >= 0) return got;
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) return -1;
    pollfd ready = {STDIN_FILENO, POLLIN, 0};
    if (poll(&ready, 1, -1) < 0 && errno != EINTR) return -1;
  }
}

}  // namespace

std::FILE* WaitingStandardInput() {
  const int flags = fcntl(STDIN_FILENO, F_GETFL);
  if (flags < 0 || (flags & O_NONBLOCK) == 0) return stdin;
  static std::FILE* const waiting = [] {
    cookie_io_functions_t calls = {};
    calls.read = ReadWaiting;  // no seek: the readers take it as a pipe
    std::FILE* stream = fopencookie(nullptr, "rb", calls);
    return stream ? stream : stdin;
  }();
  return waiting;
}

}  // namespace grayedge::cli
