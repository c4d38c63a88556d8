// The detector in memory on a 3840x2160 scene: both variants at sigma 1 and
// 2 on every core and on one thread, and each compiled target this
// processor runs on one thread.
#include <benchmark/benchmark.h>

#include <string>

#include "edges/canny.h"
#include "edges/row_kernels.h"
#include "grayedge/gray_image.h"
#include "tests/support/shapes.h"

namespace {

const grayedge::GrayImage& Frame() {
  static const grayedge::GrayImage frame = grayedge::test::Scene(2160, 3840);
  return frame;
}

void Run(benchmark::State& state, const grayedge::RowKernels& kernels, float sigma, bool searched,
         int threads) {
  Frame();  // drawn once, outside the timing
  grayedge::CannyOptions options;
  options.sigma = sigma;
  options.searched = searched;
  options.threads = threads;
  for (auto _ : state) {
    grayedge::GrayImage image(Frame());
    grayedge::DetectEdgesWith(image, options, kernels);
    benchmark::DoNotOptimize(image.data[0][0]);
  }
  state.SetItemsProcessed(state.iterations() * Frame().height * Frame().width);
}

void BM_DetectEdges(benchmark::State& state) {
  Run(state, grayedge::BestRowKernels(), static_cast<float>(state.range(0)), state.range(1) != 0,
      static_cast<int>(state.range(2)));
}
BENCHMARK(BM_DetectEdges)
    ->ArgsProduct({{1, 2}, {0, 1}, {0, 1}})
    ->ArgNames({"sigma", "searched", "threads"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  for (const grayedge::RowKernels* kernels : grayedge::RunnableRowKernels()) {
    for (int sigma : {1, 2}) {
      const std::string name = std::string("BM_OneTarget/") + grayedge::TargetName(*kernels) +
                               "/sigma:" + std::to_string(sigma) + "/threads:1";
      benchmark::RegisterBenchmark(name.c_str(), [kernels, sigma](benchmark::State& state) {
        Run(state, *kernels, static_cast<float>(sigma), false, 1);
      })->Unit(benchmark::kMillisecond);
    }
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  return 0;
}
