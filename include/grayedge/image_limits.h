#pragma once

// Every limit on what the readers load, in one place: the loader's (all
// formats) and the members' Netpbm readers'. Each stands where a header's
// claim could otherwise cost memory or time that the file's bytes do not
// pay for. A file beyond one is rejected with a reason that names it.

#include <cstddef>

namespace grayedge {

// Pixels of one image (the detector needs about 1 byte a pixel more, 5 with
// its planes or quantile thresholds).
constexpr long long kMaxPixels = 1LL << 30;
// Pixels of a frame run band by band from a file (grayedge's gray and edges
// on a frame over their memory budget): never held whole, so only the
// rows of a band and the seams between bands count against memory. Each
// side stays below 2^31 as well.
constexpr long long kMaxBandedPixels = 1LL << 36;
// Rows (or columns) of an image without pixels: each costs a table entry and
// a block but holds no data, so their number cannot be checked against the
// file; it is capped instead.
constexpr int kMaxEmptyRows = 1 << 16;

// PAM header lines other than comments (a longer one is no header).
constexpr std::size_t kMaxPamLineLength = 4096;

// PNG and TIFF: the decoders allocate whole rows (TIFF: whole rows of a
// tile) of up to this many pixels.
constexpr int kMaxRowWidth = 1 << 24;
// PNG: ancillary chunks (text, profiles), which the decoder holds in memory.
constexpr std::size_t kMaxPngChunkBytes = std::size_t(64) << 20;

// JPEG: scans of one image.
constexpr int kMaxJpegScans = 1000;
// JPEG: the scans' passes over the image's blocks, on average (libjpeg's own
// progression takes at most 6): the work of a decode grows with them, not
// with the file's bytes.
constexpr unsigned long long kMaxJpegScansPerBlock = 32;
// JPEG: decoder working memory (a progressive file holds its whole image
// there).
constexpr long long kMaxJpegMemory = 1LL << 30;

// TIFF: a strip of more decoded bytes is decoded row by row (so a header's
// claim costs memory only as rows decode); a tile or a row of more is
// refused.
constexpr long long kMaxTiffStripBuffer = 1LL << 24;
// TIFF: any single allocation inside libtiff (its directory's tables, a
// compressed strip).
constexpr long long kMaxTiffAllocation = 1LL << 30;
// TIFF: a file from a pipe is held in memory (it is read by seeking).
constexpr unsigned long long kMaxTiffStreamBytes = 1ULL << 32;

}  // namespace grayedge
