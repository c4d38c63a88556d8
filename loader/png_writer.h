#pragma once

#include <cstdio>

#include "grayedge/image_writer.h"
#include "grayedge/status.h"
#include "loader/sample_rows.h"

namespace grayedge {

// Writes gray or RGB rows as a PNG of their bit depth (8 or 16); the stream
// is flushed, not closed.
// With the texts of `text` (WriteOptions::software, description).
Status WritePng(std::FILE* stream, const SampleRows& rows, const WriteOptions& text = {});

}  // namespace grayedge
