// The detector warm, in one process, the best of N runs after two warm-up
// runs, for bench/compare:
//
//   detector_bench detect (--frame FILE | --size WxH) [--sigma S] [--threads T]
//                  [--runs N] [--searched] [--border reflect|replicate] [--mask]
//                  [--thresholds relative|absolute|quantile|otsu]
//     the detector alone on a frame in memory (workspace kept); beside it the
//     floor of its correlation: the multiply-adds of both kernels at every
//     pixel at the FMA rate measured here on as many threads. On one thread
//     also the correlation alone (its time over the floor) and the rest; on
//     more, the speed-up the machine allows (RunCopies). --mask takes the
//     frame's middle (a disk touching the shorter side) as the mask.
//     --thresholds: absolute at 40 and 20, quantile at 0.9 and 0.7.
//   detector_bench warm IN.pgm OUT.pgm [--sigma S] [--threads T] [--runs N]
//     a frame read, detected and written through the C++ API, and the read
//     and the write each alone.
//
// Prints key=value pairs on one line, times in milliseconds.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "bench/fma_floor.h"
#include "edges/band_kernel.h"
#include "edges/band_passes.h"
#include "edges/canny.h"
#include "edges/kernel.h"
#include "edges/row_kernels.h"
#include "grayedge/canny_workspace.h"
#include "grayedge/gray_image.h"
#include "grayedge/image_loader.h"
#include "grayedge/parallel.h"
#include "tests/support/shapes.h"

