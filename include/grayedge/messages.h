#pragma once

#include <cstdio>

namespace grayedge {

// The library reports a rejected file with one line on this stream.
// It is standard output unless a program sets another (a tool that writes
// image data to standard output moves messages to standard error).
void SetMessageStream(std::FILE* stream);

// Prints one message line; the format is printf-style.
void Message(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace grayedge
