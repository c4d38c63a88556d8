// The conversion alone, in memory: the dispatched path against the portable one.
#include <benchmark/benchmark.h>

#include "app/gray_weights.h"
#include "image/gray_image.h"
#include "image/rgb_image.h"
#include "tools/scene.h"

namespace {

const grayedge::RgbImage& Frame() {
  static const grayedge::RgbImage frame = grayedge::tools::MakeScene(2160, 3840);
  return frame;
}

template <void (*Convert)(const unsigned char*, unsigned char*, int)>
void BM_ConvertFrame(benchmark::State& state) {
  const grayedge::RgbImage& frame = Frame();
  grayedge::GrayImage gray(frame.height, frame.width);
  for (auto _ : state) {
    for (int i = 0; i < frame.height; ++i) Convert(frame.data[i], gray.data[i], frame.width);
    benchmark::DoNotOptimize(gray.data[0][0]);
  }
  state.SetItemsProcessed(state.iterations() * frame.height * frame.width);
}

BENCHMARK_TEMPLATE(BM_ConvertFrame, grayedge::ConvertRowToGray)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_ConvertFrame, grayedge::ConvertRowToGrayPortable)
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
