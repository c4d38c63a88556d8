// Reflected and replicated borders on the certified band passes: the map
// and the levels of the whole-plane pass (which the border tests hold to the
// scalar reference), to the bit, where the borders decide: shapes on the
// frame's corners and edges, frames narrower or shorter than the kernel
// (1 x 1, 1 x N, N x 1), frames tall enough for bands loaded as they are
// read, 8 and 16 bits, sigma at both ends of each kernel size, every thread
// count, and frames given up to the detector.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "edges/band_passes.h"
#include "edges/canny.h"
#include "edges/decision_bounds.h"
#include "edges/kernel.h"
#include "grayedge/canny_options.h"
#include "grayedge/gray_image.h"
#include "grayedge/gray_image16.h"
#include "tests/support/canny_reference.h"
#include "tests/support/detector_paths.h"
#include "tests/support/kernel_sigmas.h"
#include "tests/support/shapes.h"

namespace grayedge {
namespace {

using test::Differing;
using test::DetectOn;
using test::Outcome;
using test::SameLevels;

// Disks centred on a corner and on an edge's middle, cut by the frame: the
// border modes' samples beyond the edge continue them.
GrayImage CornerDisks(int height, int width) {
  GrayImage image(height, width, 40);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const double a = std::hypot(y - 0.5, width - 1.5 - x), b = std::hypot(height - 1 - y, x - width / 2.0);
      if (a < 9.5 || b < 6.5) image.data[y][x] = 210;
    }
  }
  return image;
}

// Steps on the first and last columns and rows and one in from them.
GrayImage EdgeSteps(int height, int width) {
  GrayImage image = test::Noise(height, width, 11);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      if (x <= 1 || y == height - 2) image.data[y][x] = 250;
      if (y == 0 || x == width - 1) image.data[y][x] = 5;
    }
  }
  return image;
}

std::vector<test::NamedImage> Frames() {
  return {{"corner disks", CornerDisks(23, 30)},
          {"edge steps", EdgeSteps(19, 26)},
          {"scene, loaded in bands", test::Scene(150, 37, 5)},
          {"noise 5x12", test::Noise(5, 12, 3)},
          {"noise 3x3", test::Noise(3, 3, 4)},
          {"noise 2x9", test::Noise(2, 9, 5)},
          {"noise 1x1", test::Noise(1, 1, 6)},
          {"noise 1x13", test::Noise(1, 13, 7)},
          {"noise 13x1", test::Noise(13, 1, 8)}};
}

GrayImage16 Deep(const GrayImage& image) {
  GrayImage16 deep(image.height, image.width);
  for (int y = 0; y < deep.height; ++y) {
    for (int x = 0; x < deep.width; ++x) deep.data[y][x] = image.data[y][x] * 257 + (x * 7 + y) % 200;
  }
  return deep;
}

// Counts the detections whose map or levels differ between the paths (each
// reported when `report`), and checks that the bands took them.
int CountDifferences(const std::vector<float>& sigmas, bool report) {
  int failures = 0;
  for (const test::NamedImage& frame : Frames()) {
    const GrayImage16 deep = Deep(frame.image);
    for (BorderMode border : {BorderMode::kReflect, BorderMode::kReplicate}) {
      for (bool searched : {false, true}) {
        for (float sigma : sigmas) {
          for (bool sixteen : {false, true}) {
            CannyOptions options;
            options.sigma = sigma;
            options.searched = searched;
            options.border = border;
            const GrayImage16* d = sixteen ? &deep : nullptr;
            const Outcome planes = DetectOn(DetectorPath::kPlanes, frame.image, options, d);
            for (int threads : {1, 2, 3, 0}) {
              options.threads = threads;
              const Outcome bands = DetectOn(DetectorPath::kCertified, frame.image, options, d);
              const bool same = Differing(bands.map, planes.map) == 0 && SameLevels(bands.levels, planes.levels);
              failures += !same;
              if (report) {
                const std::string what = frame.name + (border == BorderMode::kReflect ? ", reflect" : ", replicate") +
                                         (searched ? ", searched" : "") + ", sigma " + std::to_string(sigma) +
                                         (sixteen ? ", 16 bits" : ", 8 bits") + ", threads " +
                                         std::to_string(threads);
                EXPECT_TRUE(same) << what << ": " << Differing(bands.map, planes.map) << " pixels, largest "
                                  << bands.levels.largestMagnitude << " against " << planes.levels.largestMagnitude;
                // The certified kernels of these sigmas are all usable at 8
                // bits (16-bit ones may not be, and then go to the planes).
                if (!sixteen) {
                  EXPECT_TRUE(bands.onBands) << what;
                }
              }
            }
          }
        }
      }
    }
  }
  return failures;
}

