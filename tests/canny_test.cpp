/*
 * Holds the fast edge detectors to a slow scalar reference pixel by pixel, then pins down kernel
 * sizes, weights, ties and odd inputs by worked values. A typical comparison copies one source
 * image twice, because detection writes its edge map over the image it is given, runs a detector
 * on one copy and the reference or another configuration on the other, and requires an empty
 * difference text. Later tests look beneath the edge map at the band kernels and check for which
 * sigmas and sample bounds their floatExact flag may be set. The streaming limit outlives a single
 * call, so the test that changes it must also put it back.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

#include "edges/canny.h"
#include "grayedge/canny_workspace.h"
#include "edges/band_kernel.h"
#include "edges/kernel.h"
#include "grayedge/gray_image.h"
#include "tests/support/canny_reference.h"
#include "tests/support/shapes.h"

namespace grayedge {
namespace {

using test::ReferenceCanny;

// Equal images give an empty string, so comparing the result with "" makes a failure print the
// number of wrong pixels and where they start. The size check must come first: the loops index b
// with the bounds of a.
std::string Diff(const GrayImage& a, const GrayImage& b) {
  if (a.height != b.height || a.width != b.width) return "sizes differ";
  int count = 0;
  std::string first;
  for (int y = 0; y < a.height; ++y) {
    for (int x = 0; x < a.width; ++x) {
      if (a.data[y][x] != b.data[y][x]) {
        // The count is tested before it is raised, so the position kept is the first difference in
        // row order, and later ones only add to the count.
        if (count++ == 0) first = "first at row " + std::to_string(y) + " col " + std::to_string(x);
      }
    }
  }
  return count ? std::to_string(count) + " pixels differ, " + first : "";
}

// Filled by position from brace lists, so the order of the fields matters: {0.2f, 0.1f, 1.0f} is
// high 0.2, low 0.1, sigma 1.
struct Thresholds {
  float high, low, sigma;
};

// Returns void because ASSERT_TRUE needs it. A failed assertion leaves this helper alone, and the
// calling test goes on to its next image or run.
void ExpectMatchesReference(const std::string& name, const GrayImage& source, Thresholds run) {
  for (bool searched : {false, true}) {
    GrayImage fast(source), slow(source);
    if (searched) {
      ASSERT_TRUE(fast.CannyEdgesSearched(run.high, run.low, run.sigma));
    } else {
      ASSERT_TRUE(fast.CannyEdges(run.high, run.low, run.sigma));
    }
    ReferenceCanny(slow, run.high, run.low, run.sigma, searched);
    EXPECT_EQ(Diff(fast, slow), "") << name << (searched ? " searched" : "") << " sigma "
                                    << run.sigma << " high " << run.high << " low " << run.low;
  }
}

// The sigmas reach different kernel sizes: 0.5, 1 and 2 give half widths 2, 3 and 7 by threshold
// and 1, 3 and 6 when searched.
const Thresholds kRuns[] = {{0.2f, 0.1f, 1.0f},
                            {0.3f, 0.05f, 2.0f},
                            {0.15f, 0.08f, 0.5f},
                            {0.25f, 0.1f, 1.4f},
                            {0.0f, 0.0f, 1.0f}};

TEST(CannyTest, MatchesTheScalarReferenceOnShapesAndScenes) {
  for (const test::NamedImage& item : test::ShapeGallery()) {
    for (const Thresholds& run : kRuns) ExpectMatchesReference(item.name, item.image, run);
  }
}

TEST(CannyTest, EveryTargetGivesTheSameEdges) {
  const GrayImage scene = test::Scene(61, 203, 3);
  for (bool searched : {false, true}) {
    GrayImage expected(scene);
    // One reference map serves every target of this sizing. The options below keep their default
    // thresholds, so the test also depends on those being the 0.2 and 0.1 passed here.
    ReferenceCanny(expected, 0.2f, 0.1f, 1.5f, searched);
    for (const RowKernels* kernels : RunnableRowKernels()) {
      GrayImage fast(scene);
      CannyOptions options;
      options.sigma = 1.5f;
      options.searched = searched;
      ASSERT_TRUE(DetectEdgesWith(fast, options, *kernels).ok());
      EXPECT_EQ(Diff(fast, expected), "") << TargetName(*kernels) << (searched ? " searched" : "");
    }
  }
}

// Frames larger than the caches write their planes and edge map with
// streamed stores, whose rows begin at any address: forced on for small
// frames of odd widths, on every target and thread count, they give the
// edges of stores through the caches.
TEST(CannyTest, StreamedPlanesChangeNoEdge) {
  const GrayImage frames[] = {test::Scene(61, 203, 3), test::Scene(97, 517, 8),
                              test::Scene(40, 64, 5)};
  for (const RowKernels* kernels : RunnableRowKernels()) {
    for (const GrayImage& frame : frames) {
      for (int threads : {1, 3}) {
        CannyOptions options;
        options.sigma = 1.5f;
        options.threads = threads;
        GrayImage cached(frame), streamed(frame);
        ASSERT_TRUE(DetectEdgesWith(cached, options, *kernels).ok());
        SetStreamedPlaneBytes(0);
        // The status is kept and checked after the limit is back at 24 MiB. An ASSERT_TRUE in
        // between would leave the test on failure with the limit still at 0, and later tests would
        // run streamed.
        const Status status = DetectEdgesWith(streamed, options, *kernels);
        SetStreamedPlaneBytes(std::size_t{24} << 20);
        ASSERT_TRUE(status.ok());
        EXPECT_EQ(Diff(streamed, cached), "")
            << TargetName(*kernels) << " " << frame.width << " wide, " << threads << " threads";
      }
    }
  }
}

// Planes kept in a workspace from frame to frame hold the last frame's
// values, in rows of another stride: frames of other sizes, on every
// target (whose strips differ), give what a detection of their own gives.
TEST(CannyTest, AWorkspaceKeptAcrossFramesChangesNoEdge) {
  // The second frame outgrows what was reserved.
  const GrayImage frames[] = {test::Scene(61, 203, 3), test::Scene(150, 260, 7),
                              test::Scene(130, 77, 4), test::Scene(40, 300, 5),
                              test::Scene(3, 9, 6)};
  CannyWorkspace workspace;
  ASSERT_TRUE(workspace.Reserve(100, 250));
  for (const RowKernels* kernels : RunnableRowKernels()) {
    for (const GrayImage& frame : frames) {
      for (float sigma : {1.5f, 2.0f}) {
        CannyOptions options;
        options.sigma = sigma;
        // Tying the sizing to sigma makes successive detections in the one workspace switch
        // between two kernels as well as between frame sizes. The comparison is exact because
        // sigma comes from the same literal.
        options.searched = sigma == 2.0f;
        GrayImage alone(frame), reused(frame);
        ASSERT_TRUE(DetectEdgesWith(alone, options, *kernels).ok());
        // Set after the first detection, so that one ran without a workspace and the two runs
        // differ in nothing else.
        options.workspace = &workspace;
        ASSERT_TRUE(DetectEdgesWith(reused, options, *kernels).ok());
        EXPECT_EQ(Diff(reused, alone), "")
            << TargetName(*kernels) << " " << frame.height << "x" << frame.width << " sigma " << sigma;
      }
    }
  }
  CannyWorkspace moved = std::move(workspace);
  GrayImage alone(frames[0]), reused(frames[0]);
  CannyOptions options;
  ASSERT_TRUE(DetectEdges(alone, options).ok());
  options.workspace = &workspace;  // moved from: starts empty again
  ASSERT_TRUE(DetectEdges(reused, options).ok());
  EXPECT_EQ(Diff(reused, alone), "");
}

TEST(CannyTest, WorkedKernelSizes) {
  const struct {
    float sigma;
    int threshold, searched;
  } cases[] = {{0.5f, 2, 1},  {1.0f, 3, 3},  {2.0f, 7, 6}, {-2.0f, 7, 6},
               {0.15f, 0, 0}, {0.32f, 1, 0}, {0.0f, 0, 0}};
  for (const auto& c : cases) {
    const float s2 = SquaredSigma(c.sigma);
    // Sigma enters as its square, which is why -2 has the same sizes as 2. For sigma 2 the half
    // widths 7 and 6 make kernels 15 and 13 wide.
    EXPECT_EQ(HalfWidth(KernelSizing::kThreshold, s2), c.threshold) << c.sigma;
    EXPECT_EQ(HalfWidth(KernelSizing::kSearched, s2), c.searched) << c.sigma;
    EXPECT_EQ(test::ReferenceHalfWidth(c.sigma, false), c.threshold) << c.sigma;
    // The public side of the same kernels.
    EXPECT_EQ(CannyKernelSize(c.sigma, false), 2 * c.threshold + 1) << c.sigma;
    EXPECT_EQ(CannyKernelSize(c.sigma, true), 2 * c.searched + 1) << c.sigma;
  }
  // 417 is 2 * 208 + 1.
  EXPECT_EQ(CannyKernelSize(64.0f, false), 417);
  // A finite sigma gets a size even when its square is beyond the range of a float: 97 is 2 * 48 +
  // 1. Infinities and NaN are refused with -1.
  EXPECT_EQ(CannyKernelSize(1e30f, true), 97);
  for (const float wrong : {INFINITY, -INFINITY, NAN}) {
    EXPECT_EQ(CannyKernelSize(wrong, false), -1);
    EXPECT_EQ(CannyKernelSize(wrong, true), -1);
  }
  // Beyond about sigma 16.1458 no g below 50 qualifies: the largest kernel.
  EXPECT_EQ(HalfWidth(KernelSizing::kSearched, SquaredSigma(16.14f)), 48);
  EXPECT_EQ(HalfWidth(KernelSizing::kSearched, SquaredSigma(16.15f)), kLargestSearchedHalfWidth);
  EXPECT_EQ(HalfWidth(KernelSizing::kSearched, SquaredSigma(100.0f)), kLargestSearchedHalfWidth);
  // The internal function has no error value: NaN gives half width 0 here, where CannyKernelSize
  // returns -1.
  EXPECT_EQ(HalfWidth(KernelSizing::kThreshold, SquaredSigma(std::nanf(""))), 0);
}

TEST(CannyTest, KernelWeightsHaveTheirSigns) {
  const float s2 = SquaredSigma(1.0f);
  // The x weight has the opposite sign to the second offset, while the y weight has the same sign
  // as the first. Swapping either sign would turn the gradient's direction.
  EXPECT_LT(WeightsAt(0, 1, s2).x, 0.0f);
  EXPECT_GT(WeightsAt(0, -1, s2).x, 0.0f);
  EXPECT_GT(WeightsAt(1, 0, s2).y, 0.0f);
  EXPECT_EQ(WeightsAt(2, 0, s2).x, 0.0f);
  EXPECT_EQ(WeightsAt(0, 2, s2).y, 0.0f);
  // exp(-1 / (2 * 1)) times the offset 1 is about 0.6065. The comparison is exact, so the weight
  // has to equal the double result rounded once to float.
  EXPECT_EQ(WeightsAt(1, 0, s2).y, static_cast<float>(std::exp(-0.5) * 1.0));
  const KernelWeights none = WeightsAt(1, 1, 0.0f);
  EXPECT_EQ(none.x, 0.0f);
  EXPECT_EQ(none.y, 0.0f);
}

int CountEdges(const GrayImage& image) {
  int count = 0;
  for (int y = 0; y < image.height; ++y) {
    for (int x = 0; x < image.width; ++x) {
      // EXPECT_TRUE rather than ASSERT_TRUE, since the function returns a count and a fatal
      // assertion compiles only in one returning void.
      EXPECT_TRUE(image.data[y][x] == 0 || image.data[y][x] == 255);
      count += image.data[y][x] == 255;
    }
  }
  return count;
}

bool FrameIsBlack(const GrayImage& image) {
  for (int y = 0; y < image.height; ++y) {
    for (int x = 0; x < image.width; ++x) {
      const bool frame = y == 0 || x == 0 || y == image.height - 1 || x == image.width - 1;
      if (frame && image.data[y][x] != 0) return false;
    }
  }
  return true;
}

TEST(CannyTest, VerticalStepKeepsTheLeftColumn) {
  for (auto [left, right] : {std::pair{30, 200}, {200, 30}}) {
    GrayImage image = test::VerticalStep(20, 30, 15, left, right);
    image.CannyEdges(0.2f, 0.1f, 1.0f);
    // Sigma 1 has half width 3, and suppression looks one pixel further, so rows 4 to 15 of the 20
    // see nothing of the zeros beyond the border.
    for (int y = 4; y < 16; ++y) {
      // Columns 14 and 15 lie on either side of the step with equal magnitudes. The tie goes to
      // the left one whether the step rises or falls.
      EXPECT_EQ(image.data[y][14], 255) << y;
      EXPECT_EQ(image.data[y][15], 0) << y;
    }
    EXPECT_TRUE(FrameIsBlack(image));
  }
}

TEST(CannyTest, HorizontalStepKeepsTheUpperRowUnlessSearched) {
  for (auto [top, bottom] : {std::pair{30, 200}, {200, 30}}) {
    GrayImage image = test::HorizontalStep(30, 20, 15, top, bottom);
    // Copied before the detection below overwrites the image.
    GrayImage searched(image);
    image.CannyEdges(0.2f, 0.1f, 1.0f);
    for (int x = 4; x < 16; ++x) {
      EXPECT_EQ(image.data[14][x], 255) << x;
      EXPECT_EQ(image.data[15][x], 0) << x;
    }
    searched.CannyEdgesSearched(0.2f, 0.1f, 1.0f);
    // With the searched kernel neither of the two tied rows survives, and the count covers the
    // whole image, its ends included.
    EXPECT_EQ(CountEdges(searched), 0);
  }
}

TEST(CannyTest, DegenerateInputs) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // Height or width 0, or the empty raster: unchanged.
  GrayImage empty;
  EXPECT_TRUE(empty.CannyEdges(0.2f, 0.1f, 1.0f));
  EXPECT_EQ(empty.height, -1);
  GrayImage noColumns(3, 0);
  EXPECT_TRUE(noColumns.CannyEdgesSearched(0.2f, 0.1f, 1.0f));
  EXPECT_EQ(noColumns.height, 3);

  // Fewer than 3 rows or columns: no interior, all 0, whatever the thresholds.
  for (auto [h, w] : {std::pair{1, 1}, {2, 9}, {9, 2}, {1, 40}}) {
    GrayImage image = test::Noise(h, w, 7);
    // Negative thresholds would let through any interior pixel, so a black result shows that none
    // was considered.
    image.CannyEdges(-1.0f, -1.0f, 1.0f);
    EXPECT_EQ(CountEdges(image), 0) << h << "x" << w;
  }

  const GrayImage disk = test::Disk(25, 7, 220, 20);
  // A false allBlack claims nothing about the number of edges and leaves that to the reference.
  // The tiny sigma stays black even at thresholds of 0: its kernel is the centre alone, where both
  // weights are 0.
  const struct {
    const char* name;
    float high, low, sigma;
    bool allBlack;
  } cases[] = {
      {"sigma 0", 0.2f, 0.1f, 0.0f, true},
      {"sigma NaN", 0.2f, 0.1f, nan, true},
      {"tiny sigma", 0.0f, 0.0f, 0.1f, true},
      {"high 1", 1.0f, 0.1f, 1.0f, true},
      {"high NaN", nan, 0.1f, 1.0f, true},
      {"huge sigma", 0.2f, 0.1f, 1e30f, true},
      {"negative thresholds", -0.5f, -0.5f, 1.0f, false},
      {"NaN low", 0.2f, nan, 1.0f, false},
      {"wide searched sigma", 0.2f, 0.1f, 20.0f, false},
  };
  for (const auto& c : cases) {
    for (bool searched : {false, true}) {
      GrayImage image(disk);
      if (searched) {
        image.CannyEdgesSearched(c.high, c.low, c.sigma);
      } else {
        image.CannyEdges(c.high, c.low, c.sigma);
      }
      if (c.allBlack) {
        EXPECT_EQ(CountEdges(image), 0) << c.name << searched;
      }
      EXPECT_TRUE(FrameIsBlack(image)) << c.name << searched;
      if (std::fabs(c.sigma) > 1e6f) continue;  // the reference kernel would not fit in memory
      GrayImage slow(disk);
      ReferenceCanny(slow, c.high, c.low, c.sigma, searched);
      EXPECT_EQ(Diff(image, slow), "") << c.name << (searched ? " searched" : "");
    }
  }
  // All black: no edges.
  GrayImage black(20, 20, 0);
  // Every response is 0, and so is the largest magnitude, which relative thresholds must cope
  // with.
  black.CannyEdges(0.0f, 0.0f, 1.0f);
  EXPECT_EQ(CountEdges(black), 0);
}

TEST(CannyTest, NegativeSigmaActsLikeItsAbsoluteValue) {
  const GrayImage scene = test::Scene(40, 50);
  GrayImage a(scene), b(scene);
  a.CannyEdges(0.2f, 0.1f, 1.5f);
  b.CannyEdges(0.2f, 0.1f, -1.5f);
  EXPECT_EQ(Diff(a, b), "");
}

}  // namespace
}  // namespace grayedge

namespace grayedge {
namespace {

// The kernel of CannyEdges at `sigma`, as wide as the image allows.
BandKernel ThresholdKernel(float sigma) {
  const float s2 = SquaredSigma(sigma);
  const int w = HalfWidth(KernelSizing::kThreshold, s2);
  // The width 2 * w + 1 is just enough for the full kernel, 7 for sigma 1, and 255 is the largest
  // 8-bit sample.
  return MakeBandKernel(BandShape(2 * w + 1, 8, w, w, 8), s2, w, w, 255);
}

TEST(CannyTest, SingleRoundingIsUsedOnlyWhereItIsExact) {
  for (float sigma : {0.5f, 1.0f, 2.0f, 3.0f, 6.451f, 6.9f, 7.6f, 12.72f}) {
    EXPECT_TRUE(ThresholdKernel(sigma).floatExact) << sigma;
  }
  // 1,806 non-zero weights in 43 x 43 at sigma 6.451: a bound that grew the
  // whole weight sum by 2^-20 would claim more margin than the roundings of
  // that many terms leave.
  const BandKernel atSixPointFour = ThresholdKernel(6.451f);
  // Terms used for y alone are left out, which leaves those with an x weight: 43 * 43 = 1849, less
  // the 43 of the centre column, where x is 0.
  EXPECT_EQ(std::count_if(atSixPointFour.terms.begin(), atSixPointFour.terms.end(),
                          [](const CorrelationTerm& t) { return t.uses != CorrelationTerm::kOnlyY; }),
            1806);
  // Just after the kernel grows its corner weights are smallest: the first
  // failures, then none passes from about 12.75 on.
  for (float sigma : {6.915f, 7.53f, 12.0f, 12.8f, 20.0f}) {
    EXPECT_FALSE(ThresholdKernel(sigma).floatExact) << sigma;
  }
}

// At 16 bits the sums reach 257 times as far: the fast path holds only in
// the upper part of the sizes' ranges of sigma up to 1.38.
TEST(CannyTest, SingleRoundingAt16BitsIsUsedOnlyWhereItIsExact) {
  auto exact = [](float sigma) {
    const float s2 = SquaredSigma(sigma);
    const int w = HalfWidth(KernelSizing::kThreshold, s2);
    return MakeBandKernel(BandShape(2 * w + 1, 8, w, w, 8), s2, w, w, 65535).floatExact;
  };
  for (float sigma : {0.3f, 0.7f, 1.0f, 1.07f, 1.35f}) EXPECT_TRUE(exact(sigma)) << sigma;
  // Exactness is no single limit on sigma: 1.07 passes, 1.2 fails and 1.35 passes again, because
  // each growth of the kernel adds small corner weights.
  for (float sigma : {0.5f, 0.9f, 1.2f, 1.39f, 1.5f, 2.0f, 3.0f, 6.9f}) {
    EXPECT_FALSE(exact(sigma)) << sigma;
  }
  // Sums up to M / 4 in steps of 2^-43 fit 53 bits while M / 4 < 2^10.
  const std::vector<float> weights = {0.25f, -0.25f, 0x1p-20f};
  EXPECT_TRUE(FloatStepsAreExact(weights, 255));
  EXPECT_TRUE(FloatStepsAreExact(weights, 4095));
  EXPECT_FALSE(FloatStepsAreExact(weights, 8191));
  EXPECT_FALSE(FloatStepsAreExact(weights, 65535));
}

TEST(CannyTest, WideKernelsMatchTheScalarReferenceOnEveryTarget) {
  const GrayImage scene = test::Scene(70, 90, 4);
  // Sigma 12 is one of those whose kernel is not floatExact at 8 bits, so the comparison also
  // covers kernels that may not use single rounding.
  for (float sigma : {6.0f, 12.0f}) {
    GrayImage expected(scene);
    ReferenceCanny(expected, 0.2f, 0.1f, sigma, false);
    for (const RowKernels* kernels : RunnableRowKernels()) {
      GrayImage fast(scene);
      CannyOptions options;
      options.sigma = sigma;
      ASSERT_TRUE(DetectEdgesWith(fast, options, *kernels).ok());
      EXPECT_EQ(Diff(fast, expected), "") << "sigma " << sigma << " " << TargetName(*kernels);
    }
  }
}

}  // namespace
}  // namespace grayedge

namespace grayedge {
namespace {

TEST(CannyTest, MatchesTheScalarReferenceOnALargerScene) {
  // 240 rows by 320 columns. The helper runs both sizings, so the two sigmas make four
  // comparisons.
  const GrayImage scene = test::Scene(240, 320, 9);
  for (float sigma : {1.0f, 2.0f})
    ExpectMatchesReference("scene 320x240", scene, {0.2f, 0.1f, sigma});
}

}  // namespace
}  // namespace grayedge
