#pragma once

// Standard input for a stream of frames. Some launchers hand a program a
// non-blocking pipe: stdio takes a read that finds it empty for a moment
// (EAGAIN) as an error, and frames still on their way would be lost.

#include <cstdio>

namespace grayedge::cli {

// stdin itself, or, when descriptor 0 is non-blocking, a stream over it
// whose reads wait for data (the descriptor's flags, which other processes
// share, are left as they are).
std::FILE* WaitingStandardInput();

}  // namespace grayedge::cli
