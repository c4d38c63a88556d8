#pragma once

#include <cstdio>
#include <vector>

#include "grayedge/image_text.h"
#include "grayedge/status.h"
#include "loader/sample_rows.h"

namespace grayedge {

// Writes gray or RGB rows as a PNG of their bit depth (8 or 16), with the
// text entries (checked by CheckText) before the image data; the stream is
// flushed, not closed.
Status WritePng(std::FILE* stream, const SampleRows& rows,
                const std::vector<ImageText>& text = {});

}  // namespace grayedge
