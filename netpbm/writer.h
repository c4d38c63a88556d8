#pragma once

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "common/output_file.h"

namespace grayedge {

// The header of a raw Netpbm file: the magic, the fixed comment line,
// "width height" and the maximum value, each ended by a line feed.
bool WriteNetpbmHeader(std::FILE* stream, const char* magic, int width, int height, int maxVal);
std::string NetpbmHeader(const char* magic, int width, int height, int maxVal);

// The header, then the rows as held. False when any write fails.
bool WriteNetpbm(std::FILE* stream, const char* magic, int width, int height, int maxVal,
                 unsigned char* const* rows, std::size_t rowBytes);

// Writes `fileName` through `write`, whole or not at all (see
// common/output_file.h); false when the file cannot be created, written or
// closed, with the old file, if any, left as it was. `reserve`: the bytes
// `write` writes at least (OutputFile::Reserve).
template <typename WriteFn>
bool WriteFile(const char* fileName, WriteFn write, std::uint64_t reserve = 0) {
  return WriteWholeFile(fileName,
                        [&write](std::FILE* stream) {
                          return write(stream) ? OkStatus() : SystemError(errno ? errno : EIO);
                        },
                        reserve)
      .ok();
}

}  // namespace grayedge
