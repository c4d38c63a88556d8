/*
 * Copies chain points into contiguous numpy blocks of doubles, then cuts each block into one view
 * per chain. The views share the block's memory, so the samples are copied once however many
 * chains there are.
 */
#include "python/src/chains.h"

#include <pybind11/numpy.h>

#include <cstddef>

namespace grayedge::python {

namespace {

// Views of `block` (count rows of `columns` doubles), one for each chain.
py::list Split(const py::array_t<double>& block, const EdgeChains& chains, int columns) {
  py::list list;
  const auto* base = block.data();
  for (std::size_t k = 0; k < chains.Count(); ++k) {
    const auto n = static_cast<py::ssize_t>(chains.Length(k));
    // Begin counts points, not doubles: with two columns, a chain beginning at point 5 starts at
    // double 10.
    const double* first = base + chains.Begin(k) * columns;
    if (columns == 2) {
      // Passing `block` as the base makes this a view that keeps the block alive; without a base,
      // pybind11 would copy the data.
      list.append(py::array_t<double>({n, py::ssize_t{2}}, {2 * sizeof(double), sizeof(double)},
                                      first, block));
    } else {
      list.append(py::array_t<double>({n}, {sizeof(double)}, first, block));
    }
  }
  return list;
}

}  // namespace

py::object ChainArrays(const EdgeChains& chains, bool attributes) {
  const auto count = static_cast<py::ssize_t>(chains.points.size());
  py::array_t<double> points({count, py::ssize_t{2}});
  double* xy = points.mutable_data();
  for (const ChainPoint& p : chains.points) {
    *xy++ = p.x;
    *xy++ = p.y;
  }
  py::list lines = Split(points, chains, 2);
  if (!attributes) return std::move(lines);
  py::array_t<double> magnitudes(count), angles(count);
  double* m = magnitudes.mutable_data();
  double* a = angles.mutable_data();
  for (const ChainPoint& p : chains.points) {
    *m++ = p.magnitude;
    *a++ = p.angle;
  }
  return py::make_tuple(lines, Split(magnitudes, chains, 1), Split(angles, chains, 1));
}

}  // namespace grayedge::python
