#pragma once

#include <cstddef>

// The Canny detector of GrayImage::CannyEdges and CannyEdgesSearched.
//
// Pipeline, with the value each stage produces:
//  1. responses: gx and gy, the full n x n correlations of the samples with
//     the derivative-of-Gaussian kernels (edges/kernel.h), summed in kernel
//     order, each step formed in double and stored as float; samples outside
//     the image count as 0;
//  2. direction class from slope = gy / gx: Vertical when gx is 0, else
//     Diagonal45 in (tan(pi/8), tan(3pi/8)], Horizontal in (-tan(pi/8),
//     tan(pi/8)], Diagonal135 in (-tan(3pi/8), -tan(pi/8)], Vertical beyond;
//  3. magnitude = sqrt(gx^2 + gy^2) in double, stored as float, then divided
//     by the normaliser (all 0 when that is 0): the largest magnitude or the
//     caller's maxMagnitude for relative thresholds, nothing (1) for
//     absolute and quantile ones; the two thresholds are fixed here, before
//     suppression (edges/threshold_levels.h: quantile ones are the
//     magnitudes of their ranks, counted exactly on the bits of the floats);
//  4. non-maximum suppression of interior pixels: a magnitude survives when
//     it is greater than neighbour A and not less than neighbour B along its
//     class (Vertical: above, below; Diagonal45: upper right, lower left;
//     Horizontal: left, right; Diagonal135: upper left, lower right). The
//     searched variant drops every Vertical-classed pixel. The frame is
//     never computed and passes no threshold, whatever the thresholds are;
//  5. strong pixels (suppressed > high) and hysteresis from each of them in
//     row-major order: the tracer of GrayImage::TraceEdge (edges/hysteresis.h)
//     on one byte per pixel saying edge, candidate (suppressed > low) or
//     neither, which marks exactly the pixels the float planes would;
//  6. write-back: 255 on edge pixels, 0 elsewhere.
//
// Kernel sizes: CannyEdges halfWidth = Round(sqrt(-2 ln(0.005) sigma^2))
// (sigma 1: 7 x 7, sigma 2: 15 x 15); CannyEdgesSearched takes the first g
// with exp(-g^2 / (2 sigma^2)) < 0.01 and halfWidth g - 1 (sigma 1: 7 x 7,
// sigma 2: 13 x 13), at most 97 x 97. Sigma 0 or NaN gives zero weights.
// The kernel is clipped to the image, which changes no response, so a huge
// sigma costs no more than a kernel as large as the image.
//
// Two paths give the same bits. The certified one (edges/band_passes.h,
// the default wherever neither the planes output nor quantile thresholds
// are asked for) decides every pixel from separable float responses whose
// distance from the reference's is proven (edges/decision_bounds.cpp), and
// takes the reference's steps (edges/reference_pixels.h) only for the few
// pixels whose decisions lie closer than that: two passes over bands of
// rows, the exact largest magnitude first, then responses, suppression,
// thresholds and tracing while each band is in cache. The other
// (edges/plane_passes.h) takes the reference's steps at every pixel into
// whole planes of magnitudes and classes.
//
// Threads: every stage runs by bands of rows, each pixel computed as it
// would be alone, and the largest magnitude is a maximum, so no result
// depends on how rows are split; bands are sized from the frame and the
// thread count, several per thread. Each band traces from its strong
// pixels within its rows; then the chains that cross band edges are
// followed from every band's edge pixels in its first and last rows, all
// bands at once on the shared codes (a pixel only ever goes from candidate
// to edge), before the write-back. The marked set is the closure of the
// strong pixels either way, whatever the order in which chains are
// followed.
//
// Working memory: the hysteresis code (1 byte) per pixel, and on planes a
// magnitude (4 bytes) too, rows padded to a whole vector strip, kept for
// the next call (see CannyOptions::workspace); and per thread a band of
// zero-padded samples (or, for kernels so wide that bands would hold more,
// one padded copy of the image for all) with a few rows of values.

#include "grayedge/gray_image.h"
#include "grayedge/canny_options.h"
#include "edges/row_kernels.h"

namespace grayedge {

// Frames whose magnitude plane holds more bytes than this (24 MiB unless
// set) write their planes and edge map past the caches, with streamed
// stores; tests set 0 to stream every frame. Not for use during a detection.
void SetStreamedPlaneBytes(std::size_t bytes);

// Which steps a detection takes: the certified path (approximate responses,
// the reference's steps only where a decision is close; the default) where
// it serves the options and is the faster (`kCertified`), the certified
// path wherever it serves them (`kBands`: quantile thresholds on a frame
// the caller keeps too), or the reference's steps at every pixel on whole
// planes. The map is the same either way; tests and the fuzzer compare
// them. Not for use during a detection.
enum class DetectorPath { kCertified, kBands, kPlanes };
void SetDetectorPath(DetectorPath path);

// Whether the latest detection's reference responses (every pixel's on
// planes, the open pixels' on the certified path) took single-precision
// fused multiply-adds (true) or the double steps, for tests of the choice:
// where the fused steps are not proved exact they almost never differ, so
// no picture tells the two apart.
bool LatestDetectionTookFloatSteps();

// DetectEdges with the given row loops instead of the best ones; tests run
// every target the processor offers through it.
Status DetectEdgesWith(GrayImage& image, const CannyOptions& options, const RowKernels& kernels);
Status DetectEdgesWith(GrayImage&& image, GrayImage& edges, const CannyOptions& options,
                       const RowKernels& kernels);
Status DetectEdgesWith(const GrayImage& image, GrayImage& edges, const CannyOptions& options,
                       const RowKernels& kernels);
Status DetectEdgesWith(const GrayImage16& image, GrayImage& edges, const CannyOptions& options,
                       const RowKernels& kernels);
Status DetectEdgesWith(GrayImage16&& image, GrayImage& edges, const CannyOptions& options,
                       const RowKernels& kernels);

}  // namespace grayedge
