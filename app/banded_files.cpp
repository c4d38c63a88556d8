#include "app/banded_files.h"

#include <fstream>

#include <algorithm>
#include <new>
#include <string>
#include <vector>

#include "edges/banded_detection.h"
#include "grayedge/parallel.h"

namespace grayedge {

namespace {

// What the reader holds besides its rows (a piece of raw rows a thread) and
// what the program itself takes, kept out of the budget for bands.
long long Reserve(int threads) { return (16LL << 20) + static_cast<long long>(threads) * (3LL << 20); }

}  // namespace

Status DetectEdgesFromRows(BandRows& rows, const CannyOptions& options, RowOutput& out,
                           long long budget) {
  const int height = rows.height(), width = rows.width();
  const bool deep = rows.deep();
  const long long room = std::max(0LL, budget - Reserve(ResolveThreads(options.threads)));
  const BandedLayout layout = LayoutForBudget(height, width, deep, options, room);
  if (Status s = out.Begin(width, height, 8, 255); !s) return s;
  const BandedSource source = [&](int first, int count, BandSamples& samples) {
    samples = BandSamples();
    samples.top = first;
    samples.count = count;
    return rows.Read(first, count, samples.bytes, samples.words);
  };
  const BandedSink sink = [&](int, int count, const unsigned char* const* map) {
    return out.Rows(reinterpret_cast<const void* const*>(map), count);
  };
  if (Status s = DetectEdgesInBands(height, width, deep, options, layout, source, sink); !s) {
    return s;
  }
  return out.End();
}

Status GrayFromRows(BandRows& rows, RowOutput& out, long long budget,
                    const std::function<void(int rowsDone, int rowsTotal)>& progress) {
  const int height = rows.height(), width = rows.width();
  const bool deep = rows.deep();
  if (Status s = out.Begin(width, height, deep ? 16 : 8, deep ? rows.info().maxVal : 255); !s) {
    return s;
  }
  // Rows held: the samples (and, at 16 bits, their bytes as written).
  const long long room = std::max(0LL, budget - Reserve(ResolveThreads(0)));
  const long long perRow = static_cast<long long>(width) * (deep ? 4 : 1);
  const int chunk = static_cast<int>(std::clamp<long long>(room / perRow, 1, height));
  for (int first = 0; first < height; first += chunk) {
    const int count = std::min(chunk, height - first);
    const unsigned char* const* bytes = nullptr;
    const std::uint16_t* const* words = nullptr;
    if (Status s = rows.Read(first, count, bytes, words); !s) return s;
    const void* const* samples = deep ? reinterpret_cast<const void* const*>(words)
                                      : reinterpret_cast<const void* const*>(bytes);
    if (Status s = out.Rows(samples, count); !s) return s;
    if (progress) progress(std::min(first + count, height - 1), height);
  }
  if (progress) progress(height, height);
  return out.End();
}

long long AvailableMemory() {
  static const long long available = [] {
    std::ifstream meminfo("/proc/meminfo");
    std::string key, unit;
    long long kib = 0;
    while (meminfo >> key >> kib >> unit) {
      if (key == "MemAvailable:") return kib * 1024;
    }
    return 0LL;
  }();
  return available;
}

}  // namespace grayedge
