// The certified path against the reference's steps on whole planes (which
// the other detector tests hold to the scalar reference), on fixtures built
// to sit on its decisions: ties between neighbours, magnitudes equal to a
// threshold, slopes at the class bounds, a largest magnitude shared by many
// pixels, 16-bit maxima, sigma at both ends of each kernel size; on every
// target and several thread counts. A bound scaled far below the proven one
// must fail them: they do sit on the decisions.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "edges/approximate.h"
#include "edges/band_kernel.h"
#include "edges/band_passes.h"
#include "edges/canny.h"
#include "edges/decision_bounds.h"
#include "edges/kernel.h"
#include "edges/padded_band.h"
#include "edges/reference_pixels.h"
#include "edges/row_kernels.h"
#include "grayedge/canny_options.h"
#include "grayedge/gray_image.h"
#include "grayedge/gray_image16.h"
#include "tests/support/canny_reference.h"
#include "tests/support/kernel_sigmas.h"
#include "tests/support/shapes.h"

namespace grayedge {
namespace {

int Differing(const GrayImage& a, const GrayImage& b) {
  int count = 0;
  for (int y = 0; y < a.height; ++y) {
    for (int x = 0; x < a.width; ++x) count += a.data[y][x] != b.data[y][x];
  }
  return count;
}

GrayImage Draw(int height, int width, double (*at)(int, int, double), double p) {
  GrayImage image(height, width);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      image.data[y][x] = static_cast<unsigned char>(std::lround(std::fmin(255, std::fmax(0, at(y, x, p)))));
    }
  }
  return image;
}

// A linear ramp: every interior magnitude equals its neighbours' and the
// largest, and the slope gy / gx is -rise / run for every pixel.
GrayImage Ramp(int size, int run, int rise) {
  GrayImage image(size, size);
  for (int y = 0; y < size; ++y) {
    for (int x = 0; x < size; ++x) {
      image.data[y][x] = static_cast<unsigned char>(((run * x + rise * y) % 256 + 256) % 256 % 200);
    }
  }
  return image;
}

using Case = test::NamedImage;

std::vector<Case> Fixtures() {
  std::vector<Case> cases;
  // Steps between columns (two columns of equal magnitude) and on a column
  // (a column of the middle value: neighbours equal on either side).
  cases.push_back({"step between columns", test::VerticalStep(40, 41, 20, 30, 200)});
  cases.push_back({"step on a column", Draw(40, 41, [](int, int x, double) {
                     return x < 20 ? 30.0 : x == 20 ? 115.0 : 200.0;
                   }, 0)});
  cases.push_back({"step between rows", test::HorizontalStep(41, 40, 20, 200, 30)});
  cases.push_back({"diagonal steps", test::DiagonalStep(40, 3, false)});
  cases.push_back({"diagonal down", test::DiagonalStep(40, 39, true)});
  cases.push_back({"disk", test::Disk(45, 14.5, 230, 20)});
  cases.push_back({"ring", test::Ring(45, 8, 15)});
  cases.push_back({"diamond", test::Diamond(41, 13)});
  cases.push_back({"checkerboard of pixels", test::Checkerboard(30, 33, 1)});
  cases.push_back({"checkerboard", test::Checkerboard(40, 44, 7)});
  // Directions near the class bounds: tan(pi/8) = 0.4142, tan(3pi/8) = 2.4142.
  for (const auto& d : std::vector<std::pair<int, int>>{
           {12, 5}, {29, 12}, {5, 12}, {12, 29}, {-12, 5}, {-5, 12}, {7, 3}, {3, 7}, {1, 1}, {1, 0}, {0, 1}}) {
    cases.push_back({"ramp " + std::to_string(d.first) + "/" + std::to_string(d.second),
                     Ramp(36, d.first, d.second)});
  }
  cases.push_back({"flat", Draw(30, 30, [](int, int, double) { return 77.0; }, 0)});
  cases.push_back({"black", GrayImage(20, 25)});
  cases.push_back({"single bright pixel", Draw(31, 31, [](int y, int x, double) {
                     return y == 15 && x == 15 ? 255.0 : 0.0;
                   }, 0)});
  cases.push_back({"scene", test::Scene(60, 90, 4)});
  // Frames of many blocks of a strip's pixels (3 to 48 pixels here), where the
  // second pass skips the blocks no edge can reach: steps and spots at and
  // beside block edges, and a scene whose rows are quiet here and busy there.
  cases.push_back({"steps at block edges", Draw(24, 400, [](int, int x, double) {
                     return x < 96 ? 20.0 : x < 97 ? 60.0 : x < 192 ? 200.0 : x < 288 ? 90.0 : 10.0;
                   }, 0)});
  cases.push_back({"spots along a row", Draw(30, 420, [](int y, int x, double) {
                     const int c = (x + 12) % 48 - 24, r = y - 15;
                     return c * c + r * r <= 16 ? 250.0 : 5.0;
                   }, 0)});
  cases.push_back({"wide scene", test::Scene(24, 500, 6)});
  cases.push_back({"noise", test::Noise(40, 50, 9)});
  return cases;
}

