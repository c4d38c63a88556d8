#pragma once

// The loader: every image file a user is likely to have, recognised by its
// content (never by its name), as 8-bit samples with maxVal 255, or, when
// asked (LoadOptions), deeper files at their own depth.
//
// Reads:
//  - Netpbm: PBM (P1, P4), PGM (P2, P5), PPM (P3, P6), plain and raw, and PAM
//    (P7) of tuple type BLACKANDWHITE, GRAYSCALE, RGB or their _ALPHA forms
//    (a PAM without TUPLTYPE is taken by its depth: 1 gray, 2 gray and alpha,
//    3 RGB, 4 RGB and alpha). Maximum values 1 to 65535; samples above 255
//    take two bytes, most significant first. Headers as netpbm reads them
//    (a magic of two bytes, then fields between white space and '#'
//    comments; text where a number is due is refused); exactly one
//    white-space byte (or CR LF) ends the header. Plain rasters may hold
//    '#' comments, as netpbm allows.
//  - PNG: every colour type and bit depth, palettes, interlacing. Gamma,
//    colour profiles and the other ancillary chunks are ignored.
//  - JPEG: baseline and progressive, gray or colour (YCbCr, RGB). CMYK and
//    YCCK files are rejected. Decoded by libjpeg's default (accurate integer)
//    IDCT with fancy upsampling, so the pixels equal `djpeg`'s.
//  - TIFF: the first image of the file, in strips or tiles, contiguous or
//    separate planes; gray (either polarity) of 1, 2, 4, 8 or 16 bits,
//    palette of 1 to 8 bits, RGB of 8 or 16 bits, JPEG-compressed YCbCr;
//    every compression libtiff decodes (none, LZW, Deflate, PackBits, JPEG,
//    ...). CMYK and other inks, floating-point and signed samples are
//    rejected by name.
//  - WebP: lossy, lossless, with or without alpha; always colour.
// Depth: a sample v of maximum value m becomes floor((v*255 + floor(m/2)) / m)
// (netpbm's rule; for m = 65535 also ImageMagick's); in PBM files 1 (black)
// becomes 0 and 0 becomes 255. A sample above the maximum value rejects the
// file. Alpha (PAM _ALPHA types, PNG alpha and tRNS, TIFF extra alpha
// samples, WebP alpha) is dropped unless LoadOptions::keepAlpha asks for it:
// the colour samples are kept as stored, not blended with any background. Gray files
// (PBM, PGM, gray PAM, gray PNG, gray JPEG) load as gray, the rest as colour.
//
// Rejected, with a reason that names no file, before anything is allocated
// from the header's claims (the limits are in grayedge/image_limits.h):
//  - images over kMaxPixels pixels, and images without pixels of more than
//    kMaxEmptyRows rows;
//  - a raster shorter than its header says (a regular file is measured first;
//    from a pipe, rows are allocated only as their data arrives, and PNG and
//    JPEG rows only as they decode, so a truncated stream never costs the
//    size its header claims);
//  - PNG: a bad CRC, broken compressed data, a file that ends before its
//    end chunk, a chunk over kMaxPngChunkBytes, rows of over kMaxRowWidth
//    pixels;
//  - JPEG: a stream that ends before its end marker, every libjpeg warning
//    but an unknown JFIF version (corrupt data, stray bytes before a marker,
//    an inconsistent progression: the data after the last pixel is read to
//    the end marker and checked too), more than kMaxJpegScans scans, scans that
//    together pass over the image's blocks more than kMaxJpegScansPerBlock
//    times, or decoder working memory (which a progressive file needs for
//    the whole image) over kMaxJpegMemory bytes;
//  - TIFF: a strip or tile whose decoded size is over kMaxTiffStripBuffer
//    bytes is decoded row by row (strips) or rejected (tiles); no single
//    allocation inside libtiff over kMaxTiffAllocation bytes; rows over
//    kMaxRowWidth pixels. From a pipe, the file is held in memory as it
//    arrives (a TIFF is read by seeking), up to 4 GiB;
//  - WebP: a file that ends before its RIFF container does.
// A stream that fails to read gives a kSystem status. Calls never print and
// never end the process.

#include <cstddef>
#include <cstdio>
#include <string>
#include <vector>

