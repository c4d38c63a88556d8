#pragma once

#include <cstdio>

#include "grayedge/status.h"
#include "loader/sample_rows.h"

namespace grayedge {

// Writes gray or RGB rows as a baseline JPEG at `quality` (1 to 100); the
// stream is flushed, not closed. 16-bit rows are written at 8 bits (the
// loader's depth rule), the most a JPEG from this library holds.
Status WriteJpeg(std::FILE* stream, const SampleRows& rows, int quality);

}  // namespace grayedge
