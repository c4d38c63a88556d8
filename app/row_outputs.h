#pragma once

// Where a banded run's rows go, in order: a PGM's bytes, a TIFF on a file
// that seeks, or a PNG on any stream. The run never holds the image.

#include <cstddef>
#include <cstdio>
#include <functional>
#include <memory>

#include <vector>

#include "grayedge/image_text.h"
#include "grayedge/image_writer.h"
#include "grayedge/status.h"

namespace grayedge {

// Takes the output's bytes in order.
using ByteWriter = std::function<Status(const void* data, std::size_t bytes)>;

class RowOutput {
 public:
  virtual ~RowOutput() = default;
  // Gray rows of 8 bits, or 16 (host order) with maximum value maxVal;
  // `text` as the format holds it (Netpbm: none).
  virtual Status Begin(int width, int height, int bits, int maxVal,
                       const std::vector<ImageText>& text) = 0;
  // The next `count` rows, each `width` samples.
  virtual Status Rows(const void* const* rows, int count) = 0;
  // After the last row: the file is complete (not yet committed).
  virtual Status End() = 0;
};

std::unique_ptr<RowOutput> PgmOutput(ByteWriter write);
// Rows of red, green, blue samples, 3 a pixel; Begin takes the pixels' width.
std::unique_ptr<RowOutput> PpmOutput(ByteWriter write);
// On `stream`'s descriptor (a regular file: libtiff seeks back for its
// directory); nothing goes through the stream itself.
std::unique_ptr<RowOutput> TiffOutput(std::FILE* stream);
// Encoded on a thread of its own as the rows come.
std::unique_ptr<RowOutput> PngOutput(std::FILE* stream);

// The output for a format written by rows (PGM, PPM, TIFF, PNG); null for
// the others.
std::unique_ptr<RowOutput> RowOutputFor(FileFormat format, std::FILE* stream,
                                        const ByteWriter& write);

}  // namespace grayedge
