#pragma once

// Writing rasters as image files, in the format their name says.

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "grayedge/status.h"
#include "grayedge/image_text.h"
#include "grayedge/gray_image.h"
#include "grayedge/gray_image16.h"
#include "grayedge/rgb_image.h"
#include "grayedge/rgb_image16.h"

namespace grayedge {

enum class FileFormat { kPgm, kPpm, kPam, kPng, kJpeg, kTiff, kWebp };

// How an image is written.
struct WriteOptions {
  // The format, where a call takes it from the options (writing by name);
  // none: the name's ending decides (FormatForName).
  std::optional<FileFormat> format;
  // 1 to 100; 0 leaves the default: JPEG at 95, WebP lossless. Set, it
  // makes WebP lossy at that quality. The other formats are exact and
  // ignore it.
  int quality = 0;
  // A gray raster's alpha plane, of its size (`alpha16` for a GrayImage16,
  // on its maxVal): written with it where the format holds alpha (PNG and
  // TIFF gray and alpha, WebP RGBA, PAM GRAYSCALE_ALPHA), left out by the
  // others (PGM, PPM, JPEG). Colour rasters take none.
  const GrayImage* alpha = nullptr;
  const GrayImage16* alpha16 = nullptr;
  // Text the file carries (grayedge/image_text.h: what each format holds,
  // and what it refuses): PNG text chunks, TIFF tags, JPEG comments, WebP
  // XMP. Netpbm files leave it out.
  std::vector<ImageText> text;
};

// The format a file name asks for by its ending, in any case: .pgm, .ppm,
// .pam, .png, .jpg or .jpeg, .tif or .tiff, .webp. ".pnm", a name without
// an ending (no dot in its last part after the first character) and "-"
// give `natural` (Netpbm: PGM for gray, PPM for colour). Any other ending
// gives no format: the name promises one that is not written.
std::optional<FileFormat> FormatForName(const std::string& fileName, FileFormat natural);
// The format a word names ("pgm", "ppm", "pnm", "pam", "png", "jpg",
// "jpeg", "tif", "tiff", "webp"; any case), "pnm" giving `natural`, as
// --format and Python's format= take it.
std::optional<FileFormat> FormatForWord(const std::string& word, FileFormat natural);
// Why FormatForName refuses `fileName`, listing the endings written and
// naming what the caller takes instead (the program's "--format").
std::string UnknownEndingReason(const std::string& fileName,
                                const char* chooser = "WriteOptions::format");
// The words FormatForWord takes, for messages: "pgm, ppm, pnm, ...".
const char* FormatWords();
// The file name ending of a format: ".pgm", ".ppm", ".pam", ".png",
// ".jpg", ".tif", ".webp".
const char* FormatExtension(FileFormat format);

// Writes the raster to the file `path` in the format `options` choose
// (options.format, else the name's ending: a name whose ending names no
// format is refused, kInvalidArgument with UnknownEndingReason), whole or
// not at all. The bytes go to a temporary file beside it
// ("PATH.tmp-XXXXXX"), renamed over `path` only once all are written; on any
// failure, and on a fatal signal, the temporary file is removed and an
// existing file keeps its old contents. A replaced file keeps its mode, and
// its owner and group as far as the caller may give them; a symbolic link is
// followed and stays a link. A device or FIFO is written directly, and a name
// that stands for an open descriptor (/dev/stdout, /dev/fd/N) is written
// through that descriptor, at its offset.
Status WriteImage(const char* path, const GrayImage& image, const WriteOptions& options = {});
Status WriteImage(const char* path, const RgbImage& image, const WriteOptions& options = {});
Status WriteImage(const char* path, const GrayImage16& image, const WriteOptions& options = {});
Status WriteImage(const char* path, const RgbImage16& image, const WriteOptions& options = {});

// Writes the raster to the stream (left open, flushed) in `format`. A gray
// raster as PPM repeats its sample in all three channels; a colour raster
// as PGM is converted exactly as RgbImage::ToGray converts; PAM holds the
// raster's own kind (GRAYSCALE or RGB). Netpbm output is what
// GrayImage::WriteTo and RgbImage::WriteTo write. PNG, JPEG, TIFF and WebP
// are 8-bit gray or RGB (WebP has no gray: gray is in all three channels);
// a pixmap whose maximum value is not 255 is scaled as the loader scales.
// TIFF is deflate-compressed; JPEG is baseline at the quality asked for,
// chroma subsampled 2x2 for colour.
Status WriteImage(std::FILE* stream, const GrayImage& image, FileFormat format,
                  const WriteOptions& options = {});
Status WriteImage(std::FILE* stream, const RgbImage& image, FileFormat format,
                  const WriteOptions& options = {});

// The same into memory, as cv2.imencode does: `bytes` is replaced by the
// file's bytes on success and left as it was on failure.
Status EncodeImage(const GrayImage& image, FileFormat format, std::vector<unsigned char>& bytes,
                   const WriteOptions& options = {});
Status EncodeImage(const RgbImage& image, FileFormat format, std::vector<unsigned char>& bytes,
                   const WriteOptions& options = {});

// A plane of floats (such as CannyPlanes::magnitude): `height` rows of
// `width` values, row after row, as a TIFF of one 32-bit IEEE float sample a
// pixel (BlackIsZero), deflate-compressed with the floating-point predictor;
// the floats themselves, as libtiff, OpenCV (IMREAD_UNCHANGED), ImageMagick
// and GIMP read them. The path form is whole or untouched as WriteImage's
// is; the stream is flushed, not closed. kInvalidArgument for a plane
// without pixels, and in a build without libtiff.
Status WriteFloatTiff(const char* path, int width, int height, const float* values);
Status WriteFloatTiff(std::FILE* stream, int width, int height, const float* values);

// The 16-bit rasters at their own depth: Netpbm files (PAM too) state the
// raster's maxVal (1..65535; two bytes a sample above 255); PNG and TIFF
// hold 16-bit samples, scaled to 0..65535 when maxVal is another (v * 65535
// / maxVal, rounded); JPEG and WebP hold 8 bits, scaled as the loader scales
// to 8 bits. A colour raster as PGM is converted as RgbImage16::ToGray
// converts. A raster holding a sample above its maxVal is refused
// (kInvalidArgument), nothing written.
Status WriteImage(std::FILE* stream, const GrayImage16& image, FileFormat format,
                  const WriteOptions& options = {});
Status WriteImage(std::FILE* stream, const RgbImage16& image, FileFormat format,
                  const WriteOptions& options = {});
Status EncodeImage(const GrayImage16& image, FileFormat format, std::vector<unsigned char>& bytes,
                   const WriteOptions& options = {});
Status EncodeImage(const RgbImage16& image, FileFormat format, std::vector<unsigned char>& bytes,
                   const WriteOptions& options = {});

}  // namespace grayedge