namespace grayedge {
namespace {

struct Args {
  std::vector<std::string> positional;
  std::string frame;
  int width = 3840, height = 2160;
  float sigma = 1.0f;
  int threads = 0;
  int runs = 9;
  bool searched = false;
  ThresholdMode thresholds = ThresholdMode::kRelative;
  BorderMode border = BorderMode::kZero;
  bool mask = false;
};

bool Parse(int argc, char** argv, Args& a) {
  for (int i = 2; i < argc; ++i) {
    const std::string arg = argv[i];
    const bool hasValue = i + 1 < argc;
    if (arg == "--frame" && hasValue) {
      a.frame = argv[++i];
    } else if (arg == "--size" && hasValue) {
      if (std::sscanf(argv[++i], "%dx%d", &a.width, &a.height) != 2) return false;
    } else if (arg == "--sigma" && hasValue) {
      a.sigma = std::strtof(argv[++i], nullptr);
    } else if (arg == "--threads" && hasValue) {
      a.threads = std::atoi(argv[++i]);
    } else if (arg == "--runs" && hasValue) {
      a.runs = std::max(1, std::atoi(argv[++i]));
    } else if (arg == "--searched") {
      a.searched = true;
    } else if (arg == "--absolute") {
      a.thresholds = ThresholdMode::kAbsolute;
    } else if (arg == "--thresholds" && hasValue) {
      const std::string mode = argv[++i];
      if (mode == "absolute") {
        a.thresholds = ThresholdMode::kAbsolute;
      } else if (mode == "quantile") {
        a.thresholds = ThresholdMode::kQuantile;
      } else if (mode == "otsu") {
        a.thresholds = ThresholdMode::kOtsu;
      } else if (mode != "relative") {
        return false;
      }
    } else if (arg == "--border" && hasValue) {
      const std::string mode = argv[++i];
      if (mode == "reflect") {
        a.border = BorderMode::kReflect;
      } else if (mode == "replicate") {
        a.border = BorderMode::kReplicate;
      } else if (mode != "zero") {
        return false;
      }
    } else if (arg == "--mask") {
      a.mask = true;
    } else if (arg.rfind("--", 0) == 0) {
      return false;
    } else {
      a.positional.push_back(arg);
    }
  }
  return true;
}

double Ms(std::chrono::steady_clock::duration d) {
  return std::chrono::duration<double, std::milli>(d).count();
}

// Best time of `runs` calls of `timed` after two warm-up calls, each call
// after an untimed `before`.
double BestMs(int runs, const std::function<void()>& before, const std::function<void()>& timed) {
  double best = 1e300;
  for (int i = -2; i < runs; ++i) {
    before();
    const auto start = std::chrono::steady_clock::now();
    timed();
    const double ms = Ms(std::chrono::steady_clock::now() - start);
    if (i >= 0) best = std::min(best, ms);
  }
  return best;
}

// Multiply-adds per second on `threads` threads at once (the best of three).
double FmaRate(int threads) {
  double best = 0.0;
  for (int round = 0; round < 3; ++round) {
    std::vector<double> rates(static_cast<std::size_t>(threads));
    std::vector<std::thread> pool;
    for (int t = 0; t < threads; ++t) {
      pool.emplace_back([&rates, t] { rates[static_cast<std::size_t>(t)] = MeasureFmaLanesPerSecond(20000000); });
    }
    for (std::thread& thread : pool) thread.join();
    double sum = 0.0;
    for (double r : rates) sum += r;
    best = std::max(best, sum);
  }
  return best;
}

// Multiply-adds of both responses at every pixel: a weight of 0 is skipped.
double MultiplyAddsPerPixel(const BandKernel& kernel) {
  double count = 0.0;
  for (const CorrelationTerm& t : kernel.terms) count += t.uses == CorrelationTerm::kBoth ? 2 : 1;
  return count;
}

// The speed-up this machine allows the detector on `threads` cores: one
// single-thread detection alone, then `threads` of them at once, each on its
// own copy of the frame with its own workspace, sharing nothing but the
// machine (memory bandwidth, caches, clocks). threads x alone / copies is
// the speed-up that perfect division of the work would reach here.
struct Copies {
  double aloneMs;
  double copiesMs;
};

Copies RunCopies(const GrayImage& frame, CannyOptions options, int threads, int runs) {
  options.threads = 1;
  std::vector<GrayImage> images(static_cast<std::size_t>(threads), frame);
  std::vector<CannyWorkspace> workspaces(static_cast<std::size_t>(threads));
  const auto detect = [&](int t) {
    GrayImage& image = images[static_cast<std::size_t>(t)];
    for (int y = 0; y < frame.height; ++y) std::memcpy(image.data[y], frame.data[y], frame.width);
    CannyOptions own = options;
    own.workspace = &workspaces[static_cast<std::size_t>(t)];
    DetectEdges(image, own);
  };
  Copies result;
  result.aloneMs = BestMs(runs, [] {}, [&] { detect(0); });
  result.copiesMs = BestMs(runs, [] {}, [&] {
    std::vector<std::thread> pool;
    for (int t = 0; t < threads; ++t) pool.emplace_back(detect, t);
    for (std::thread& thread : pool) thread.join();
  });
  return result;
}

int Detect(const Args& a) {
  GrayImage frame;
  if (!a.frame.empty()) {
    LoadedImage loaded;
    if (!LoadImage(a.frame.c_str(), loaded).ok() || loaded.colour) {
      std::fprintf(stderr, "detector_bench: %s is not a gray image\n", a.frame.c_str());
      return 1;
    }
    frame = loaded.gray;
  } else {
    frame = test::Scene(a.height, a.width);
  }
  const int threads = ResolveThreads(a.threads);
  CannyOptions options;
  options.sigma = a.sigma;
  options.searched = a.searched;
  options.threads = a.threads;
  options.border = a.border;
  GrayImage mask;
  if (a.mask) {
    mask = GrayImage(frame.height, frame.width, 0);
    const double cy = frame.height / 2.0, cx = frame.width / 2.0;
    const double r = std::min(frame.height, frame.width) / 2.0;
    for (int y = 0; y < frame.height; ++y) {
      for (int x = 0; x < frame.width; ++x) {
        const double dy = y + 0.5 - cy, dx = x + 0.5 - cx;
        mask.data[y][x] = dy * dy + dx * dx <= r * r ? 255 : 0;
      }
    }
    options.mask = mask.data;
  }
  options.thresholds = a.thresholds;
  if (a.thresholds == ThresholdMode::kAbsolute) {
    options.high = 40.0f;
    options.low = 20.0f;
  } else if (a.thresholds == ThresholdMode::kQuantile) {
    options.high = 0.9f;
    options.low = 0.7f;
  }
  CannyWorkspace workspace;
  options.workspace = &workspace;
  GrayImage image(frame);
  const auto restore = [&] {
    for (int y = 0; y < frame.height; ++y) std::memcpy(image.data[y], frame.data[y], frame.width);
  };
  // The band passes wherever they serve (quantile thresholds choose planes
  // for a frame the caller keeps); the planes are timed below.
  SetDetectorPath(DetectorPath::kBands);
  const double detector = BestMs(a.runs, restore, [&] { DetectEdges(image, options); });
  // The share of pixels that took the reference's steps, over one detection.
  restore();
  TakeDecisionCounts();
  DetectEdges(image, options);
  const DecisionCounts counts = TakeDecisionCounts();
  // The same detection with the reference's steps at every pixel.
  SetDetectorPath(DetectorPath::kPlanes);
  const double planes =
      std::getenv("DETECTOR_BENCH_ONLY_CERTIFIED")
          ? 0.0
          : BestMs(std::max(1, a.runs / 3), restore, [&] { DetectEdges(image, options); });
  SetDetectorPath(DetectorPath::kBands);

  const RowKernels& kernels = BestRowKernels();
  const float s2 = SquaredSigma(a.sigma);
  const int halfWidth =
      HalfWidth(a.searched ? KernelSizing::kSearched : KernelSizing::kThreshold, s2);
  const int rowReach = std::min(halfWidth, frame.height - 1);
  const int columnReach = std::min(halfWidth, frame.width - 1);
  const BandShape shape(frame.width, frame.height, rowReach, columnReach, kernels.strip());
  const BandKernel kernel = MakeBandKernel(shape, s2, rowReach, columnReach, 255);
  const double pixels = static_cast<double>(frame.width) * frame.height;
  const double rate = FmaRate(threads);
  const double floor = pixels * MultiplyAddsPerPixel(kernel) / rate * 1000.0;
  std::printf("detector_ms=%.3f floor_ms=%.3f fma_per_ns=%.2f threads=%d target=%s", detector,
              floor, rate / 1e9, threads, TargetName(kernels));
  std::printf(" planes_ms=%.3f recomputed=%.5f undecided=%.5f", planes,
              counts.pixels ? static_cast<double>(counts.reference) / counts.pixels : 0.0,
              counts.pixels ? static_cast<double>(counts.undecided) / counts.pixels : 0.0);
  std::printf(" busy_blocks=%.3f",
              counts.blocks ? static_cast<double>(counts.busyBlocks) / counts.blocks : 1.0);
  if (threads == 1) {
    // The correlation alone, as the detector runs it, over the whole frame.
    PaddedBand band;
    if (!band.Allocate(shape)) return 1;
    band.Load(frame.data, frame.height, frame.width, 0);
    std::vector<float> gx(shape.paddedWidth), gy(shape.paddedWidth);
    const bool floatSteps = kernel.floatExact && kernels.fusedMultiplyAdd;
    const double correlation = BestMs(a.runs, [] {}, [&] {
      for (int y = 0; y < frame.height; ++y) {
        kernels.correlate(band.At(y, 0), kernel.terms.data(), kernel.terms.size(), floatSteps,
                          shape.paddedWidth, gx.data(), gy.data());
      }
    });
    std::printf(" correlation_ms=%.3f", correlation);
  } else {
    const Copies copies = RunCopies(frame, options, threads, std::min(a.runs, 5));
    std::printf(" alone_ms=%.3f copies_ms=%.3f ceiling=%.2f", copies.aloneMs, copies.copiesMs,
                threads * copies.aloneMs / copies.copiesMs);
  }
  std::printf("\n");
  return 0;
}

int Warm(const Args& a) {
  if (a.positional.size() != 2) return 2;
  const char* in = a.positional[0].c_str();
  const char* out = a.positional[1].c_str();
  CannyOptions options;
  options.sigma = a.sigma;
  options.threads = a.threads;
  CannyWorkspace workspace;
  options.workspace = &workspace;
  bool ok = true;
  const double frame = BestMs(a.runs, [] {}, [&] {
    LoadedImage loaded;
    ok = ok && LoadImage(in, loaded).ok() && !loaded.colour &&
         DetectEdges(loaded.gray, options).ok() && loaded.gray.Write(out);
  });
  LoadedImage loaded;
  const double read = BestMs(a.runs, [] {}, [&] { ok = ok && LoadImage(in, loaded).ok(); });
  const double write = BestMs(a.runs, [] {}, [&] { ok = ok && loaded.gray.Write(out); });
  if (!ok) {
    std::fprintf(stderr, "detector_bench: reading %s or writing %s failed\n", in, out);
    return 1;
  }
  std::printf("frame_ms=%.3f read_ms=%.3f write_ms=%.3f\n", frame, read, write);
  return 0;
}

}  // namespace
}  // namespace grayedge

int main(int argc, char** argv) {
  grayedge::Args args;
  const std::string mode = argc > 1 ? argv[1] : "";
  if ((mode != "detect" && mode != "warm") || !grayedge::Parse(argc, argv, args)) {
    std::fprintf(stderr,
                 "usage: detector_bench detect (--frame FILE | --size WxH) [--sigma S] "
                 "[--threads T] [--runs N] [--searched] [--thresholds MODE]\n"
                 "       detector_bench warm IN.pgm OUT.pgm [--sigma S] [--threads T] [--runs N]\n");
    return 2;
  }
  return mode == "detect" ? grayedge::Detect(args) : grayedge::Warm(args);
}
