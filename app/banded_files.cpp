/*
 * Carries frames from a row reader to a row output a band at a time: as an edge map, as gray rows,
 * or with markers drawn on. Each path calls the output's Begin, then Rows from the top row down,
 * then End, and returns the first failing Status without calling End. The band height comes from
 * the memory budget less Reserve, so a larger budget means fewer, taller bands. Edge detection
 * hands reading and writing to the band detector as two callbacks, while the other two paths loop
 * over the bands themselves.
 */
#include "app/banded_files.h"

#include <fstream>

#include <algorithm>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "edges/banded_detection.h"
#include "image/marker.h"
#include "grayedge/parallel.h"

namespace grayedge {

namespace {

// What the reader holds besides its rows (a piece of raw rows a thread) and
// what the program itself takes, kept out of the budget for bands.
long long Reserve(int threads) { return (8LL << 20) + static_cast<long long>(threads) * (1LL << 20); }

}  // namespace

Status DetectEdgesFromRows(BandRows& rows, const CannyOptions& given, RowOutput& out,
                           long long budget, const TextOfLevels& text, BandRows* mask) {
  // The output begins with the first rows of the map, once the levels are known.
  CannyLevels levels;
  // The copy points levels at a local, so the sink can pass them to `text` even when the caller
  // asked for none.
  CannyOptions options = given;
  options.levels = &levels;
  bool begun = false;
  const int height = rows.height(), width = rows.width();
  const bool deep = rows.deep();
  // The source below reads the same row range from frame and mask, so a mismatch is refused before
  // anything is read or written.
  if (mask && (mask->height() != height || mask->width() != width || mask->deep())) {
    return InvalidArgument("the mask's rows are not 8-bit rows of the frame's size");
  }
  // With 4 threads Reserve is 12 MiB, so a budget of 10 MiB gives room 0 rather than a negative
  // size.
  const long long room = std::max(0LL, budget - Reserve(ResolveThreads(options.threads)));
  // A mask's chunk: its rows and what its reader holds for them.
  const long long maskBytesPerRow = mask ? width + mask->HeldBytesPerRow() : 0;
  const BandedLayout layout = LayoutForBudget(height, width, deep, options, room,
                                              rows.HeldBytesPerRow() + maskBytesPerRow);
  // Starting from a fresh BandSamples leaves no pointers from an earlier band. The early return
  // covers both a failed read and a run without a mask; the mask is 8-bit, so its 16-bit table
  // goes unused.
  const BandedSource source = [&](int first, int count, BandSamples& samples) {
    samples = BandSamples();
    samples.top = first;
    samples.count = count;
    if (Status s = rows.Read(first, count, samples.bytes, samples.words); !s || !mask) return s;
    const std::uint16_t* const* unused = nullptr;
    return mask->Read(first, count, samples.mask, unused);
  };
  // The band's position is ignored: rows are appended as they come, which relies on bands arriving
  // from the top down. The map is 8-bit even for 16-bit frames.
  const BandedSink sink = [&](int, int count, const unsigned char* const* map) {
    if (!begun) {
      begun = true;
      if (Status s = out.Begin(width, height, 8, 255,
                               text ? text(levels) : std::vector<ImageText>());
          !s) {
        return s;
      }
    }
    return out.Rows(reinterpret_cast<const void* const*>(map), count);
  };
  if (Status s = DetectEdgesInBands(height, width, deep, options, layout, source, sink,
                                    mask != nullptr);
      !s) {
    return s;
  }
  // Reached only after detection succeeded, so an error there leaves the caller's levels as they
  // were; a failing End does not.
  if (given.levels) *given.levels = levels;
  return out.End();
}

Status GrayFromRows(BandRows& rows, RowOutput& out, long long budget,
                    const std::function<void(int rowsDone, int rowsTotal)>& progress,
                    const std::vector<ImageText>& text) {
  const int height = rows.height(), width = rows.width();
  const bool deep = rows.deep();
  if (Status s = out.Begin(width, height, deep ? 16 : 8, deep ? rows.info().maxVal : 255, text);
      !s) {
    return s;
  }
  // Rows held: the samples (and, at 16 bits, their bytes as written).
  const long long room = std::max(0LL, budget - Reserve(ResolveThreads(0)));
  const long long perRow = static_cast<long long>(width) * (deep ? 4 : 1) + rows.HeldBytesPerRow();
  // At least one row, so the loop advances even when room is 0. With 48 MiB of room, 3840 16-bit
  // samples a row and nothing more held by the reader, a row costs 15360 bytes and a band could
  // have 3276 rows, cut to the frame's height.
  const int chunk = static_cast<int>(std::clamp<long long>(room / perRow, 1, height));
  for (int first = 0; first < height; first += chunk) {
    const int count = std::min(chunk, height - first);
    const unsigned char* const* bytes = nullptr;
    const std::uint16_t* const* words = nullptr;
    if (Status s = rows.Read(first, count, bytes, words); !s) return s;
    const void* const* samples = deep ? reinterpret_cast<const void* const*>(words)
                                      : reinterpret_cast<const void* const*>(bytes);
    if (Status s = out.Rows(samples, count); !s) return s;
    // Held below the total until the loop is over: 10 rows in bands of 4 report 4, 8, 9 and then
    // 10.
    if (progress) progress(std::min(first + count, height - 1), height);
  }
  if (progress) progress(height, height);
  return out.End();
}

namespace {

// Draws the markers' pixels that fall on rows first .. first + count - 1.
template <typename Sample>
void DrawOnRows(const std::vector<BandMarker>& markers, int channels, int first, int count,
                Sample* const* rows) {
  // Later markers overwrite earlier ones. A marker that straddles two bands is drawn in both
  // calls, each keeping its own rows.
  for (const BandMarker& m : markers) {
    // Only y is clipped; x is trusted to lie in the frame, which is why callers must drop markers
    // that cross its sides.
    const auto put = [&](int x, int y) {
      if (y < first || y >= first + count) return;
      Sample* pixel = rows[y - first] + static_cast<std::size_t>(x) * channels;
      if (channels == 1) {
        pixel[0] = static_cast<Sample>(m.value);
      } else {
        for (int c = 0; c < 3; ++c) pixel[c] = static_cast<Sample>(m.rgb[c]);
      }
    };
    // A marker reaches two rows up and down. For rows 10 to 19, y = 7 and y = 22 are skipped,
    // while y = 8 and y = 21 still touch the band.
    if (m.y + 2 < first || m.y - 2 >= first + count) continue;
    if (m.plus) {
      ForPlus(m.x, m.y, put);
    } else {
      ForSquareOutline(m.x, m.y, put);
    }
  }
}

}  // namespace

Status MarkFromRows(NetpbmRows& rows, const std::vector<BandMarker>& markers, RowOutput& out,
                    long long budget, const std::vector<ImageText>& text) {
  const int height = rows.height(), width = rows.width();
  const bool deep = rows.deep();
  const int channels = rows.channels();
  if (Status s = out.Begin(width, height, deep ? 16 : 8, deep ? rows.info().maxVal : 255, text);
      !s) {
    return s;
  }
  // Rows held: the reader's and a copy to draw on.
  const long long room = std::max(0LL, budget - Reserve(ResolveThreads(0)));
  const long long rowBytes = static_cast<long long>(width) * channels * (deep ? 2 : 1);
  const int chunk = static_cast<int>(
      std::clamp<long long>(room / (2 * rowBytes + rows.HeldBytesPerRow()), 1, height));
  std::vector<unsigned char> copy;
  std::vector<void*> table;
  for (int first = 0; first < height; first += chunk) {
    const int count = std::min(chunk, height - first);
    const unsigned char* const* bytes = nullptr;
    const std::uint16_t* const* words = nullptr;
    if (Status s = rows.Read(first, count, bytes, words); !s) return s;
    // The first band is the tallest, so later resizes fit in the memory already held.
    try {
      copy.resize(static_cast<std::size_t>(count) * rowBytes);
      table.resize(static_cast<std::size_t>(count));
    } catch (const std::bad_alloc&) {
      return OutOfMemory("a band of rows");
    }
    for (int r = 0; r < count; ++r) {
      // Row pointers are set after the resize, which may move the buffer. Drawing needs this copy
      // because the reader's rows are const.
      table[static_cast<std::size_t>(r)] = copy.data() + static_cast<std::size_t>(r) * rowBytes;
      std::memcpy(table[static_cast<std::size_t>(r)],
                  deep ? static_cast<const void*>(words[r]) : static_cast<const void*>(bytes[r]),
                  static_cast<std::size_t>(rowBytes));
    }
    if (deep) {
      DrawOnRows(markers, channels, first, count, reinterpret_cast<std::uint16_t* const*>(table.data()));
    } else {
      DrawOnRows(markers, channels, first, count, reinterpret_cast<unsigned char* const*>(table.data()));
    }
    if (Status s = out.Rows(const_cast<const void* const*>(table.data()), count); !s) return s;
  }
  return out.End();
}

long long AvailableMemory() {
  // The static is initialised on the first call, so later calls return that same figure even if
  // memory use has changed.
  static const long long available = [] {
    std::ifstream meminfo("/proc/meminfo");
    std::string key, unit;
    long long kib = 0;
    // Entries are read as name, number, unit, and the number counts units of 1024 bytes. A file
    // that cannot be opened, or reading that ends before the entry is found, gives 0.
    while (meminfo >> key >> kib >> unit) {
      if (key == "MemAvailable:") return kib * 1024;
    }
    return 0LL;
  }();
  return available;
}

}  // namespace grayedge
