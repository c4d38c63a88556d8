#pragma once

#include <cstdio>
#include <vector>

#include "grayedge/image_text.h"
#include "grayedge/status.h"
#include "loader/sample_rows.h"

namespace grayedge {

// Writes gray or RGB rows as one TIFF image, deflate-compressed with the
// horizontal predictor, 8 or 16 bits a sample as the rows hold them, the
// text's Software and Description in their tags (other keys are left to
// CheckText to refuse); the stream is flushed, not closed. The file is
// built in memory first (libtiff seeks back to finish it), so a pipe takes
// it too.
Status WriteTiff(std::FILE* stream, const SampleRows& rows,
                 const std::vector<ImageText>& text = {});
// WriteFloatTiff (grayedge/image_writer.h) is defined beside it.

}  // namespace grayedge
