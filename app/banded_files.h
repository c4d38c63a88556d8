#pragma once

// Frames from file to file in bands: a frame's rows in
// (loader/band_rows.h), its map or gray rows out (app/row_outputs.h), holding about a budget of
// memory whatever the frame's size.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "grayedge/canny_options.h"
#include "grayedge/status.h"
#include "app/row_outputs.h"
#include "loader/band_rows.h"
#include "loader/netpbm_rows.h"

namespace grayedge {

// The edge map, the same bytes as DetectEdges on the frame in memory.
// Progress goes to options.onProgress.
// `text(levels)` gives the output's text once the levels are known.
// `mask`: the mask's rows, of the frame's size (8-bit, nonzero inside),
// read with the frame's (options.mask is not read then).
using TextOfLevels = std::function<std::vector<ImageText>(const CannyLevels& levels)>;
Status DetectEdgesFromRows(BandRows& rows, const CannyOptions& options, RowOutput& out,
                           long long budget, const TextOfLevels& text = nullptr,
                           BandRows* mask = nullptr);

// The frame in gray: 8-bit, or at the file's maximum value for 16-bit rows.
Status GrayFromRows(BandRows& rows, RowOutput& out, long long budget,
                    const std::function<void(int rowsDone, int rowsTotal)>& progress,
                    const std::vector<ImageText>& text = {});

// A marker of `mark`, with its samples at the output's depth: `value` for
// gray, red, green, blue for colour.
struct BandMarker {
  int x = 0, y = 0;
  bool plus = false;
  std::uint16_t value = 255;
  std::uint16_t rgb[3] = {255, 0, 0};
};
// The frame with the markers drawn in order, each whole (the caller has
// skipped those whose box leaves the frame): `rows` opened with their
// colour kept, out a PGM or PPM of their kind.
Status MarkFromRows(NetpbmRows& rows, const std::vector<BandMarker>& markers, RowOutput& out,
                    long long budget, const std::vector<ImageText>& text = {});

// What the machine has available (MemAvailable), read once; 0 when unknown.
long long AvailableMemory();

}  // namespace grayedge
