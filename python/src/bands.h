#pragma once

// grayedge._bands' compiled part: the band stages of one frame read from a
// file, for runners that spread the bands of one image over processes or
// machines (grayedge.dask).

#include <pybind11/pybind11.h>

#include <string>

#include "grayedge/canny_options.h"
#include "grayedge/gray_conversion.h"

namespace grayedge::python {

namespace py = pybind11;

// "lcone", "bt601", "bt709" or a sequence of three numbers (module.cpp).
GrayWeights WeightsOf(const py::object& weights);

// "zero", "reflect" or "replicate" (module.cpp); ValueError for another name.
BorderMode BorderNamed(const std::string& name);

// Adds the functions _band_frame, _band_statistics, _band_levels,
// _band_quantile_buckets, _band_summarise, _band_resolve, _band_write and
// _band_pgm_header to the module.
void DefineBands(py::module_& module);

}  // namespace grayedge::python
