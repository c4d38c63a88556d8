// 16-bit detection against 8-bit on a 3840x2160 scene: the same picture,
// at 16 bits as 257 v with noise in the low byte, at sigma 1 and 2, on
// every core and on one thread. The 8-bit runs copy the frame (the
// detector works in place), the 16-bit ones write a new map.
#include <benchmark/benchmark.h>

#include <cstdint>

#include "grayedge/canny_options.h"
#include "grayedge/gray_image.h"
#include "grayedge/gray_image16.h"
#include "tests/support/shapes.h"

namespace {

const grayedge::GrayImage& Frame8() {
  static const grayedge::GrayImage frame = grayedge::test::Scene(2160, 3840);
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

grayedge::CannyOptions Options(const benchmark::State& state) {
  grayedge::CannyOptions options;
  options.sigma = static_cast<float>(state.range(0));
  options.threads = static_cast<int>(state.range(1));
  return options;
}

void BM_Detect8(benchmark::State& state) {
  Frame8();
  const grayedge::CannyOptions options = Options(state);
  for (auto _ : state) {
    grayedge::GrayImage image(Frame8());
    grayedge::DetectEdges(image, options);
    benchmark::DoNotOptimize(image.data[0][0]);
  }
}

void BM_Detect16(benchmark::State& state) {
  Frame16();
  const grayedge::CannyOptions options = Options(state);
  for (auto _ : state) {
    grayedge::GrayImage map;
    grayedge::DetectEdges(Frame16(), map, options);
    benchmark::DoNotOptimize(map.data[0][0]);
  }
}

BENCHMARK(BM_Detect8)
    ->ArgsProduct({{1, 2}, {0, 1}})
    ->ArgNames({"sigma", "threads"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_Detect16)
    ->ArgsProduct({{1, 2}, {0, 1}})
    ->ArgNames({"sigma", "threads"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
