#pragma once

// What the detector's passes share: the samples, where the map goes, the
// bands of rows and the planes of one detection.

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>

#include "grayedge/canny_options.h"
#include "edges/padded_band.h"
#include "edges/row_kernels.h"
#include "edges/working_plane.h"

namespace grayedge {

// The samples a detection reads, 8-bit or 16-bit rows, and the bound of
// their values that the proofs take (edges/band_kernel.cpp,
// edges/decision_bounds.cpp).
struct Samples {
  const unsigned char* const* bytes = nullptr;
  const std::uint16_t* const* words = nullptr;
  int maxSample() const { return words ? 65535 : 255; }
  template <typename Band>
  void LoadInto(Band& band, int height, int width, int first) const {
    if (words) {
      band.Load(words, height, width, first);
    } else {
      band.Load(bytes, height, width, first);
    }
  }
  // The same, copied as the band's readers ask (SampleBand::Defer).
  void DeferInto(SampleBand& band, int height, int width, int first) const {
    if (words) {
      band.Defer(words, height, width, first);
    } else {
      band.Defer(bytes, height, width, first);
    }
  }
};

// Where a detection writes its map: `rows`, `height` rows of `width` bytes
// (which may be the rows of the samples themselves), or, when `make` is
// set, the rows it gives once the samples are no longer read (null when
// memory runs out), so that the caller may free the samples first.
struct MapRows {
  unsigned char* const* rows = nullptr;
  std::function<unsigned char* const*()> make;
  // The rows are the 8-bit samples' own and the caller gives the samples
  // up: working values may go in them once no band reads them (the frame is
  // then neither the samples nor the map after a failure).
  bool samplesGivenUp = false;

  bool Ready() {
    if (make) {
      rows = make();
      make = nullptr;
    }
    return rows != nullptr;
  }
};

// Rows per task of the row stages: enough tasks for every thread to take
// several (the pool balances them as threads finish), no fewer rows than
// make a task worth its scheduling; and rows per load of a thread's band
// of samples (fewer rows held per thread, for a few more conversions).
constexpr int kFewestBandRows = 8;
constexpr int kMostBandRows = 32;
constexpr int kTasksPerThread = 12;
constexpr int kStepRows = 16;

inline int RowsPerBand(int height, int threads) {
  const long long rows = height / (static_cast<long long>(threads) * kTasksPerThread);
  return static_cast<int>(std::clamp<long long>(rows, kFewestBandRows, kMostBandRows));
}

// The certified path's bands: each band also makes the responses of the
// rows around it (its neighbours' and the kernel's reach of samples), so
// fewer, taller bands, still several a thread.
constexpr int kCertifiedTasksPerThread = 4;
constexpr int kCertifiedMostBandRows = 64;
inline int CertifiedRowsPerBand(int height, int threads) {
  const long long rows = height / (static_cast<long long>(threads) * kCertifiedTasksPerThread);
  return static_cast<int>(std::clamp<long long>(rows, kFewestBandRows, kCertifiedMostBandRows));
}

inline int BandCount(int height, int rows) { return (height + rows - 1) / rows; }

// Whether the caller asked the detection to stop (CannyOptions::cancel).
inline bool CancelAsked(const CannyOptions& options) {
  return options.cancel && options.cancel->load(std::memory_order_relaxed);
}

// Records what the latest detection's reference responses took
// (LatestDetectionTookFloatSteps).
void NoteFloatSteps(bool floatSteps);

struct Detection {
  const Samples& samples;
  const CannyOptions& options;
  const RowKernels& kernels;
  int height, width;
  std::size_t stride;  // padded row length of every plane
  int bandRows;        // rows per task of every row stage
  int bands;
  // Magnitudes before any division (the whole-plane passes only).
  Plane<float> magnitude;
  // Direction classes, then the hysteresis codes of the same pixels.
  Plane<std::uint8_t> codes;
  // Whether the planes outgrow the caches: their rows and the edge map's
  // are then written past them (streamedPlaneBytes).
  bool stream;
  int First(int band) const { return band * bandRows; }
  int End(int band) const { return std::min(height, (band + 1) * bandRows); }
};

}  // namespace grayedge