// Sigmas at both ends of each kernel size of both sizings up to 15 x 15,
// and a few between.
std::vector<float> Sigmas(bool searched) {
  std::vector<float> sigmas = {1.0f, 2.0f};
  const KernelSizing sizing = searched ? KernelSizing::kSearched : KernelSizing::kThreshold;
  for (float sigma : test::KernelSizeEnds(sizing, 0.3f, 2.4f)) sigmas.push_back(sigma);
  return sigmas;
}

struct Run {
  CannyOptions options;
  std::string name;
};

// The settings: relative thresholds (the frame's own largest and a given
// one), absolute ones, and thresholds equal to a pixel's own value.
std::vector<Run> Runs(const GrayImage& image, float sigma, bool searched) {
  std::vector<Run> runs;
  CannyOptions o;
  o.sigma = sigma;
  o.searched = searched;
  runs.push_back({o, "relative"});
  o.high = 0.3f;
  o.low = 0.05f;
  runs.push_back({o, "relative 0.3 0.05"});
  // The largest magnitude's own ratio: 1 for that pixel, above none.
  const test::ReferenceStages stages = test::ReferenceCannyStages(image, sigma, searched);
  if (stages.maxMagnitude > 0) {
    // A suppressed value of the frame as the thresholds, met exactly.
    float tie = 0;
    for (float v : stages.suppressed) tie = v > 0 && v < 1 ? v : tie;
    if (tie > 0) {
      o.high = tie;
      o.low = tie;
      runs.push_back({o, "relative, thresholds at a suppressed value"});
    }
    o.thresholds = ThresholdMode::kAbsolute;
    o.high = stages.maxMagnitude;
    o.low = stages.maxMagnitude / 2;
    runs.push_back({o, "absolute, high at the largest"});
    o.thresholds = ThresholdMode::kRelative;
    o.maxMagnitude = stages.maxMagnitude / 3;
    o.high = 0.9f;
    o.low = 0.2f;
    runs.push_back({o, "given normaliser"});
  }
  o = CannyOptions();
  o.sigma = sigma;
  o.searched = searched;
  o.high = -1;
  o.low = -2;
  runs.push_back({o, "negative thresholds"});
  return runs;
}

