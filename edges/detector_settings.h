#pragma once

#include "grayedge/canny_options.h"
#include "grayedge/status.h"

namespace grayedge {

// The settings every detection refuses, whole-frame or banded: a negative
// thread count or normaliser, a border mode's kernel reaching too far.
Status CheckSettings(const CannyOptions& options);

}  // namespace grayedge
