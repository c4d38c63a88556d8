#include "app/banded_files.h"

#include <fstream>

#include <algorithm>
#include <new>
#include <string>
#include <vector>

#include "edges/banded_detection.h"
#include "grayedge/parallel.h"
#include "netpbm/writer.h"

namespace grayedge {

namespace {

// What the reader holds besides its rows (a piece of raw rows a thread) and
// what the program itself takes, kept out of the budget for bands.
long long Reserve(int threads) { return (16LL << 20) + static_cast<long long>(threads) * (3LL << 20); }

}  // namespace

Status DetectEdgesFromRows(BandRows& rows, const CannyOptions& options,
                           const ByteWriter& write, long long budget) {
  const int height = rows.height(), width = rows.width();
  const bool deep = rows.deep();
  const long long room = std::max(0LL, budget - Reserve(ResolveThreads(options.threads)));
  const BandedLayout layout = LayoutForBudget(height, width, deep, options, room);
  const std::string header = NetpbmHeader("P5", width, height, 255);
  if (Status s = write(header.data(), header.size()); !s) return s;
  const BandedSource source = [&](int first, int count, BandSamples& samples) {
    samples = BandSamples();
    samples.top = first;
    samples.count = count;
    return rows.Read(first, count, samples.bytes, samples.words);
  };
  const BandedSink sink = [&](int, int count, const unsigned char* const* map) {
    for (int r = 0; r < count; ++r) {
      if (Status s = write(map[r], static_cast<std::size_t>(width)); !s) return s;
    }
    return OkStatus();
  };
  return DetectEdgesInBands(height, width, deep, options, layout, source, sink);
}

Status GrayFromRows(BandRows& rows, const ByteWriter& write, long long budget,
                    const std::function<void(int rowsDone, int rowsTotal)>& progress) {
  const int height = rows.height(), width = rows.width();
  const bool deep = rows.deep();
  const int maxVal = deep ? rows.info().maxVal : 255;
  const std::string header = NetpbmHeader("P5", width, height, maxVal);
  if (Status s = write(header.data(), header.size()); !s) return s;
  // Rows held: the samples (and, at 16 bits, their bytes as written).
  const long long room = std::max(0LL, budget - Reserve(ResolveThreads(0)));
  const long long perRow = static_cast<long long>(width) * (deep ? 4 : 1);
  const int chunk = static_cast<int>(std::clamp<long long>(room / perRow, 1, height));
  std::vector<unsigned char> bigEndian;
  for (int first = 0; first < height; first += chunk) {
    const int count = std::min(chunk, height - first);
    const unsigned char* const* bytes = nullptr;
    const std::uint16_t* const* words = nullptr;
    if (Status s = rows.Read(first, count, bytes, words); !s) return s;
    for (int r = 0; r < count; ++r) {
      if (deep) {
        try {
          bigEndian.resize(2 * static_cast<std::size_t>(width));
        } catch (const std::bad_alloc&) {
          return OutOfMemory("a row");
        }
        for (int x = 0; x < width; ++x) {
          bigEndian[2 * static_cast<std::size_t>(x)] = static_cast<unsigned char>(words[r][x] >> 8);
          bigEndian[2 * static_cast<std::size_t>(x) + 1] = static_cast<unsigned char>(words[r][x]);
        }
        if (Status s = write(bigEndian.data(), bigEndian.size()); !s) return s;
      } else if (Status s = write(bytes[r], static_cast<std::size_t>(width)); !s) {
        return s;
      }
    }
    if (progress) progress(std::min(first + count, height - 1), height);
  }
  if (progress) progress(height, height);
  return OkStatus();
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
