#pragma once

#include <cstdio>

#include "grayedge/status.h"
#include "loader/sample_rows.h"

namespace grayedge {

// Writes gray or RGB rows as a PNG of their bit depth (8 or 16); the stream
// is flushed, not closed.
Status WritePng(std::FILE* stream, const SampleRows& rows);

}  // namespace grayedge
