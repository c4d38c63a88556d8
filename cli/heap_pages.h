#pragma once

#include <cstddef>

namespace grayedge::cli {

// A raster's rows are blocks of their own from the heap, so the heap's new
// pages fault in 4 KiB at a time as the rows are made: 2000 faults for a 4K
// frame, several times the cost of reading it. Marks the next `bytes` the
// calling thread's heap hands out for huge pages, 2 MiB a fault. It works
// because this program keeps freed memory (cli/main.cpp); elsewhere it only
// costs a few system calls.
void AdviseHugePagesForThisThread(std::size_t bytes);

}  // namespace grayedge::cli
