// The detector in memory on a 3840x2160 scene, both variants, sigma 1 and 2.
#include <benchmark/benchmark.h>

#include "image/gray_image.h"
#include "support/shapes.h"

namespace {

const grayedge::GrayImage& Frame() {
  static const grayedge::GrayImage frame = grayedge::test::Scene(2160, 3840);
  return frame;
}

void BM_CannyEdges(benchmark::State& state) {
  const float sigma = static_cast<float>(state.range(0));
  Frame();  // drawn once, outside the timing
  for (auto _ : state) {
    grayedge::GrayImage image(Frame());
    if (state.range(1)) {
      image.CannyEdgesSearched(0.2f, 0.1f, sigma);
    } else {
      image.CannyEdges(0.2f, 0.1f, sigma);
    }
    benchmark::DoNotOptimize(image.data[0][0]);
  }
  state.SetItemsProcessed(state.iterations() * Frame().height * Frame().width);
}

BENCHMARK(BM_CannyEdges)
    ->ArgsProduct({{1, 2}, {0, 1}})
    ->ArgNames({"sigma", "searched"})
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
