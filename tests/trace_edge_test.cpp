/*
 * Checks the tracing step of the edge detector, which spreads from a start pixel to touching
 * pixels whose suppressed value is above the low threshold and sets them to 0 in the edge plane.
 * Every test but the last lays out both planes by hand in Planes, traces, and then looks at which
 * pixels are 0. The last runs the whole detector and compares it with a reference that traces in
 * two orders. Pixels a test sets to 0 beforehand count as marked too.
 */
#include <gtest/gtest.h>
#include <pthread.h>

#include <climits>
#include <cmath>
#include <vector>

#include "grayedge/gray_image.h"
#include "tests/support/canny_reference.h"
#include "tests/support/shapes.h"

namespace grayedge {
namespace {

// Planes set up by hand: edgeMap 255 everywhere, suppressed 0 everywhere.
struct Planes {
  // The row pointers point into the two vectors, so neither vector may be resized afterwards, and
  // a copy of the struct would still point at the original's planes. With width 5, row 2 starts at
  // element 10.
  Planes(int height, int width)
      : image(height, width),
        edge(static_cast<size_t>(height) * width, 255.0f),
        suppressed(static_cast<size_t>(height) * width, 0.0f) {
    for (int y = 0; y < height; ++y) {
      edgeRows.push_back(&edge[static_cast<size_t>(y) * width]);
      suppressedRows.push_back(&suppressed[static_cast<size_t>(y) * width]);
    }
  }
  void Trace(int row, int col, float low) {
    image.TraceEdge(row, col, low, edgeRows.data(), suppressedRows.data());
  }
  bool Marked(int row, int col) const { return edgeRows[row][col] == 0.0f; }
  int MarkedCount() const {
    int count = 0;
    // Exact comparison works because the edge plane holds 255 or 0; pixels marked by hand are
    // counted as well.
    for (float v : edge) count += v == 0.0f;
    return count;
  }
  GrayImage image;  // gives height and width only
  std::vector<float> edge, suppressed;
  std::vector<float*> edgeRows, suppressedRows;
};

TEST(TraceEdgeTest, MarksTheChainAboveAStrongPixelButDoesNotExpandTheFrame) {
  Planes p(3, 5);
  p.edgeRows[1][1] = 0.0f;
  for (int x = 0; x < 5; ++x) p.suppressedRows[0][x] = 0.9f;
  // From (1, 1) the touching pixels of row 0 are columns 0 to 2. With the start marked by hand,
  // that makes four.
  p.Trace(1, 1, 0.5f);
  EXPECT_TRUE(p.Marked(0, 0));
  EXPECT_TRUE(p.Marked(0, 1));
  EXPECT_TRUE(p.Marked(0, 2));
  EXPECT_FALSE(p.Marked(0, 3));  // touches (0, 2), but frame pixels are not expanded
  EXPECT_EQ(p.MarkedCount(), 4);
  // Starting on the frame must do nothing either, although (0, 3) is above the threshold and
  // touches (0, 2).
  for (int x = 0; x < 3; ++x) p.Trace(0, x, 0.5f);
  EXPECT_EQ(p.MarkedCount(), 4);
}

TEST(TraceEdgeTest, FramePixelsAndSmallImagesChangeNothing) {
  // With a side below 3 each pixel lies on the frame, so there is no interior to trace from.
  for (auto [h, w] : {std::pair{2, 8}, {8, 2}, {1, 1}}) {
    Planes p(h, w);
    // Every value is above the threshold of 0, so only the position of the start can keep pixels
    // unmarked.
    for (float& v : p.suppressed) v = 1.0f;
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) p.Trace(y, x, 0.0f);
    }
    EXPECT_EQ(p.MarkedCount(), 0) << h << "x" << w;
  }
  Planes p(6, 6);
  for (float& v : p.suppressed) v = 1.0f;
  // Extreme coordinates too: no row + 1 or col - 1 may overflow.
  for (auto [y, x] : {std::pair{0, 3}, {5, 3}, {3, 0}, {3, 5}, {-1, 2}, {2, 6}, {99, 99},
                      {INT_MAX, 2}, {2, INT_MAX}, {INT_MIN, 2}, {2, INT_MIN}, {INT_MAX, INT_MAX},
                      {INT_MIN, INT_MIN}, {INT_MAX, INT_MIN}}) {
    p.Trace(y, x, 0.0f);
  }
  EXPECT_EQ(p.MarkedCount(), 0);
}

TEST(TraceEdgeTest, ThresholdIsStrict) {
  Planes p(5, 5);
  const float low = 0.3f;
  p.suppressedRows[1][2] = low;                        // equal: not marked
  p.suppressedRows[3][2] = std::nextafter(low, 1.0f);  // next float above: marked
  p.suppressedRows[2][1] = std::nanf("");              // NaN: never
  // All three candidates touch (2, 2), so their values alone decide. A comparison with NaN is
  // false, which keeps (2, 1) out.
  p.Trace(2, 2, low);
  EXPECT_FALSE(p.Marked(1, 2));
  EXPECT_TRUE(p.Marked(3, 2));
  EXPECT_FALSE(p.Marked(2, 1));
}

