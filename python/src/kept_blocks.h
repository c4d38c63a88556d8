#pragma once

// Arrays whose memory the module keeps when they die, for the next result
// of the same size. An edge map fresh from the system is mapped page by page
// as the detector first writes it: at 4K on every core that cost a sixth of
// the detection, every call of a loop, since glibc unmaps such large blocks
// when numpy frees them.

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace grayedge::python {

namespace py = pybind11;

// A new C-contiguous uint8 array of `height` x `width`, its samples not set:
// a block a dead array of the same size left, or a new one. MemoryError when
// memory cannot be had.
py::array_t<std::uint8_t> NewKeptArray(py::ssize_t height, py::ssize_t width);

// Memory for a new array's samples, had without the interpreter lock (a
// loader fills it before the array is made): from 1 MB a kept block, below
// it from the heap. Given back when the object goes unless an array took it.
struct KeptBlock;

class ArrayMemory {
 public:
  // data() is null when memory cannot be had.
  explicit ArrayMemory(std::size_t bytes);
  ~ArrayMemory();
  ArrayMemory(const ArrayMemory&) = delete;
  ArrayMemory& operator=(const ArrayMemory&) = delete;

  void* data() const;
  // With the lock: a C-contiguous array of `shape` over the memory, which
  // then owns it (once).
  py::array Array(const std::vector<py::ssize_t>& shape, const py::dtype& dtype);

 private:
  KeptBlock* block_;
};

}  // namespace grayedge::python
