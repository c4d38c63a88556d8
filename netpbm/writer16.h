#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>

namespace grayedge {

// A raw Netpbm file of 16-bit samples: the header with `maxVal` (1..65535),
// then `height` rows of `rowSamples` samples that `rowAt(y)` gives, written
// as netpbm stores them: two bytes a sample, most significant first, when
// maxVal is above 255, else one byte. False when any write fails.
bool WriteNetpbm16(std::FILE* stream, const char* magic, int width, int height, int maxVal,
                   std::size_t rowSamples, const std::function<const std::uint16_t*(int)>& rowAt);
// The same samples after a header of the caller's (a PAM's).
bool WriteSamples16(std::FILE* stream, const std::string& header, int height, int maxVal,
                    std::size_t rowSamples, const std::function<const std::uint16_t*(int)>& rowAt);

}  // namespace grayedge