// The number of fixtures whose certified map differs from the planes'. At
// sigma 1 and 2 (or with `everySigma` at all) every setting on every
// target; at the ends of the other kernel sizes the default settings on the
// best target.
int CountFailures(const std::vector<Case>& cases, const std::vector<const RowKernels*>& targets,
                  bool report, bool everySigma = false) {
  int failures = 0;
  for (bool searched : {false, true}) {
    for (float sigma : Sigmas(searched)) {
      const bool full = everySigma || sigma == 1.0f || sigma == 2.0f;
      for (const Case& c : cases) {
        std::vector<Run> runs;
        if (full) {
          runs = Runs(c.image, sigma, searched);
        } else {
          Run run;
          run.options.sigma = sigma;
          run.options.searched = searched;
          run.name = "relative";
          runs.push_back(run);
        }
        for (const Run& run : runs) {
          SetDetectorPath(DetectorPath::kPlanes);
          GrayImage expected(c.image);
          EXPECT_TRUE(DetectEdgesWith(expected, run.options, *targets.back()).ok());
          SetDetectorPath(DetectorPath::kCertified);
          for (const RowKernels* kernels : targets) {
            if (!full && kernels != targets.front()) continue;
            // Bands of rows on the best target; every target on one thread.
            for (int threads : {1, 3}) {
              if (threads > 1 && (kernels != targets.front() || !report)) continue;
              CannyOptions options = run.options;
              options.threads = threads;
              GrayImage fast(c.image);
              EXPECT_TRUE(DetectEdgesWith(fast, options, *kernels).ok());
              const int differing = Differing(fast, expected);
              failures += differing != 0;
              if (report) {
                EXPECT_EQ(differing, 0) << c.name << ", " << run.name << ", sigma " << sigma
                                        << (searched ? " searched, " : ", ")
                                        << TargetName(*kernels) << ", " << threads << " threads";
              }
            }
          }
        }
      }
    }
  }
  return failures;
}

TEST(CertifiedPathTest, FixturesOnTheDecisionsGiveTheReferencesMap) {
  TakeDecisionCounts();
  CountFailures(Fixtures(), RunnableRowKernels(), true);
  const DecisionCounts counts = TakeDecisionCounts();
  // The fixtures sit on decisions: many are left open.
  EXPECT_GT(counts.undecided, 0u);
  EXPECT_GT(counts.pixels, counts.reference);
}

// A bound far below the proven one takes decisions on the approximation
// that the reference takes the other way. (The proven bound is a worst
// case: on these fixtures the approximation stays within about 2^-10 of
// it, and bounds down to 2^-8 of it still pass.)
TEST(CertifiedPathTest, ABoundTooSmallFailsTheFixtures) {
  SetDecisionBoundScale(0x1p-12);
  const int failures = CountFailures(Fixtures(), {&BestRowKernels()}, false, true);
  SetDecisionBoundScale(1.0);
  EXPECT_GT(failures, 0);
}

TEST(CertifiedPathTest, SixteenBitMaximaGiveTheReferencesMap) {
  const GrayImage16 images[] = {test::Noise16(40, 45, 3, 65000, 65535),
                                test::Widened(test::Disk(41, 13.5, 255, 0), 65535),
                                test::Widened(test::Checkerboard(30, 34, 1), 65535),
                                test::Widened(Ramp(32, 12, 5), 65535)};
  for (const GrayImage16& image : images) {
    for (bool searched : {false, true}) {
      for (float sigma : {0.5f, 1.0f, 1.4f, 2.0f}) {
        CannyOptions options;
        options.sigma = sigma;
        options.searched = searched;
        SetDetectorPath(DetectorPath::kPlanes);
        GrayImage expected, fast;
        ASSERT_TRUE(DetectEdgesWith(image, expected, options, BestRowKernels()).ok());
        SetDetectorPath(DetectorPath::kCertified);
        for (const RowKernels* kernels : RunnableRowKernels()) {
          ASSERT_TRUE(DetectEdgesWith(image, fast, options, *kernels).ok());
          EXPECT_EQ(Differing(fast, expected), 0)
              << image.width << " wide, sigma " << sigma << (searched ? " searched " : " ")
              << TargetName(*kernels);
        }
      }
    }
  }
}

// A float within e of v, as far from v as the float steps allow.
float Within(double v, double e) {
  float f = static_cast<float>(v + e);
  while (std::fabs(static_cast<double>(f) - v) > std::fabs(e)) f = std::nextafter(f, static_cast<float>(v));
  return f;
}

