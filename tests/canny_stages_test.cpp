// Each stage of the detector, row by row and bit for bit, on every target
// this processor runs, against the scalar reference; and the whole detector
// for every thread count.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "grayedge/parallel.h"
#include "edges/band_kernel.h"
#include "edges/canny.h"
#include "edges/hysteresis.h"
#include "edges/kernel.h"
#include "edges/row_kernels.h"
#include "tests/support/canny_reference.h"
#include "tests/support/shapes.h"

namespace grayedge {
namespace {

using test::ReferenceStages;

bool SameBits(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// The first column where two float rows differ in any bit, or -1.
int FirstDifference(const float* a, const float* b, int count) {
  for (int x = 0; x < count; ++x) {
    if (!SameBits(a[x], b[x])) return x;
  }
  return -1;
}

std::size_t Padded(std::size_t width, std::size_t strip) {
  return (width + strip - 1) / strip * strip;
}

struct Fixture {
  std::string name;
  GrayImage image;
};
struct Fixture16 {
  std::string name;
  GrayImage16 image;
};

// Picture fixtures of `width` columns: noise, a 0/255 checker of single
// pixels (the largest responses and many equal magnitudes), and steps
// across and along the rows (ties between the two sides of a step).
std::vector<Fixture> Fixtures(int width) {
  const int height = 7;
  std::vector<Fixture> fixtures;
  fixtures.push_back({"noise", test::Noise(height, width, 11u + width)});
  fixtures.push_back({"checker", test::Checkerboard(height, width, 1)});
  fixtures.push_back({"vertical step", test::VerticalStep(height, width, width / 2, 30, 200)});
  fixtures.push_back({"horizontal step", test::HorizontalStep(height, width, 3, 200, 30)});
  return fixtures;
}

const int kWidths[] = {1, 2, 3, 7, 8, 9, 23, 203, 700, 1345};
const float kSigmas[] = {0.5f, 1.0f, 2.0f, 6.45f, 6.5f, 12.0f};

// Stage 1: the responses of every row, with the fast path where it is
// proved for the raster's depth (8 or 16 bits).
template <typename Raster>
void ExpectResponsesMatch(const RowKernels& k, const Raster& image, float sigma, bool searched,
                          const ReferenceStages& ref, const std::string& what) {
  const int maxSample = sizeof(image.data[0][0]) == 1 ? 255 : 65535;
  const int height = image.height, width = image.width;
  const float s2 = SquaredSigma(sigma);
  const int halfWidth = HalfWidth(searched ? KernelSizing::kSearched : KernelSizing::kThreshold, s2);
  const int rowReach = std::min(halfWidth, height - 1), columnReach = std::min(halfWidth, width - 1);
  const BandShape shape(width, height, rowReach, columnReach, k.strip());
  PaddedBand band;
  ASSERT_TRUE(band.Allocate(shape));
  band.Load(image.data, height, width, 0);
  const BandKernel kernel = MakeBandKernel(shape, s2, rowReach, columnReach, maxSample);
  std::vector<float> gx(shape.paddedWidth), gy(shape.paddedWidth);
  for (int y = 0; y < height; ++y) {
    k.correlate(band.At(y, 0), kernel.terms.data(), kernel.terms.size(),
                kernel.FloatSteps(k), shape.paddedWidth, gx.data(), gy.data());
    const std::size_t row = static_cast<std::size_t>(y) * width;
    ASSERT_EQ(FirstDifference(gx.data(), &ref.gx[row], width), -1) << what << " gx row " << y;
    ASSERT_EQ(FirstDifference(gy.data(), &ref.gy[row], width), -1) << what << " gy row " << y;
  }
}

// Terms built by hand where one rounding and two give different floats:
// 1 * 1, then 65 * w with w = 16519105 * 2^-54, so that 65 * w = 2^-24 + 2^-54
// (65 * 16519105 = 2^30 + 1). The exact sum 1 + 2^-24 + 2^-54 lies just above
// the midpoint of the floats 1 and 1 + 2^-23: rounded once (a single-precision
// fused multiply-add) it gives 1 + 2^-23; the double steps round it to the
// double 1 + 2^-24, the midpoint itself, and then to the even float 1. No
// kernel of the detector meets such a sum in the pictures the tests use, so
// only terms like these tell a copy that takes the fused steps where they are
// not exact from one that does not.
TEST(CorrelationTest, OneRoundingAndTwoDifferOnHandBuiltTerms) {
  const float w = std::ldexp(16519105.0f, -54);
  const float twoRoundings =
      test::ReferenceResponseStep(test::ReferenceResponseStep(0, 1, 1), 65, w);
  const float oneRounding = std::fma(65.0f, w, 1.0f);
  ASSERT_EQ(twoRoundings, 1.0f);
  ASSERT_EQ(oneRounding, 1.0f + 0x1p-23f);

  for (const RowKernels* k : RunnableRowKernels()) {
    SCOPED_TRACE(TargetName(*k));
    // Three runs of samples, one after the other: 1s, then 65s twice. The
    // second term adds to gx only and the third to gy only.
    const std::size_t count = 2 * k->strip();
    std::vector<float> row(3 * count, 1.0f);
    std::fill(row.begin() + count, row.end(), 65.0f);
    const auto offset = static_cast<std::ptrdiff_t>(count);
    std::vector<CorrelationTerm> terms(3);
    terms[0].offset = 0;
    terms[0].weightX = terms[0].weightY = 1.0f;
    terms[1].offset = offset;
    terms[1].weightX = w;
    terms[2].offset = 2 * offset;
    terms[2].weightY = w;
    const BandKernel kernel = BandKernelOf(terms, 255);
    ASSERT_EQ(kernel.terms.size(), 3u);
    EXPECT_FALSE(kernel.floatExact);
    EXPECT_FALSE(kernel.FloatSteps(*k));

    std::vector<float> gx(count), gy(count);
    auto expectAll = [&](float expected, const char* path) {
      for (std::size_t x = 0; x < count; ++x) {
        ASSERT_TRUE(SameBits(gx[x], expected)) << path << " gx " << gx[x] << " at " << x;
        ASSERT_TRUE(SameBits(gy[x], expected)) << path << " gy " << gy[x] << " at " << x;
      }
    };
    // The path the detector takes for this kernel: the double steps.
    k->correlate(row.data(), kernel.terms.data(), kernel.terms.size(), kernel.FloatSteps(*k),
                 count, gx.data(), gy.data());
    expectAll(twoRoundings, "chosen");
    k->correlate(row.data(), kernel.terms.data(), kernel.terms.size(), false, count, gx.data(),
                 gy.data());
    expectAll(twoRoundings, "double steps");
    if (k->fusedMultiplyAdd) {
      k->correlate(row.data(), kernel.terms.data(), kernel.terms.size(), true, count, gx.data(),
                   gy.data());
      expectAll(oneRounding, "fused steps");
    }
  }
}

// Stage 2 from given responses: classes, magnitudes and the row's largest
// magnitude, which must leave out the padding (filled with huge responses);
// with magnitudes stored through the caches and streamed past them into a
// row aligned as the planes' rows are.
void ExpectClassesMatch(const RowKernels& k, const std::vector<float>& gxIn,
                        const std::vector<float>& gyIn, const std::string& what) {
  const std::size_t width = gxIn.size(), count = Padded(width, k.strip());
  std::vector<float> gx(count, 1e30f), gy(count, -1e30f);
  std::copy(gxIn.begin(), gxIn.end(), gx.begin());
  std::copy(gyIn.begin(), gyIn.end(), gy.begin());
  constexpr std::size_t kAlign = 64 / sizeof(float);
  std::vector<float> row(count + kAlign);
  float* magnitude = row.data() + (kAlign - reinterpret_cast<std::uintptr_t>(row.data()) /
                                                sizeof(float) % kAlign) % kAlign;
  for (bool stream : {false, true}) {
    const std::string how = what + (stream ? " (streamed)" : "");
    std::fill(row.begin(), row.end(), -1.0f);
    std::vector<std::uint8_t> direction(count);
    const float largest = k.classify(gx.data(), gy.data(), count, width, ComputeSlopeBounds(),
                                     stream, magnitude, direction.data());
    FlushStreamedRows();
    float expectedLargest = 0;
    for (std::size_t x = 0; x < width; ++x) {
      ASSERT_EQ(direction[x], test::ReferenceDirection(gx[x], gy[x]))
          << how << " gx " << gx[x] << " gy " << gy[x] << " at " << x;
      const float m = static_cast<float>(std::sqrt((double)gx[x] * gx[x] + (double)gy[x] * gy[x]));
      ASSERT_TRUE(SameBits(magnitude[x], m)) << how << " magnitude at " << x;
      expectedLargest = std::max(expectedLargest, m);
    }
    EXPECT_TRUE(SameBits(largest, expectedLargest)) << how << " largest " << largest;
  }
}

// Stages 3 and 4 from the reference's planes: normalisation, suppression of
// the interior rows and the double threshold.
void ExpectSuppressionMatches(const RowKernels& k, const ReferenceStages& ref, bool searched,
                              const std::string& what) {
  const int height = ref.height, width = ref.width;
  const std::size_t count = Padded(width, k.strip()), stride = count + 2;
  // Rows with a column before and after, and a row of margin at either end.
  std::vector<float> planes((height + 2) * stride, 0.0f);
  auto row = [&](int y) { return planes.data() + (y + 1) * stride + 1; };
  std::vector<std::uint8_t> classes(count);
  std::vector<float> suppressed(count);
  for (int y = 0; y < height; ++y) {
    std::copy_n(&ref.magnitude[static_cast<std::size_t>(y) * width], width, row(y));
    k.normalise(row(y), count, ref.maxMagnitude, row(y));
    ASSERT_EQ(FirstDifference(row(y), &ref.normalised[static_cast<std::size_t>(y) * width], width), -1)
        << what << " normalised row " << y;
  }
  for (int y = 1; y < height - 1; ++y) {
    for (int x = 0; x < width; ++x) classes[x] = ref.direction[static_cast<std::size_t>(y) * width + x];
    k.suppress(row(y - 1), row(y), row(y + 1), classes.data(), count, searched, suppressed.data());
    const float* expected = &ref.suppressed[static_cast<std::size_t>(y) * width];
    ASSERT_EQ(FirstDifference(suppressed.data() + 1, expected + 1, width - 2), -1)
        << what << " suppressed row " << y;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    for (auto [high, low] : {std::pair{0.2f, 0.1f}, {0.0f, -1.0f}, {nan, 0.05f}, {0.3f, nan}}) {
      std::vector<std::uint8_t> codes(count);
      k.threshold(suppressed.data(), count, high, low, codes.data());
      for (int x = 1; x < width - 1; ++x) {
        const float v = expected[x];
        const int code = v > high ? kEdge : v > low ? kCandidate : kNoEdge;
        ASSERT_EQ(codes[x], code) << what << " threshold " << high << " " << low << " at " << x;
      }
    }
  }
}

TEST(CannyStagesTest, EveryStageOnEveryTargetMatchesTheScalarReference) {
  const std::vector<const RowKernels*> targets = RunnableRowKernels();
  for (int width : kWidths) {
    for (const Fixture& fixture : Fixtures(width)) {
      for (float sigma : kSigmas) {
        for (bool searched : {false, true}) {
          const ReferenceStages ref = test::ReferenceCannyStages(fixture.image, sigma, searched);
          for (const RowKernels* k : targets) {
            const std::string what = std::string(TargetName(*k)) + " " + fixture.name + " width " +
                                     std::to_string(width) + " sigma " + std::to_string(sigma) +
                                     (searched ? " searched" : "");
            ExpectResponsesMatch(*k, fixture.image, sigma, searched, ref, what);
            ExpectClassesMatch(*k, ref.gx, ref.gy, what);
            if (fixture.image.height >= 3 && width >= 3) ExpectSuppressionMatches(*k, ref, searched, what);
            if (HasFatalFailure()) return;
          }
        }
      }
    }
  }
}

// 16-bit fixtures: noise over the whole range and near its top, a checker
// of 0 and 65535 (the largest responses 16 bits give), steps between
// samples near 65535, and the ranges of 10- and 12-bit cameras.
std::vector<Fixture16> Fixtures16(int width) {
  const int height = 7;
  std::vector<Fixture16> fixtures;
  fixtures.push_back({"noise 16", test::Noise16(height, width, 5u + width, 0, 65535)});
  fixtures.push_back({"noise near 65535", test::Noise16(height, width, 9u + width, 65400, 65535)});
  fixtures.push_back({"checker 16", test::Widened(test::Checkerboard(height, width, 1), 65535)});
  fixtures.push_back(
      {"step near 65535", test::Widened(test::VerticalStep(height, width, width / 2, 254, 255), 65535)});
  fixtures.push_back({"noise 1023", test::Noise16(height, width, 3u + width, 0, 1023)});
  fixtures.push_back(
      {"step 4095", test::Widened(test::HorizontalStep(height, width, 3, 255, 0), 4095)});
  return fixtures;
}

// Sigmas where the fast path holds at 16 bits (0.3, 1.0, 1.35) and where it
// does not (0.5, 2.0, 6.45).
TEST(CannyStagesTest, EveryStageOnEveryTargetMatchesTheScalarReferenceAt16Bits) {
  const std::vector<const RowKernels*> targets = RunnableRowKernels();
  for (int width : {3, 9, 23, 203, 700}) {
    for (const Fixture16& fixture : Fixtures16(width)) {
      for (float sigma : {0.3f, 0.5f, 1.0f, 1.35f, 2.0f, 6.45f}) {
        for (bool searched : {false, true}) {
          const ReferenceStages ref = test::ReferenceCannyStages(fixture.image, sigma, searched);
          for (const RowKernels* k : targets) {
            const std::string what = std::string(TargetName(*k)) + " " + fixture.name + " width " +
                                     std::to_string(width) + " sigma " + std::to_string(sigma) +
                                     (searched ? " searched" : "");
            ExpectResponsesMatch(*k, fixture.image, sigma, searched, ref, what);
            ExpectClassesMatch(*k, ref.gx, ref.gy, what);
            ExpectSuppressionMatches(*k, ref, searched, what);
            if (HasFatalFailure()) return;
          }
        }
      }
    }
  }
}

// Responses at the class bounds: slopes of exactly +-tan(pi/8) and
// +-tan(3pi/8), the next floats on either side, zeros of both signs, and
// slopes that overflow.
TEST(CannyStagesTest, ClassesAtTheSlopeBoundsOnEveryTarget) {
  const SlopeBounds bounds = ComputeSlopeBounds();
  std::vector<float> gx, gy;
  for (float bound : {bounds.tanPi8, bounds.tan3Pi8}) {
    for (float slope : {bound, std::nextafter(bound, 0.0f), std::nextafter(bound, 10.0f)}) {
      for (float sign : {1.0f, -1.0f}) {
        for (float x : {1.0f, -1.0f, 0.5f, 4.0f}) {
          gx.push_back(x);
          gy.push_back(sign * slope * x);  // exact: x is a power of two
        }
      }
    }
  }
  const float tiny = std::numeric_limits<float>::denorm_min();
  for (auto [x, y] : {std::pair{0.0f, 0.0f}, {-0.0f, 0.0f}, {0.0f, -0.0f}, {-0.0f, -0.0f},
                      {0.0f, 1.0f}, {-0.0f, -3.0f}, {1.0f, -0.0f}, {-1.0f, 0.0f}, {-2.0f, -0.0f},
                      {tiny, 1e30f}, {-tiny, 1e30f}, {tiny, tiny}, {3.0f, 1.2426407f}}) {
    gx.push_back(x);
    gy.push_back(y);
  }
  for (const RowKernels* k : RunnableRowKernels()) {
    // Every length up to a few strips, so that each value lands in every lane.
    for (std::size_t shift = 0; shift < 17; ++shift) {
      std::vector<float> x(gx.begin() + shift, gx.end()), y(gy.begin() + shift, gy.end());
      ExpectClassesMatch(*k, x, y, std::string(TargetName(*k)) + " shift " + std::to_string(shift));
    }
  }
}

std::string Diff(const GrayImage& a, const GrayImage& b) {
  int count = 0;
  std::string first;
  for (int y = 0; y < a.height; ++y) {
    for (int x = 0; x < a.width; ++x) {
      if (a.data[y][x] != b.data[y][x] && count++ == 0) {
        first = " first at row " + std::to_string(y) + " col " + std::to_string(x);
      }
    }
  }
  return count ? std::to_string(count) + " pixels differ," + first : "";
}

// Thread counts 1, 2, 3, 7 and every core give the reference's bits. Rings
// and a scene of 300 rows make chains that leave a band of traced rows and
// come back; with `high` near 1 a whole ring grows from its few strongest
// pixels, through several bands. Images of 9 to 16 rows have two bands of
// 8 rows (the fewest a band has), whose chains cross the one seam only in
// the pass across bands.
TEST(CannyStagesTest, EveryThreadCountGivesTheSameEdges) {
  const struct {
    std::string name;
    GrayImage image;
    float high, low, sigma;
  } cases[] = {
      {"scene", test::Scene(300, 257, 5), 0.2f, 0.1f, 1.0f},
      {"ring", test::Ring(300, 60, 130), 0.99f, 0.02f, 2.0f},
      {"disk", test::Disk(301, 140, 220, 20), 0.999f, 0.01f, 1.0f},
      {"noise", test::Noise(260, 190, 3), 0.3f, 0.1f, 0.5f},
      {"noise of 13 rows", test::Noise(13, 64, 5), 0.5f, 0.05f, 1.0f},
      {"scene of 16 rows", test::Scene(16, 64, 3), 0.5f, 0.05f, 1.0f},
      {"checkerboard of 11 rows", test::Checkerboard(11, 40, 5), 0.95f, 0.05f, 1.0f},
  };
  for (const auto& c : cases) {
    for (bool searched : {false, true}) {
      GrayImage expected(c.image);
      test::ReferenceCanny(expected, c.high, c.low, c.sigma, searched);
      for (int threads : {1, 2, 3, 7, 0}) {
        GrayImage image(c.image);
        CannyOptions options;
        options.high = c.high;
        options.low = c.low;
        options.sigma = c.sigma;
        options.searched = searched;
        options.threads = threads;
        ASSERT_TRUE(DetectEdges(image, options).ok());
        EXPECT_EQ(Diff(image, expected), "")
            << c.name << (searched ? " searched" : "") << " threads " << threads;
      }
    }
  }
}

TEST(CannyStagesTest, ProgressIsReportedInOrderOneCallAtATime) {
  const GrayImage scene = test::Scene(400, 120, 2);
  GrayImage image(scene);
  CannyOptions options;
  std::atomic<int> inside{0};
  int last = -1, calls = 0;
  bool overlapped = false, decreased = false, wrongTotal = false;
  options.onProgress = [&](int done, int total) {
    if (inside.fetch_add(1) != 0) overlapped = true;
    decreased |= done < last;
    wrongTotal |= total != 400;
    last = done;
    ++calls;
    inside.fetch_sub(1);
  };
  ASSERT_TRUE(DetectEdges(image, options).ok());
  EXPECT_FALSE(overlapped);
  EXPECT_FALSE(decreased);
  EXPECT_FALSE(wrongTotal);
  EXPECT_EQ(last, 400);
  EXPECT_GT(calls, 1);
}

// Frames processed in parallel, each detector on every core or on two
// threads, share one pool: never more threads than cores, and each frame's
// edges as on one thread.
// The most threads at once inside any of the regions marked with Inside; a
// thread inside several (nested, or one entered from a task it took up
// while waiting) counts once. Counts threads at work, not thread ids: a
// pool may retire a worker and start another in its place.
class ThreadGauge {
 public:
  class Inside {
   public:
    explicit Inside(ThreadGauge& gauge) : gauge_(gauge) {
      if (depth_++ == 0) gauge_.Enter();
    }
    ~Inside() {
      if (--depth_ == 0) gauge_.Leave();
    }
    Inside(const Inside&) = delete;
    Inside& operator=(const Inside&) = delete;

   private:
    ThreadGauge& gauge_;
    static inline thread_local int depth_ = 0;
  };

  int peak() const { return peak_; }

 private:
  void Enter() {
    const int now = ++inside_;
    int seen = peak_;
    while (now > seen && !peak_.compare_exchange_weak(seen, now)) {
    }
  }
  void Leave() { --inside_; }

  std::atomic<int> inside_{0};
  std::atomic<int> peak_{0};
};

// Frames detected from the tasks of a parallel loop, with the default and
// with a limit of their own: the bands of every frame run on the loop's
// threads, so no more threads work at once than the cores allowed. A thread
// counts while it runs a frame's detection and while it reports the
// progress of a band (which it may have taken from a frame another thread
// started); the report waits a little, so that a thread from anywhere else
// would be caught at it.
TEST(CannyStagesTest, DetectorsInsideAParallelLoopShareOnePool) {
  const GrayImage scene = test::Scene(200, 150, 8);
  GrayImage expected(scene);
  CannyOptions one;
  one.threads = 1;
  ASSERT_TRUE(DetectEdges(expected, one).ok());
  ThreadGauge gauge;
  for (int inner : {0, 2}) {
    std::vector<GrayImage> frames(12, scene);
    std::atomic<bool> failed{false};
    ParallelFor(0, static_cast<int>(frames.size()), [&](int i) {
      ThreadGauge::Inside detecting(gauge);
      CannyOptions options;
      options.threads = inner;
      options.onProgress = [&](int, int) {
        ThreadGauge::Inside reporting(gauge);
        std::this_thread::sleep_for(std::chrono::microseconds(200));
      };
      if (!DetectEdges(frames[i], options).ok()) failed = true;
    });
    EXPECT_FALSE(failed);
    for (const GrayImage& frame : frames) EXPECT_EQ(Diff(frame, expected), "") << inner;
  }
  EXPECT_GE(gauge.peak(), 1);
  EXPECT_LE(gauge.peak(), ResolveThreads(0));
}

// A cancel asked before the call, or from the first progress report (from
// within the gradients), stops the detection with kCancelled and leaves
// the image, the 16-bit map and the image handed over as they were.
TEST(CannyStagesTest, ACancelStopsTheDetectionAndLeavesTheImage) {
  const GrayImage scene = test::Scene(300, 200);
  for (const bool early : {true, false}) {
    for (const int threads : {1, 4}) {
      std::atomic<bool> cancel{early};
      int reports = 0;
      CannyOptions options;
      options.sigma = 3.0f;
      options.threads = threads;
      options.cancel = &cancel;
      options.onProgress = [&](int, int) {
        ++reports;
        cancel = true;
      };
      GrayImage image(scene);
      EXPECT_EQ(DetectEdges(image, options).code, Status::Code::kCancelled);
      EXPECT_EQ(Diff(image, scene), "") << early << threads;
      EXPECT_LE(reports, threads) << "every thread stops at its next row";
      GrayImage16 deep(scene.height, scene.width);
      for (int y = 0; y < scene.height; ++y) {
        for (int x = 0; x < scene.width; ++x) deep.data[y][x] = scene.data[y][x] * 257;
      }
      const GrayImage16 before(deep);
      GrayImage edges(2, 2, 7);
      cancel = early;
      EXPECT_EQ(DetectEdges(std::move(deep), edges, options).code, Status::Code::kCancelled);
      ASSERT_EQ(edges.height, 2);
      EXPECT_EQ(edges.data[1][1], 7);
      ASSERT_EQ(deep.height, before.height) << "the image handed over is kept";
      EXPECT_EQ(std::memcmp(deep.data[150], before.data[150], 400), 0);
    }
  }
  // Left false, it changes nothing.
  std::atomic<bool> never{false};
  CannyOptions options;
  options.cancel = &never;
  GrayImage image(scene), expected(scene);
  ASSERT_TRUE(DetectEdges(image, options).ok());
  ASSERT_TRUE(DetectEdges(expected, CannyOptions()).ok());
  EXPECT_EQ(Diff(image, expected), "");
}

TEST(CannyStagesTest, NegativeThreadCountIsRefusedAndLeavesTheImage) {
  const GrayImage scene = test::Scene(20, 20);
  GrayImage image(scene);
  CannyOptions options;
  options.threads = -1;
  EXPECT_EQ(DetectEdges(image, options).code, Status::Code::kInvalidArgument);
  EXPECT_EQ(Diff(image, scene), "");
}

}  // namespace
}  // namespace grayedge
