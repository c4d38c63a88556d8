#pragma once

// The encoders of the formats that take rows of any depth (PNG, JPEG, TIFF,
// WebP), shared by the writers of the 8- and 16-bit rasters.

#include <cstdio>

#include "grayedge/image_writer.h"
#include "loader/sample_rows.h"

namespace grayedge {

// kInvalidArgument unless options.quality is 0 (the default) or 1 to 100.
Status CheckQuality(const WriteOptions& options);

// Writes `rows` as `format`, one of kPng, kJpeg, kTiff, kWebp.
Status EncodeRows(std::FILE* stream, const SampleRows& rows, FileFormat format,
                  const WriteOptions& options);

}  // namespace grayedge