// The intervals and classes of the approximation hold the reference's own
// for every pair of responses within the bound: points on and beside the
// class bounds, with gx small and large, of both signs, each moved to the
// corners of its box and to points inside it.
TEST(CertifiedPathTest, IntervalsHoldTheReferencesClassAndMagnitudeInTheWholeBox) {
  std::mt19937 random(7);
  for (const RowKernels* kernels : RunnableRowKernels()) {
    const ApproximateKernels& approx = ApproximateKernelsFor(*kernels);
    for (int maxSample : {255, 65535}) {
      for (float sigma : {1.0f, 2.0f}) {
        const float s2 = SquaredSigma(sigma);
        const int w = HalfWidth(KernelSizing::kThreshold, s2);
        const BandShape shape(64, 1, w, w, kernels->strip());
        const CertifiedKernel k = MakeCertifiedKernel(
            MakeBandKernel(shape, s2, w, w, maxSample), s2, w, w, maxSample);
        ASSERT_TRUE(k.usable);
        const double e = k.margins.response;
        const SlopeBounds b = k.margins.slopes;
        std::vector<float> gx, gy;
        for (double t : {static_cast<double>(b.tanPi8), static_cast<double>(b.tan3Pi8),
                         -static_cast<double>(b.tanPi8), -static_cast<double>(b.tan3Pi8)}) {
          for (double r : {0.5, 1.0, 2.0, 5.0, 30.0, 1e3, 1e5}) {
            for (double off : {-4.0, -2.0, -1.0, 0.0, 1.0, 2.0, 4.0}) {
              for (double sign : {1.0, -1.0}) {
                const double x = sign * r * e;
                gx.push_back(static_cast<float>(x));
                gy.push_back(static_cast<float>(t * x + off * e));
              }
            }
          }
        }
        for (double y : {0.0, 0.5, 3.0, 100.0}) {  // gx about 0
          for (double x : {0.0, 0.5, 1.0, 1.5}) {
            gx.push_back(static_cast<float>(x * e));
            gy.push_back(static_cast<float>(y * e));
          }
        }
        const std::size_t strip = kernels->strip();
        const std::size_t count = (gx.size() + strip - 1) / strip * strip;
        gx.resize(count, 0.0f);
        gy.resize(count, 0.0f);
        std::vector<float> lo(count), hi(count);
        std::vector<std::uint8_t> cls(count);
        float largest[2];
        // Thresholds of 0: every high end passes, so every class is made.
        approx.intervals(gx.data(), gy.data(), count, count, k.margins, Scaling::kNone, 1.0f,
                         true, 0.0f, 0.0f, lo.data(), hi.data(), cls.data(), largest);
        int settled = 0;
        for (std::size_t i = 0; i < count; ++i) {
          settled += cls[i] != 0;
          std::uniform_real_distribution<double> inside(-e, e);
          std::vector<std::pair<double, double>> moves = {{-e, -e}, {-e, e}, {e, -e}, {e, e},
                                                          {0, e},   {0, -e}, {e, 0}, {-e, 0}};
          for (int j = 0; j < 8; ++j) moves.emplace_back(inside(random), inside(random));
          for (const auto& [dx, dy] : moves) {
            const ReferencePixel p = FromResponses(Within(gx[i], dx), Within(gy[i], dy), b);
            EXPECT_LE(lo[i], p.magnitude) << TargetName(*kernels) << " point " << i;
            EXPECT_GE(hi[i], p.magnitude) << TargetName(*kernels) << " point " << i;
            if (cls[i] != 0) {
              EXPECT_EQ(p.direction, cls[i])
                  << TargetName(*kernels) << " sigma " << sigma << " gx " << gx[i] << " gy "
                  << gy[i] << " moved " << dx << ", " << dy;
            }
          }
        }
        EXPECT_GT(settled, 60);  // the points far enough from the bounds are settled
      }
    }
  }
}

