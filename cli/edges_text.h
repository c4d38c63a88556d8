#pragma once

// What an edges output records (cli/provenance.h): the settings, and the
// levels the detection resolved for its frame. The Python module builds
// the Dask runner's text with these too, so that its files and the
// command's are the same bytes.

#include <string>

#include "cli/image_commands.h"
#include "cli/provenance.h"
#include "grayedge/canny_options.h"

namespace grayedge::cli {

// Every setting that shapes the map: "edges sigma=1 low=0.1 ...".
std::string EdgesSettings(const EdgesOptions& options);

// What the detection resolved: the frame's largest magnitude, what the
// magnitudes were divided by, and the thresholds as magnitudes (those
// compared, times the divisor).
SettingsText ResolvedText(const CannyLevels& levels);

}  // namespace grayedge::cli
