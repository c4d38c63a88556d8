#pragma once

// Edge chains as numpy arrays.

#include <pybind11/pybind11.h>

#include "grayedge/edge_chains.h"

namespace grayedge::python {

namespace py = pybind11;

// A list of float64 (n, 2) arrays of (x, y), one a chain, each a view of one
// block; with `attributes`, (points, magnitudes, angles): three such lists,
// the last two of (n,) float64 arrays.
py::object ChainArrays(const EdgeChains& chains, bool attributes);

}  // namespace grayedge::python