// The blocks' bound (a slope times the samples' range, and a base) holds
// the largest magnitude a window can give: straight steps from 0 to the
// samples' bound through a pixel, at angles all round, reach it within a
// few percent (the worst window is such a step), and never pass it.
TEST(CertifiedPathTest, TheBlocksBoundHoldsStepsAtEveryAngle) {
  for (int maxSample : {255, 65535}) {
    for (bool searched : {false, true}) {
      for (float sigma : {0.5f, 1.0f, 2.0f, 3.5f}) {
        const float s2 = SquaredSigma(sigma);
        const int w = test::ReferenceHalfWidth(sigma, searched);
        const int size = 2 * w + 9, c = size / 2;
        const BandShape shape(size, 1, w, w, BestRowKernels().strip());
        const CertifiedKernel k = MakeCertifiedKernel(
            MakeBandKernel(shape, s2, w, w, maxSample), s2, w, w, maxSample);
        ASSERT_TRUE(k.usable);
        const float bound = k.margins.rangeSlope * static_cast<float>(maxSample) +
                            k.margins.rangeBase;
        float largest = 0;
        for (int a = 0; a < 360; a += 3) {
          const double u = std::cos(a * M_PI / 180), v = std::sin(a * M_PI / 180);
          GrayImage16 image(size, size);
          image.maxVal = maxSample;
          for (int y = 0; y < size; ++y) {
            for (int x = 0; x < size; ++x) {
              image.data[y][x] = u * (x - c) + v * (y - c) > 0 ? maxSample : 0;
            }
          }
          const float m = test::ReferenceCannyStages(image, sigma, searched).maxMagnitude;
          EXPECT_LE(m, bound) << maxSample << ", sigma " << sigma << ", angle " << a;
          largest = std::max(largest, m);
        }
        EXPECT_GT(largest, 0.95f * bound) << maxSample << ", sigma " << sigma;
      }
    }
  }
}

// The blocks' ranges from 8-bit and 16-bit rows, the first pass's, against
// those of each window counted on the row with zeros around it: windows
// clipped at both ends, rows narrower than a block or a vector, reaches
// wider than a block, on every target.
TEST(CertifiedPathTest, BlockRangesFromSamplesAreThoseOfTheZeroPaddedRow) {
  std::mt19937 random(11);
  for (const RowKernels* kernels : RunnableRowKernels()) {
    const ApproximateKernels& approx = ApproximateKernelsFor(*kernels);
    const std::size_t block = kernels->strip() / 2;
    for (int width : {1, 3, 17, static_cast<int>(block), static_cast<int>(block) + 1, 300}) {
      for (int reach : {1, 4, 9, 40}) {
        const BandShape shape(width, 1, 0, reach, kernels->strip());
        const std::size_t blocks = shape.paddedWidth / block;
        std::vector<std::uint8_t> bytes(static_cast<std::size_t>(width));
        std::vector<std::uint16_t> words(bytes.size());
        for (int i = 0; i < width; ++i) {
          // Away from 0, with the row's own extremes in its end columns.
          words[i] = static_cast<std::uint16_t>(1000 + random() % 60000);
          bytes[i] = static_cast<std::uint8_t>(10 + random() % 240);
        }
        words[0] = 65535;
        bytes[static_cast<std::size_t>(width - 1)] = 255;
        for (bool deep : {false, true}) {
          std::vector<float> hi(blocks), lo(blocks), expectedHi(blocks), expectedLo(blocks);
          for (std::size_t j = 0; j < blocks; ++j) {
            const long long first = static_cast<long long>(j * block) - reach;
            float h = -1, l = 1e9f;
            for (long long x = first; x < first + static_cast<long long>(block) + 2 * reach; ++x) {
              const float v = x < 0 || x >= width ? 0.0f : deep ? words[x] : bytes[x];
              h = std::max(h, v);
              l = std::min(l, v);
            }
            expectedHi[j] = h;
            expectedLo[j] = l;
          }
          if (deep) {
            approx.wordRanges(words.data(), words.size(), block, blocks, reach, hi.data(), lo.data());
          } else {
            approx.byteRanges(bytes.data(), bytes.size(), block, blocks, reach, hi.data(), lo.data());
          }
          const std::string where = std::string(TargetName(*kernels)) + ", width " +
                                    std::to_string(width) + ", reach " + std::to_string(reach) +
                                    (deep ? ", 16 bits" : ", 8 bits");
          EXPECT_EQ(hi, expectedHi) << where;
          EXPECT_EQ(lo, expectedLo) << where;
        }
      }
    }
  }
}

