#pragma once

// Writing a header and a raster's rows to a stream without copying them.

#include <cstddef>
#include <cstdio>
#include <string>

namespace grayedge {

// Writes `header`, then `height` rows of `rowBytes` bytes each, to `stream`.
// Where the stream has a descriptor, its buffer is flushed and the rows go
// from where they are to the descriptor, a thousand to a system call: no
// copy into the stream's buffer, and no call for each 4 KiB of it. Other
// streams (in memory) take them through fwrite. False, with errno set,
// when a write fails.
bool WriteRows(std::FILE* stream, const std::string& header, const unsigned char* const* rows,
               int height, std::size_t rowBytes);

}  // namespace grayedge