std::vector<float> Sigmas() {
  std::vector<float> sigmas = {1.0f, 2.0f, 2.5f};
  for (float s : test::KernelSizeEnds(KernelSizing::kThreshold, 0.3f, 2.4f)) sigmas.push_back(s);
  return sigmas;
}

TEST(BandBordersTest, BandsGiveThePlanesMapAndLevelsOnEveryShape) { CountDifferences(Sigmas(), true); }

// The reference's map too, at sigma 1: the padding the two paths share
// must hold what the border modes read.
TEST(BandBordersTest, BandsGiveTheReferencesMap) {
  for (const test::NamedImage& frame : Frames()) {
    for (BorderMode border : {BorderMode::kReflect, BorderMode::kReplicate}) {
      test::ReferenceMode mode;
      mode.border = border == BorderMode::kReflect ? test::ReferenceMode::kReflect
                                                   : test::ReferenceMode::kReplicate;
      GrayImage expected(frame.image);
      test::ReferenceCanny(expected, 0.2f, 0.1f, 1.0f, false, test::TraceOrder::kQueue, mode);
      CannyOptions options;
      options.border = border;
      const Outcome bands = DetectOn(DetectorPath::kCertified, frame.image, options);
      EXPECT_EQ(Differing(bands.map, expected), 0) << frame.name;
    }
  }
}

// A bound far below the proven one decides pixels on the approximation
// that the reference decides the other way: the frames sit on decisions.
TEST(BandBordersTest, ABoundTooSmallFailsTheFrames) {
  SetDecisionBoundScale(0x1p-12);
  const int failures = CountDifferences({1.0f, 2.0f}, false);
  SetDecisionBoundScale(1.0);
  EXPECT_GT(failures, 0);
}

// A frame given up keeps the codes in its own rows: the bordered bands read
// rows beyond their own (reflected into the frame), which must not yet hold
// codes.
TEST(BandBordersTest, AFrameGivenUpGivesTheMapOfTheFrameKept) {
  const GrayImage scene = test::Scene(300, 61, 9);
  for (BorderMode border : {BorderMode::kReflect, BorderMode::kReplicate}) {
    for (float sigma : {1.0f, 4.0f}) {
      for (int threads : {1, 3, 0}) {
        CannyOptions options;
        options.border = border;
        options.sigma = sigma;
        options.threads = threads;
        test::ExpectGivenUpMapsAsKept(scene, options, "sigma " + std::to_string(sigma) +
                                                          ", threads " + std::to_string(threads));
      }
    }
  }
}

// A thread keeps its band (and the rows the largest magnitude's search
// takes whole: every row of a narrow frame, whose largest lies where the
// zeros beyond the edge meet it) from one detection to the next: each of
// zero, reflected, zero borders in turn on frames of one shape must see its
// own border, as the planes do.
TEST(BandBordersTest, BordersInTurnReadTheirOwn) {
  for (const GrayImage& scene : {test::Scene(200, 45, 3), GrayImage(90, 7, 200)}) {
    CannyOptions options;
    options.threads = 1;
    for (BorderMode border : {BorderMode::kReflect, BorderMode::kReplicate}) {
      for (BorderMode turn : {BorderMode::kZero, border, BorderMode::kZero}) {
        options.border = turn;
        const Outcome planes = DetectOn(DetectorPath::kPlanes, scene, options);
        const Outcome bands = DetectOn(DetectorPath::kCertified, scene, options);
        EXPECT_EQ(Differing(bands.map, planes.map), 0) << scene.width << " columns";
        EXPECT_TRUE(SameLevels(bands.levels, planes.levels))
            << scene.width << " columns: " << bands.levels.largestMagnitude << " against "
            << planes.levels.largestMagnitude;
      }
    }
  }
}

}  // namespace
}  // namespace grayedge
