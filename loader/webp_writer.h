#pragma once

#include <cstdio>

#include "grayedge/status.h"
#include "loader/sample_rows.h"

namespace grayedge {

// The quality that asks for lossless WebP.
constexpr int kWebpLossless = -1;

// Writes gray or RGB rows as a WebP: lossless for kWebpLossless, else lossy
// at `quality` (1 to 100). WebP has no gray form: gray is stored in all
// three channels. 16-bit rows are written at 8 bits (the loader's depth
// rule). The stream is flushed, not closed.
Status WriteWebp(std::FILE* stream, const SampleRows& rows, int quality);

}  // namespace grayedge