TEST(TraceEdgeTest, CornerContactJoinsAndMarkedPixelsAreNotRetraced) {
  Planes p(7, 7);
  // A diagonal chain from (1, 1) to (5, 5): every link is a corner contact.
  for (int k = 2; k <= 5; ++k) p.suppressedRows[k][k] = 0.8f;
  p.edgeRows[3][4] = 0.0f;        // already an edge: passed over
  p.suppressedRows[3][5] = 0.8f;  // touches (4, 4) at a corner
  p.suppressedRows[2][5] = 0.8f;  // touches only (3, 5) and (3, 4)
  p.Trace(1, 1, 0.5f);
  for (int k = 2; k <= 5; ++k) EXPECT_TRUE(p.Marked(k, k)) << k;
  EXPECT_TRUE(p.Marked(3, 5));
  EXPECT_TRUE(p.Marked(2, 5));
  // Four on the diagonal, (3, 5), (2, 5) and the preset (3, 4) make seven. The start (1, 1) is not
  // among them: tracing from it does not mark it.
  EXPECT_EQ(p.MarkedCount(), 7);
}

TEST(TraceEdgeTest, AlreadyMarkedNeighboursAreNotExpanded) {
  Planes p(5, 7);
  p.edgeRows[2][2] = 0.0f;  // not a candidate: already an edge
  p.suppressedRows[2][2] = 0.9f;
  p.suppressedRows[2][3] = 0.9f;  // reachable only through (2, 2)
  // (2, 3) is two columns from the start, so it could be marked only if (2, 2) were expanded.
  p.Trace(2, 1, 0.5f);
  EXPECT_FALSE(p.Marked(2, 3));
}

// A serpentine chain one pixel wide through most of a large image.
void* TraceLongChain(void* result) {
  // The planes live in vectors on the heap, so the thread's small stack serves only the calls.
  const int size = 1500;
  Planes p(size, size);
  long chain = 0;
  for (int y = 1; y < size - 1; y += 2) {
    for (int x = 1; x < size - 1; ++x) {
      p.suppressedRows[y][x] = 1.0f;
      ++chain;
    }
    // Links alternate sides: row 1 joins row 3 at the right end, row 3 joins row 5 at the left.
    // The rows touch nowhere else, so the trace must follow the full length, 749 x 1498 + 749 =
    // 1,122,751 pixels.
    const int link = (y / 2) % 2 == 0 ? size - 2 : 1;
    if (y + 1 < size - 1) {
      p.suppressedRows[y + 1][link] = 1.0f;
      ++chain;
    }
  }
  // The chain count includes the start, which therefore has to be marked by hand for the totals to
  // agree.
  p.edgeRows[1][1] = 0.0f;
  p.Trace(1, 1, 0.5f);
  *static_cast<long*>(result) = p.MarkedCount() == chain ? 1 : 0;
  return nullptr;
}

TEST(TraceEdgeTest, LongChainIsTracedWholeOnASmallStack) {
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  // 256 KiB is less than one byte for each pixel of the chain, so a trace that recursed once a
  // pixel would overflow it.
  pthread_attr_setstacksize(&attributes, 256 * 1024);
  pthread_t thread;
  long whole = 0;
  ASSERT_EQ(pthread_create(&thread, &attributes, TraceLongChain, &whole), 0);
  // The thread writes its verdict into a local of this function, so it must have ended before the
  // value is read.
  pthread_join(thread, nullptr);
  pthread_attr_destroy(&attributes);
  EXPECT_EQ(whole, 1);
}

TEST(TraceEdgeTest, QueueAndStackGiveTheSamePlane) {
  for (const test::NamedImage& item : test::ShapeGallery()) {
    // Each run overwrites its image with the edge map, so each gets its own copy.
    GrayImage queue(item.image), stack(item.image), library(item.image);
    test::ReferenceCanny(queue, 0.15f, 0.02f, 1.0f, false, test::TraceOrder::kQueue);
    test::ReferenceCanny(stack, 0.15f, 0.02f, 1.0f, false, test::TraceOrder::kStack);
    library.CannyEdges(0.15f, 0.02f, 1.0f);
    for (int y = 0; y < queue.height; ++y) {
      for (int x = 0; x < queue.width; ++x) {
        ASSERT_EQ(queue.data[y][x], stack.data[y][x]) << item.name;
        ASSERT_EQ(queue.data[y][x], library.data[y][x]) << item.name;
      }
    }
  }
}

}  // namespace
}  // namespace grayedge
