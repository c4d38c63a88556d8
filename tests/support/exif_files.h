#pragma once

// Files that carry an Exif orientation, built byte by byte: the Exif block
// itself, and its place in each format that holds one.

#include <string>

namespace grayedge::test {

// An Exif block (a TIFF header and one directory: a Make entry, then
// Orientation `orientation`), in either byte order, without the "Exif\0\0"
// that JPEG puts before it.
std::string ExifBlock(int orientation, bool bigEndian = false);

// The file with `exif` added: in an APP1 segment after a JPEG's SOI (with
// "Exif\0\0" before it), an eXIf chunk after a PNG's IHDR (or, `atEnd`,
// before its IEND: after the image data), or an EXIF chunk of a WebP, whose
// simple form becomes the extended one (VP8X) for it.
std::string WithJpegExif(const std::string& jpeg, const std::string& exif);
std::string WithPngExif(const std::string& png, const std::string& exif, bool atEnd = false);
std::string WithWebpExif(const std::string& webp, const std::string& exif, int width, int height);

// An uncompressed 8-bit RGB TIFF of `rgb` (3 bytes a pixel, row by row)
// with the Orientation tag `orientation`.
std::string OrientedTiff(int width, int height, const std::string& rgb, int orientation);

}  // namespace grayedge::test
