#pragma once

// Names of the numbered files that the frames of a stream are written to
// (`grayedge COMMAND - --out-dir DIR`): a printf pattern of one %d, such as
// "frame%06d" (frame000001, frame000002, ...).

#include <string>

namespace grayedge::cli {

// What is wrong with a pattern (empty when nothing): it must hold exactly
// one conversion %d, %Nd or %0Nd (N below 20), "%%" for a percent sign,
// and no '/'.
std::string FrameNameProblem(const std::string& pattern);

// The pattern with `frame` in place of its conversion.
std::string FrameName(const std::string& pattern, long frame);

}  // namespace grayedge::cli
