// Edge chains against the map alone, warm, in one process: the best of N
// runs after two warm-up runs of each.
//
//   chains_bench (--frame FILE | --size WxH) [--sigma S] [--threads T] [--runs N]
//
// Prints key=value pairs on one line, times in milliseconds: the map
// (DetectEdges), the chains without and with angles (TraceChains, map
// included, into one EdgeChains kept from run to run), and what each adds
// over the map, as a share of it.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>

#include "grayedge/canny_options.h"
#include "grayedge/edge_chains.h"
#include "grayedge/image_loader.h"
#include "tests/support/shapes.h"

namespace grayedge {
namespace {

double Best(int runs, const std::function<void()>& work) {
  double best = 1e300;
  for (int i = 0; i < runs + 2; ++i) {
    const auto start = std::chrono::steady_clock::now();
    work();
    const double ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    if (i >= 2) best = std::min(best, ms);
  }
  return best;
}

int Run(int argc, char** argv) {
  std::string frame;
  int width = 3840, height = 2160, threads = 0, runs = 9;
  float sigma = 1.0f;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string arg = argv[i];
    if (arg == "--frame") {
      frame = argv[i + 1];
    } else if (arg == "--size") {
      if (std::sscanf(argv[i + 1], "%dx%d", &width, &height) != 2) return 2;
    } else if (arg == "--sigma") {
      sigma = std::strtof(argv[i + 1], nullptr);
    } else if (arg == "--threads") {
      threads = std::atoi(argv[i + 1]);
    } else if (arg == "--runs") {
      runs = std::atoi(argv[i + 1]);
    } else {
      std::fprintf(stderr, "chains_bench: unknown argument %s\n", arg.c_str());
      return 2;
    }
  }
  GrayImage image;
  if (!frame.empty()) {
    LoadedImage loaded;
    LoadOptions options;
    options.gray = true;
    if (Status s = LoadImage(frame.c_str(), loaded, options); !s) {
      std::fprintf(stderr, "chains_bench: %s: %s\n", frame.c_str(), s.reason.c_str());
      return 1;
    }
    image = std::move(loaded.gray);
  } else {
    image = test::Scene(height, width);
  }
  CannyOptions options;
  options.sigma = sigma;
  options.threads = threads;
  std::size_t points = 0, count = 0;
  const double map = Best(runs, [&] {
    GrayImage copy = image;
    DetectEdges(copy, options);
  });
  // One EdgeChains for every run, as a loop of frames would keep it.
  EdgeChains found;
  const auto chains = [&](bool angles) {
    return Best(runs, [&] {
      GrayImage edges;
      TraceChains(image, options, found, {&edges, angles});
      points = found.points.size();
      count = found.Count();
    });
  };
  const double plain = chains(false), angled = chains(true);
  std::printf("width=%d height=%d sigma=%g threads=%d chains=%zu points=%zu map=%.2f chains=%.2f "
              "added=%.2fx angles=%.2f added_with_angles=%.2fx\n",
              image.width, image.height, sigma, threads, count, points, map, plain,
              (plain - map) / map, angled, (angled - map) / map);
  return 0;
}

}  // namespace
}  // namespace grayedge

int main(int argc, char** argv) { return grayedge::Run(argc, argv); }
