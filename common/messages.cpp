/*
 * Prints formatted messages to one shared stream, which SetMessageStream can change, and flushes
 * after each so that none waits in the buffer.
 */
#include "grayedge/messages.h"

#include <cstdarg>

namespace grayedge {

namespace {
std::FILE* messageStream = nullptr;  // null means standard output
}

void SetMessageStream(std::FILE* stream) { messageStream = stream; }

void Message(const char* format, ...) {
  std::FILE* out = messageStream ? messageStream : stdout;
  va_list args;
  va_start(args, format);
  std::vfprintf(out, format, args);
  va_end(args);
  std::fflush(out);
}

}  // namespace grayedge