#include "grayedge/status.h"
#include "grayedge/gray_conversion.h"
#include "grayedge/gray_image.h"
#include "grayedge/gray_image16.h"
#include "grayedge/image_limits.h"
#include "grayedge/image_text.h"
#include "grayedge/rgb_image.h"
#include "grayedge/rgb_image16.h"

namespace grayedge {


enum class ImageFormat { kPbm, kPgm, kPpm, kPam, kPng, kJpeg, kTiff, kWebp };
// "PBM", "PGM", "PPM", "PAM", "PNG", "JPEG", "TIFF", "WebP".
const char* FormatName(ImageFormat format);

// What a file's header says.
struct ImageInfo {
  ImageFormat format = ImageFormat::kPgm;
  bool plain = false;  // a Netpbm plain (text) encoding: P1, P2, P3
  int width = 0;
  int height = 0;
  int maxVal = 255;    // largest sample value as stored (1 for bitmaps, 65535 for 16-bit PNG)
  int bitDepth = 8;    // bits per stored sample: 1 for PBM, 8 or 16 for the other
                       // Netpbm forms (plain ones as raw would store them),
                       // the PNG bit depth (palette: of the index), 8 for JPEG
  int channels = 1;    // stored channels, alpha included (a palette counts as 3,
                       // PNG tRNS as no channel)
  bool alpha = false;  // an alpha channel or PNG tRNS transparency (kept with keepAlpha)
  // The pixels arrive in passes over the whole image (an interlaced PNG, a
  // progressive JPEG, a TIFF whose colour planes are stored apart in strips
  // too large to decode whole), so that decoding holds all of it until the
  // last pass (an interlaced PNG loaded as gray: its gray rows only).
  bool inPasses = false;
  // How the image is to be shown, as Exif numbers it (loader/orient_image.h):
  // the Orientation of a JPEG's APP1 Exif segment, a PNG's eXIf chunk, a
  // WebP's EXIF chunk or a TIFF's tag; 1 when the file has none. A block
  // that cannot be read leaves 1 and says why in `exifProblem`.
  int orientation = 1;
  std::string exifProblem;
  // The size as shown: height and width swapped by orientations 5 to 8.
  int shownWidth() const { return orientation >= 5 ? height : width; }
  int shownHeight() const { return orientation >= 5 ? width : height; }
  // The file's text (grayedge/image_text.h), in the order stored: PNG text
  // chunks (ReadImageInfo: those before the image data), TIFF Software and
  // ImageDescription, JPEG comments, WebP XMP's creator tool and
  // description. Empty for Netpbm.
  std::vector<ImageText> text;
};

// An image as loaded: `colour` says whether `rgb` or `gray` holds it, or,
// when `deep`, `rgb16` or `gray16`; the others are left empty.
struct LoadedImage {
  ImageInfo info;
  bool colour = false;
  GrayImage gray;
  RgbImage rgb;
  bool deep = false;
  GrayImage16 gray16;
  RgbImage16 rgb16;
  // With LoadOptions::keepAlpha, the alpha channel of a file that has one
  // (PAM _ALPHA types, PNG alpha channels and tRNS, a TIFF extra sample of
  // associated or unassociated alpha, WebP alpha), one sample a pixel at
  // the samples' depth: `alpha16` when `deep`, else `alpha`. Left empty
  // otherwise.
  GrayImage alpha;
  GrayImage16 alpha16;
  // The orientation the rasters were turned by (1: as stored); `info`
  // keeps the file's own size.
  int orientation = 1;
};

// How to load. By default every image is scaled to 8 bits as above. With
// `keepDepth`, a Netpbm file of maximum value above 255, a 16-bit PNG or a
// 16-bit gray or RGB TIFF loads as it is stored, into the 16-bit rasters
// (`deep`), with the file's maximum value (65535 for PNG and TIFF) as their
// maxVal; every other file loads as
// by default, byte for byte.
//
// With `gray`, a colour file loads as gray (`gray` or `gray16`, `colour`
// false; `info` still tells the file's channels), converted by
// `grayWeights` as ConvertToGray converts, to the same bits. The rows are
// converted as they decode, so that the colour raster is never held whole
// (a TIFF of separate colour planes is the exception: its planes arrive
// one after another). For a caller that only wants gray, that is most of
// a colour image's memory.
struct LoadOptions {
  bool keepDepth = false;
  bool keepAlpha = false;  // see LoadedImage::alpha
  bool gray = false;
  GrayWeights grayWeights = kLConeWeights;  // checked by the caller (GrayWeightsProblem)
  // Turns the image as the file's orientation says it is shown (as OpenCV's
  // imread, Pillow's exif_transpose and ImageMagick's -auto-orient do);
  // false keeps the raster as stored. Netpbm files carry none.
  bool orient = true;
};

// Loads one image. On failure `image` is left as it was.
Status LoadImage(const char* fileName, LoadedImage& image);
// From an open stream, which may be a pipe; it is left open. A Netpbm, PNG,
// JPEG or WebP image is read to its last byte (JPEG: its end marker) and no
// further, so that a stream of several images (as ffmpeg's image2pipe
// writes them) can be loaded one after another. A TIFF is read to the
// stream's end.
Status LoadImage(std::FILE* stream, LoadedImage& image);
Status LoadImage(const char* fileName, LoadedImage& image, const LoadOptions& options);
Status LoadImage(std::FILE* stream, LoadedImage& image, const LoadOptions& options);
// From `size` bytes in memory holding one file, as cv2.imdecode takes them.
Status DecodeImage(const void* data, std::size_t size, LoadedImage& image,
                   const LoadOptions& options = {});

// Loading into rows the caller owns, so that a caller who keeps its memory
// from image to image (a pool of arrays, a loop over a video's frames)
// pays for no raster of the loader's own and no copy out of one.
//
// What the rows are to hold: `height` rows of `width` * `channels` samples,
// the size as shown (turned by `orientation`), at `bitDepth` bits
// (unsigned char samples at 8, std::uint16_t in host order at 16) with
// `maxVal` the largest value. Channels: 1 gray, 2 gray and alpha, 3 red,
// green, blue, 4 and alpha (alpha with LoadOptions::keepAlpha; a file
// without alpha gets opaque samples, 255 or 65535).
struct RowShape {
  int width = 0;
  int height = 0;
  int channels = 1;
  int bitDepth = 8;
  int maxVal = 255;
  int orientation = 1;
};

// Asked for the rows once the header is read and its size is within the
// limits, before a sample is decoded: a table of shape.height pointers to
// rows of the shape's samples each, which stay good until the load
// returns; null gives up (the load fails as out of memory). Where the
// image cannot be decoded in place (a size the input could not hold, a
// stream of unknown size, alpha beside the samples, a turn), the rows are
// asked for at the end, when the image has decoded whole. A PNG whose
// eXIf follows its image data asks a second time, for the turned shape,
// once the rows given first have been read back: those are then unused.
struct RowsFor {
  void* const* (*rows)(void* user, const RowShape& shape) = nullptr;
  void* user = nullptr;
};

// Loads one image into the rows `into` gives, and its header into `info`.
// Rejected as LoadImage rejects, with the same reasons. On failure the rows
// given may hold part of the image; `info` is left as it was.
Status LoadImageInto(const char* fileName, const RowsFor& into, ImageInfo& info,
                     const LoadOptions& options = {});
Status LoadImageInto(std::FILE* stream, const RowsFor& into, ImageInfo& info,
                     const LoadOptions& options = {});
Status DecodeImageInto(const void* data, std::size_t size, const RowsFor& into, ImageInfo& info,
                       const LoadOptions& options = {});

// True when another image follows in the stream. White space between
// images is skipped, as netpbm does; the next image's first byte is not
// consumed.
bool MoreImagesFollow(std::FILE* stream);

// Reads the header only, and refuses what LoadImage refuses by the header
// alone, with its reason: samples or colour spaces that are not read (a
// float TIFF, a CMYK JPEG), an animated WebP. The raster is neither read
// nor checked, nor the size limits applied (a header beyond them reads;
// loading it is refused).
// From a stream, which is left inside the image.
Status ReadImageInfo(const char* fileName, ImageInfo& info);
Status ReadImageInfo(std::FILE* stream, ImageInfo& info);

}  // namespace grayedge
