/*
 * Serves standard input as the handed-back bytes first, then descriptor 0, waiting where a
 * non-blocking descriptor has nothing yet. Direct reads and the stream share one position in those
 * bytes.
 */
#include "cli/waiting_input.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <utility>

namespace grayedge::cli {

namespace {

// What HandBackToStandardInput gave, and how much of it was read.
std::string& Ahead() {
  // Never freed, so a read during exit still finds it.
  static std::string* const ahead = new std::string;
  return *ahead;
}
std::size_t aheadRead = 0;

ssize_t ReadWaiting(void*, char* buffer, std::size_t size) {
  const std::string& ahead = Ahead();
  if (aheadRead < ahead.size()) {
    // May return fewer bytes than asked for; the descriptor is read only by a later call.
    const std::size_t n = std::min(size, ahead.size() - aheadRead);
    std::memcpy(buffer, ahead.data() + aheadRead, n);
    aheadRead += n;
    return static_cast<ssize_t>(n);
  }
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

long ReadStandardInput(char* buffer, std::size_t size) {
  return ReadWaiting(nullptr, buffer, size);
}

void HandBackToStandardInput(std::string bytes) { Ahead() = std::move(bytes); }

std::FILE* WaitingStandardInput() {
  const int flags = fcntl(STDIN_FILENO, F_GETFL);
  // Plain stdin would skip handed-back bytes, so even a blocking descriptor needs the stream then.
  if (Ahead().empty() && (flags < 0 || (flags & O_NONBLOCK) == 0)) return stdin;
  // Made once: a second stream would miss what the first had buffered.
  static std::FILE* const waiting = [] {
    cookie_io_functions_t calls = {};
    calls.read = ReadWaiting;  // no seek: the readers take it as a pipe
    std::FILE* stream = fopencookie(nullptr, "rb", calls);
    return stream ? stream : stdin;
  }();
  return waiting;
}

}  // namespace grayedge::cli
