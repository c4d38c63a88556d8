// The conversion alone, in memory: each compiled target this processor
// runs, one row at a time, and the whole frame on every core.
#include <benchmark/benchmark.h>

#include <hwy/targets.h>
#include "grayedge/gray_conversion.h"
#include "grayedge/gray_image.h"
#include "grayedge/rgb_image.h"
#include "tools/scene.h"

namespace {

// Built on the first call and shared by the benchmarks after that. They call it ahead of their
// timed loops, so making the scene is never measured.
const grayedge::RgbImage& Frame() {
  static const grayedge::RgbImage frame = grayedge::tools::MakeScene(2160, 3840);
  return frame;
}

void BM_ConvertFrameOnOneTarget(benchmark::State& state,
                                const grayedge::GrayRowConverter converter) {
  const grayedge::RgbImage& frame = Frame();
  grayedge::GrayImage gray(frame.height, frame.width);
  for (auto _ : state) {
    for (int i = 0; i < frame.height; ++i) converter.convert(frame.data[i], gray.data[i], frame.width);
    // Reading a result pixel keeps the optimiser from treating the conversion as unused work.
    benchmark::DoNotOptimize(gray.data[0][0]);
  }
  // Items are pixels: 2160 x 3840 = 8,294,400 an iteration, so the reported rate is pixels per
  // second.
  state.SetItemsProcessed(state.iterations() * frame.height * frame.width);
}

void BM_ConvertFrameOnThreads(benchmark::State& state) {
  const grayedge::RgbImage& frame = Frame();
  grayedge::GrayImage gray(frame.height, frame.width);
  for (auto _ : state) {
    grayedge::ConvertToGray(frame, gray, static_cast<int>(state.range(0)));
    benchmark::DoNotOptimize(gray.data[0][0]);
  }
  state.SetItemsProcessed(state.iterations() * frame.height * frame.width);
}
// Each Arg reaches the function as state.range(0), the thread count handed to ConvertToGray: first
// 1, then 0.
BENCHMARK(BM_ConvertFrameOnThreads)->Arg(1)->Arg(0)->ArgName("threads")->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  // Which converters can run is known only at run time, so these are registered here, before
  // RunSpecifiedBenchmarks, instead of by the BENCHMARK macro.
  for (const grayedge::GrayRowConverter& converter : grayedge::RunnableGrayRowConverters()) {
    benchmark::RegisterBenchmark((std::string("BM_ConvertFrame/") + hwy::TargetName(converter.target)).c_str(),
                                 BM_ConvertFrameOnOneTarget, converter)
        ->Unit(benchmark::kMillisecond);
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  return 0;
}
