// 16-bit detection against 8-bit on a 3840x2160 scene (or a given
// frame): the same picture, at 16 bits as 257 v with noise in the low
// byte, at sigma 1 and 2, on every core and on one thread, each depth
// writing its map into a new raster each call or into the last call's.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>

#include "grayedge/canny_options.h"
#include "grayedge/gray_image.h"
#include "grayedge/gray_image16.h"
#include "edges/band_passes.h"
#include "tests/support/shapes.h"

namespace {

// The scene, or the 8-bit graymap CANNY16_BENCH_FRAME names (a photo, so
// that 16-bit detection is measured on more than one picture).
const grayedge::GrayImage& Frame8() {
  static const grayedge::GrayImage frame = [] {
    const char* name = std::getenv("CANNY16_BENCH_FRAME");
    if (!name) return grayedge::test::Scene(2160, 3840);
    grayedge::GrayImage photo;
    if (!photo.Read(name)) std::exit(1);
    return photo;
  }();
  return frame;
}

const grayedge::GrayImage16& Frame16() {
  static const grayedge::GrayImage16 frame = [] {
    grayedge::GrayImage16 wide = grayedge::test::Widened(Frame8(), 65535);
    std::uint32_t state = 1;
    for (int y = 0; y < wide.height; ++y) {
      for (int x = 0; x < wide.width; ++x) {
        state = state * 1664525u + 1013904223u;
        wide.data[y][x] = static_cast<std::uint16_t>(wide.data[y][x] ^ (state >> 24));
      }
    }
    return wide;
  }();
  return frame;
}

// The shares of one more detection's pixels that took the reference's
// steps and of its blocks where some pixel could pass a threshold.
template <typename Detect>
void Count(benchmark::State& state, Detect&& detect) {
  grayedge::TakeDecisionCounts();
  detect();
  const grayedge::DecisionCounts c = grayedge::TakeDecisionCounts();
  const auto share = [](std::uint64_t n, std::uint64_t of) {
    return of ? 100.0 * static_cast<double>(n) / static_cast<double>(of) : 0.0;
  };
  state.counters["reference%"] = share(c.reference, c.pixels);
  state.counters["busy%"] = share(c.busyBlocks, c.blocks);
}

grayedge::CannyOptions Options(const benchmark::State& state) {
  grayedge::CannyOptions options;
  options.sigma = static_cast<float>(state.range(0));
  options.threads = static_cast<int>(state.range(1));
  return options;
}

// The map into rows of its own, kept from one detection to the next (the
// detector in place would need the frame copied back each time).
void BM_Detect8Kept(benchmark::State& state) {
  const grayedge::GrayImage& frame = Frame8();
  const grayedge::CannyOptions options = Options(state);
  grayedge::GrayImage map(frame.height, frame.width);
  for (auto _ : state) {
    grayedge::DetectEdgesOnRows(frame.data, frame.height, frame.width, map.data, options);
    benchmark::DoNotOptimize(map.data[0][0]);
  }
  Count(state, [&] {
    grayedge::DetectEdgesOnRows(frame.data, frame.height, frame.width, map.data, options);
  });
}

// A new map each detection of the frame, which the caller keeps.
void BM_Detect8New(benchmark::State& state) {
  const grayedge::GrayImage& frame = Frame8();
  const grayedge::CannyOptions options = Options(state);
  for (auto _ : state) {
    grayedge::GrayImage map;
    grayedge::DetectEdges(frame, map, options);
    benchmark::DoNotOptimize(map.data[0][0]);
  }
}

// The same by a copy of the frame handed to the detector, which writes the
// map in the copy's rows (the way to a new map before the call above).
void BM_Detect8Copy(benchmark::State& state) {
  const grayedge::GrayImage& frame = Frame8();
  const grayedge::CannyOptions options = Options(state);
  for (auto _ : state) {
    grayedge::GrayImage map;
    grayedge::DetectEdges(grayedge::GrayImage(frame), map, options);
    benchmark::DoNotOptimize(map.data[0][0]);
  }
}

// A new map each detection (freed after it: a heap that then gives its
// pages back maps them again the next time).
void BM_Detect16New(benchmark::State& state) {
  Frame16();
  const grayedge::CannyOptions options = Options(state);
  for (auto _ : state) {
    grayedge::GrayImage map;
    grayedge::DetectEdges(Frame16(), map, options);
    benchmark::DoNotOptimize(map.data[0][0]);
  }
  Count(state, [&] {
    grayedge::GrayImage map;
    grayedge::DetectEdges(Frame16(), map, options);
  });
}

// The last frame's map kept for the next, as a caller detecting frame after
// frame keeps it.
void BM_Detect16Kept(benchmark::State& state) {
  Frame16();
  const grayedge::CannyOptions options = Options(state);
  grayedge::GrayImage map;
  for (auto _ : state) {
    grayedge::DetectEdges(Frame16(), map, options);
    benchmark::DoNotOptimize(map.data[0][0]);
  }
}

// Sigma 1 and 2, on every core and on one thread.
void Settings(benchmark::internal::Benchmark* b) {
  b->ArgsProduct({{1, 2}, {0, 1}})
      ->ArgNames({"sigma", "threads"})
      ->Unit(benchmark::kMillisecond)
      ->UseRealTime();
}

BENCHMARK(BM_Detect8Kept)->Apply(Settings);
BENCHMARK(BM_Detect8New)->Apply(Settings);
BENCHMARK(BM_Detect8Copy)->Apply(Settings);
BENCHMARK(BM_Detect16New)->Apply(Settings);
BENCHMARK(BM_Detect16Kept)->Apply(Settings);

}  // namespace

BENCHMARK_MAIN();
