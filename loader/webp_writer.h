#pragma once

#include <cstdio>
#include <vector>

#include "grayedge/image_text.h"
#include "grayedge/status.h"
#include "loader/sample_rows.h"

namespace grayedge {

// The quality that asks for lossless WebP.
constexpr int kWebpLossless = -1;

// Writes gray or RGB rows as a WebP: lossless for kWebpLossless, else lossy
// at `quality` (1 to 100). WebP has no gray form: gray is stored in all
// three channels. 16-bit rows are written at 8 bits (the loader's depth
// rule). Text entries (as CheckText allows) go in an XMP chunk, which makes
// the file an extended (VP8X) one. The stream is flushed, not closed.
Status WriteWebp(std::FILE* stream, const SampleRows& rows, int quality,
                 const std::vector<ImageText>& text = {});

}  // namespace grayedge
