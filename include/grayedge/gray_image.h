#pragma once

#include <cstdio>

namespace grayedge {

// An 8-bit graymap: `height` rows of `width` samples, row 0 first,
// reached through `data`. Each row is a block of its own, but for a new map
// of DetectEdges(image, edges, options) (a frame kept, 8 or 16 bits), whose
// rows share one block with their table: rows are freed with the raster
// (destroyed or assigned), never one by one.
//
// The empty raster has height = width = -1 and no data. A raster that owns
// storage has height >= 0, width >= 0 and `height` rows of `width` bytes.
// Copies are deep; moves hand the storage over and leave the source empty.
class GrayImage {
 public:
  int maxVal = 255;  // maximum from a file header; Write always writes 255
  int height = -1;
  int width = -1;
  unsigned char** data = nullptr;

  GrayImage() = default;
  // All samples 0. Negative sizes, or memory running out, give the empty raster.
  GrayImage(int height, int width);
  GrayImage(int height, int width, unsigned char value);
  // Copies size and samples; maxVal is not carried over.
  GrayImage(const GrayImage& other);
  GrayImage(GrayImage&& other) noexcept;
  // Starts from the empty raster and reads the file (see Read).
  explicit GrayImage(const char* fileName);
  GrayImage& operator=(const GrayImage& other);
  GrayImage& operator=(GrayImage&& other) noexcept;
  ~GrayImage();

  // Reads a plain (P2) or raw PGM. An unopenable file prints
  // "File does not exist!" and ends the process with status 1. A rejected
  // file prints one line and leaves the raster exactly as it was. Rows of the
  // file's size are overwritten in place; rows of another size are replaced.
  bool Read(const char* fileName);
  // The same from an open stream (left open), which may be a pipe.
  bool ReadFrom(std::FILE* stream);

  // Writes a raw PGM with maximum value 255. False when the file cannot be
  // created, written or closed; prints nothing. The file is written beside
  // its place and renamed over it when complete, so a failed write (a full
  // disk, a fatal signal) leaves the old file as it was (common/output_file.h).
  bool Write(const char* fileName) const;
  bool WriteTo(std::FILE* stream) const;

  // Pixel editing. Coordinates are (x, y) = (column, row). Markers are
  // drawn whole or not at all: only when their 5 x 5 box, centred on (x, y),
  // lies inside the raster (2 <= x <= width - 3, 2 <= y <= height - 3).
  // CopyPixels copies the block both rasters hold; SetPixel ignores
  // coordinates outside the raster.
  void CopyPixels(const GrayImage& src);
  void Clear();
  void Fill(unsigned char value);
  void SetPixel(int x, int y, unsigned char value);
  void DrawSquare(int x, int y);                     // the box's 16 outline pixels, always 255
  void DrawPlus(int x, int y, unsigned char value);  // row y and column x of the box

  // Turns the image in place into a white-on-black Canny edge map: 255 on
  // edge pixels, 0 elsewhere. `high` and `low` act on gradient magnitudes
  // normalised to 0..1; `sigma` is the Gaussian's deviation in pixels.
  // CannyEdgesSearched sizes its kernel by search and never keeps pixels
  // whose gradient is vertical-classed (see edges/canny.h). The empty
  // raster, and one of height or width 0, is left unchanged. False, with
  // the image unchanged, only when working memory cannot be had.
  // Any sigma is taken, but a large one costs: CannyEdges' kernel reaches
  // about 3.26 sigma pixels each way (417 x 417 at sigma 64), clipped to the
  // image, and the work per pixel grows with the kernel's area, so sigma in
  // the hundreds on a large image can take minutes. (CannyEdgesSearched's kernel
  // stops at 97 x 97.) The grayedge program refuses |sigma| > 64.
  bool CannyEdges(float high, float low, float sigma);
  bool CannyEdgesSearched(float high, float low, float sigma);

  // Hysteresis from the interior pixel (row, col): marks with 0 in `edgeMap`
  // every pixel joined to it through interior pixels by a chain of
  // neighbours whose `suppressed` value exceeds `low`. Both planes hold
  // `height` rows of `width` values. Uses a work list on the heap, so chains
  // of any length are traced whatever the stack size.
  void TraceEdge(int row, int col, float low, float** edgeMap, float* const* suppressed) const;
};

}  // namespace grayedge
