#pragma once

// One detection on a chosen path (the certified bands or whole planes), its
// map and levels, for tests that hold the two paths to the same bits.
#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "edges/band_passes.h"
#include "edges/canny.h"
#include "grayedge/canny_options.h"
#include "grayedge/gray_image.h"
#include "grayedge/gray_image16.h"

namespace grayedge {
namespace test {

// The pixels where two maps differ (-1 when their sizes do).
inline int Differing(const GrayImage& a, const GrayImage& b) {
  if (a.height != b.height || a.width != b.width) return -1;
  int count = 0;
  for (int y = 0; y < a.height; ++y) {
    for (int x = 0; x < a.width; ++x) count += a.data[y][x] != b.data[y][x];
  }
  return count;
}

inline bool SameLevels(const CannyLevels& a, const CannyLevels& b) {
  return a.largestMagnitude == b.largestMagnitude && a.normaliser == b.normaliser &&
         a.high == b.high && a.low == b.low;
}

struct Outcome {
  GrayImage map;
  CannyLevels levels;
  bool onBands = false;  // the certified path took it (DecisionCounts)
};

// The detection of an 8-bit frame (or, when `deep` is set, of that 16-bit
// one) with these options on `path`; the certified path is set again after.
inline Outcome DetectOn(DetectorPath path, const GrayImage& image, CannyOptions options,
                        const GrayImage16* deep = nullptr) {
  SetDetectorPath(path);
  Outcome o;
  options.levels = &o.levels;
  TakeDecisionCounts();
  if (deep) {
    EXPECT_TRUE(DetectEdges(*deep, o.map, options).ok());
  } else {
    o.map = image;
    EXPECT_TRUE(DetectEdges(o.map, options).ok());
  }
  o.onBands = TakeDecisionCounts().pixels > 0;
  SetDetectorPath(DetectorPath::kCertified);
  return o;
}

// A frame given up (its codes in its own rows) gets the map of the frame kept.
inline void ExpectGivenUpMapsAsKept(const GrayImage& scene, const CannyOptions& options,
                                    const std::string& what) {
  ASSERT_TRUE(CodesGoInFrame(options)) << what;
  GrayImage kept(scene);
  ASSERT_TRUE(DetectEdges(kept, options).ok()) << what;
  GrayImage given(scene), map;
  ASSERT_TRUE(DetectEdges(std::move(given), map, options).ok()) << what;
  EXPECT_EQ(Differing(map, kept), 0) << what;
}

}  // namespace test
}  // namespace grayedge
