#pragma once

#include <cstdio>
#include <vector>

#include "grayedge/image_text.h"
#include "grayedge/status.h"
#include "loader/sample_rows.h"

namespace grayedge {

// Writes gray or RGB rows as a baseline JPEG at `quality` (1 to 100), each
// text entry a comment (as CheckText allows); the stream is flushed, not
// closed. 16-bit rows are written at 8 bits (the
// loader's depth rule), the most a JPEG from this library holds.
Status WriteJpeg(std::FILE* stream, const SampleRows& rows, int quality,
                 const std::vector<ImageText>& text = {});

}  // namespace grayedge