// Rows of several pieces (the passes make responses about a thousand
// pixels at a time) from bands of 8-bit and 16-bit samples: the planes' map
// on every target, from a frame kept and from one given up to hold the
// codes, with zero and reflected borders and with a mask that cuts blocks.
TEST(CertifiedPathTest, RowsOfManyPiecesGiveThePlanesMap) {
  const int height = 40, width = 2600;
  const GrayImage scene = test::Scene(height, width, 8);
  const GrayImage16 deep = test::Widened(scene, 65535);
  GrayImage mask(height, width, 0);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) mask.data[y][x] = (x / 37 + y / 5) % 3 != 0;
  }
  struct Setting {
    const char* name;
    BorderMode border;
    bool masked;
  };
  for (const Setting& setting : {Setting{"zero borders", BorderMode::kZero, false},
                                 Setting{"reflected", BorderMode::kReflect, false},
                                 Setting{"masked", BorderMode::kZero, true}}) {
    for (float sigma : {1.0f, 2.0f}) {
      CannyOptions options;
      options.sigma = sigma;
      options.border = setting.border;
      if (setting.masked) options.mask = mask.data;
      SetDetectorPath(DetectorPath::kPlanes);
      GrayImage expected(scene), expected16;
      ASSERT_TRUE(DetectEdgesWith(expected, options, BestRowKernels()).ok());
      ASSERT_TRUE(DetectEdgesWith(deep, expected16, options, BestRowKernels()).ok());
      SetDetectorPath(DetectorPath::kCertified);
      for (const RowKernels* kernels : RunnableRowKernels()) {
        const std::string where = std::string(setting.name) + ", " + TargetName(*kernels) +
                                  ", sigma " + std::to_string(sigma);
        GrayImage kept(scene), fromDeep, given(scene), edges;
        ASSERT_TRUE(DetectEdgesWith(kept, options, *kernels).ok());
        ASSERT_TRUE(DetectEdgesWith(deep, fromDeep, options, *kernels).ok());
        ASSERT_TRUE(DetectEdgesWith(std::move(given), edges, options, *kernels).ok());
        EXPECT_EQ(Differing(kept, expected), 0) << where;
        EXPECT_EQ(Differing(edges, expected), 0) << where << ", frame given up";
        EXPECT_EQ(Differing(fromDeep, expected16), 0) << where << ", 16-bit";
      }
    }
  }
}

// On a scene (a photo's stand-in) few pixels need the reference's steps.
TEST(CertifiedPathTest, FewPixelsOfASceneTakeTheReferencesSteps) {
  const GrayImage scene = test::Scene(300, 400, 2);
  for (float sigma : {1.0f, 2.0f}) {
    TakeDecisionCounts();
    GrayImage fast(scene);
    CannyOptions options;
    options.sigma = sigma;
    ASSERT_TRUE(DetectEdges(fast, options).ok());
    const DecisionCounts counts = TakeDecisionCounts();
    EXPECT_EQ(counts.pixels, 300u * 400u);
    EXPECT_LT(counts.reference * 50, counts.pixels) << "sigma " << sigma;
    GrayImage expected(scene);
    test::ReferenceCanny(expected, options.high, options.low, sigma, false);
    EXPECT_EQ(Differing(fast, expected), 0);
  }
}

// Bands taken costly first on a scene, and a frame of so many bands (a
// tall, narrow one) that their costs are not counted and they go in order:
// the reference's map either way, on every thread count.
TEST(CertifiedPathTest, BandsInAnyOrderGiveTheReferencesMap) {
  const GrayImage frames[] = {test::Scene(600, 300, 3), test::Scene(270000, 3, 4)};
  for (const GrayImage& frame : frames) {
    GrayImage expected(frame);
    test::ReferenceCanny(expected, CannyOptions().high, CannyOptions().low, 1.0f, false);
    for (int threads : {1, 2, 0}) {
      CannyOptions options;
      options.threads = threads;
      GrayImage fast(frame);
      ASSERT_TRUE(DetectEdges(fast, options).ok());
      EXPECT_EQ(Differing(fast, expected), 0) << frame.height << " rows, " << threads << " threads";
    }
  }
}

}  // namespace
}  // namespace grayedge
