// Border modes: what the kernels read beyond the image, against the scalar
// reference extended to the modes, on every target and thread count, at 8
// and 16 bits, with kernels wider than the image.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "edges/canny.h"
#include "grayedge/gray_image.h"
#include "grayedge/gray_image16.h"
#include "support/canny_reference.h"
#include "support/shapes.h"

namespace grayedge {
namespace {

using test::ReferenceMode;

// Checks the index mapping alone, with no kernel involved: each position becomes a letter, so a
// wrong index shows up as a wrong letter at its place in the string.
TEST(BorderTest, IndicesBeyondTheEdge) {
  // gfedcb|abcdefgh|gfedcba for reflect; aaa|...|hhh for replicate.
  std::string reflected, replicated;
  // With 8 samples, reflection repeats every 2 * (8 - 1) = 14 positions and does not double the
  // edge sample: -6 maps to 6 (g), 8 to 6 (g) and 14 to 0 (a). The 21 positions cover both sides.
  for (long long p = -6; p < 15; ++p) {
    reflected += static_cast<char>('a' + BorderIndex(BorderMode::kReflect, p, 8));
    replicated += static_cast<char>('a' + BorderIndex(BorderMode::kReplicate, p, 8));
  }
  EXPECT_EQ(reflected, "gfedcbabcdefghgfedcba");
  EXPECT_EQ(replicated, "aaaaaaabcdefghhhhhhhh");
  // Wider than the image: reflected again at the far edge.
  std::string again;
  // With 3 samples the period is 4, so -7 lands on 1 (b) and -6 on 2 (c). A single fold at the
  // near edge would leave -7 at 7, outside the image.
  for (long long p = -7; p < 10; ++p) again += static_cast<char>('a' + BorderIndex(BorderMode::kReflect, p, 3));
  EXPECT_EQ(again, "bcbabcbabcbabcbab");
  // For one sample the period 2 * (1 - 1) is 0, so a plain modulo cannot serve; the only index
  // there is has to come back.
  EXPECT_EQ(BorderIndex(BorderMode::kReflect, -5, 1), 0);
  // Zero borders have no sample to point to, so -1 marks a position outside, while a position
  // inside comes back unchanged.
  EXPECT_EQ(BorderIndex(BorderMode::kZero, -1, 4), -1);
  EXPECT_EQ(BorderIndex(BorderMode::kZero, 3, 4), 3);
}

// Translates by name, so the two enums need not list their values in the same order. Anything
// other than reflect or replicate becomes zero borders.
BorderMode ModeOf(ReferenceMode::Border border) {
  return border == ReferenceMode::kReflect     ? BorderMode::kReflect
         : border == ReferenceMode::kReplicate ? BorderMode::kReplicate
                                               : BorderMode::kZero;
}

// The reference results are computed once for each picture, border, sigma and search setting,
// outside the loops over kernels and threads, because neither of those may change a single pixel.
TEST(BorderTest, EveryModeMatchesTheReferenceOnEveryTarget) {
  std::vector<test::NamedImage> pictures;
  pictures.push_back({"scene", test::Scene(45, 61, 9)});
  pictures.push_back({"disk", test::Disk(33, 10.5, 220, 30)});
  pictures.push_back({"noise 5x4", test::Noise(5, 4, 2)});   // kernels wider than the image
  // A side of one pixel reaches the reflection case that has no neighbour to turn to.
  pictures.push_back({"noise 1x9", test::Noise(1, 9, 4)});
  pictures.push_back({"noise 3x3", test::Noise(3, 3, 6)});
  const ReferenceMode::Border borders[] = {ReferenceMode::kZero, ReferenceMode::kReflect,
                                           ReferenceMode::kReplicate};
  for (const test::NamedImage& picture : pictures) {
    for (const ReferenceMode::Border border : borders) {
      for (const float sigma : {1.0f, 2.5f}) {
        for (const bool searched : {false, true}) {
          ReferenceMode mode;
          mode.border = border;
          const test::ReferenceStages stages =
              test::ReferenceCannyStages(picture.image, sigma, searched, mode);
          // The 8-bit reference writes its map over its input, so it works on a copy and the
          // picture stays whole for the later runs.
          GrayImage expected(picture.image);
          test::ReferenceCanny(expected, 0.2f, 0.1f, sigma, searched, test::TraceOrder::kQueue, mode);
          GrayImage16 deep(picture.image.height, picture.image.width);
          for (int y = 0; y < deep.height; ++y) {
            for (int x = 0; x < deep.width; ++x) deep.data[y][x] = picture.image.data[y][x] * 257 + x;
          }
          const GrayImage expected16 =
              test::ReferenceCanny(deep, 0.2f, 0.1f, sigma, searched, test::TraceOrder::kQueue, mode);
          for (const RowKernels* kernels : RunnableRowKernels()) {
            for (const int threads : {1, 3}) {
              SCOPED_TRACE(picture.name + " border " + std::to_string(border) + " sigma " +
                           std::to_string(sigma) + (searched ? " searched " : " ") +
                           TargetName(*kernels) + " threads " + std::to_string(threads));
              // The thresholds are not set here: the defaults have to equal the 0.2 and 0.1 given
              // to the reference, or the maps would differ.
              CannyOptions options;
              options.sigma = sigma;
              options.searched = searched;
              options.border = ModeOf(border);
              options.threads = threads;
              CannyPlanes planes;
              options.planes = &planes;
              GrayImage fast(picture.image);
              ASSERT_TRUE(DetectEdgesWith(fast, options, *kernels).ok());
              std::vector<float> normalised(stages.magnitude.size());
              for (std::size_t i = 0; i < normalised.size(); ++i) {
                // A picture without any gradient would give 0 / 0, a NaN that compares unequal
                // even to itself. The comparison below is exact, so this has to be the same single
                // float division as the detector's; multiplying by a reciprocal could round
                // differently.
                normalised[i] = stages.maxMagnitude == 0 ? 0 : stages.magnitude[i] / stages.maxMagnitude;
              }
              EXPECT_EQ(planes.magnitude, normalised);
              int differences = 0;
              for (int y = 0; y < fast.height; ++y) {
                for (int x = 0; x < fast.width; ++x) differences += fast.data[y][x] != expected.data[y][x];
              }
              EXPECT_EQ(differences, 0);
              // The 16-bit run reuses the other settings but is checked by its map alone.
              options.planes = nullptr;
              GrayImage map16;
              ASSERT_TRUE(DetectEdgesWith(deep, map16, options, *kernels).ok());
              differences = 0;
              for (int y = 0; y < map16.height; ++y) {
                for (int x = 0; x < map16.width; ++x) differences += map16.data[y][x] != expected16.data[y][x];
              }
              EXPECT_EQ(differences, 0) << "16 bits";
            }
          }
        }
      }
    }
  }
}

// A flat image has edges at its corners with zero borders (the step to 0
// outside), and none with the other modes, which see no step.
TEST(BorderTest, AFlatImageHasEdgesOnlyWithZeroBorders) {
  for (const BorderMode border : {BorderMode::kZero, BorderMode::kReflect, BorderMode::kReplicate}) {
    // Made anew for each mode, since detection replaces the image with its map.
    GrayImage flat(30, 40, 128);
    CannyOptions options;
    options.sigma = 2.0f;
    options.border = border;
    CannyLevels levels;
    options.levels = &levels;
    ASSERT_TRUE(DetectEdges(flat, options).ok());
    int edges = 0;
    for (int y = 0; y < flat.height; ++y) {
      for (int x = 0; x < flat.width; ++x) edges += flat.data[y][x] != 0;
    }
    // Comparing two booleans checks both directions: zero borders must give at least one edge
    // pixel, the other modes exactly none.
    EXPECT_EQ(edges > 0, border == BorderMode::kZero);
    // The kernel's terms cancel but for rounding (they are summed in
    // kernel order, not in pairs).
    EXPECT_EQ(levels.largestMagnitude > 1e-3f, border == BorderMode::kZero);
  }
}

TEST(BorderTest, AKernelFarWiderThanTheImageIsRefusedOutsideZeroBorders) {
  GrayImage image = test::Noise(8, 8, 1);
  CannyOptions options;
  // One sigma alone spans 50 times the image's 8 pixels.
  options.sigma = 400.0f;
  options.border = BorderMode::kReflect;
  const Status status = DetectEdges(image, options);
  EXPECT_EQ(status.code, Status::Code::kInvalidArgument);
  // Only the border changes between the two calls, so the refusal is shown to come from the mode
  // and not from the sigma alone.
  options.border = BorderMode::kZero;
  EXPECT_TRUE(DetectEdges(image, options).ok());
}

}  // namespace
}  // namespace grayedge
