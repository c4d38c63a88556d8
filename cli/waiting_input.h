#pragma once

// Standard input for a stream of frames. Some launchers hand a program a
// non-blocking pipe: stdio takes a read that finds it empty for a moment
// (EAGAIN) as an error, and frames still on their way would be lost.

#include <cstddef>
#include <cstdio>
#include <string>

namespace grayedge::cli {

// stdin itself, or, when descriptor 0 is non-blocking, a stream over it
// whose reads wait for data (the descriptor's flags, which other processes
// share, are left as they are).
std::FILE* WaitingStandardInput();

// Reads from descriptor 0 as the stream above does (waiting when it is
// non-blocking); for looking ahead at a header before any stream reads.
// Returns what read(2) returns.
long ReadStandardInput(char* buffer, std::size_t size);

// Bytes read from descriptor 0 ahead of the stream: WaitingStandardInput
// gives them first, then the rest of the input. Called before the stream
// is first used, once.
void HandBackToStandardInput(std::string bytes);

}  // namespace grayedge::cli
