#pragma once

// The text entries of grayedge/image_text.h as each format stores them:
// the checks before writing, and the forms of JPEG comments and WebP XMP.

#include <cstddef>
#include <string>
#include <vector>

#include "grayedge/image_text.h"
#include "grayedge/image_writer.h"
#include "grayedge/status.h"

namespace grayedge {

// kInvalidArgument, naming the entry, when `format` cannot hold one of the
// entries as image_text.h says; Netpbm formats take anything (they leave
// the text out).
Status CheckText(const std::vector<ImageText>& text, FileFormat format);

// Whether `text` is all ASCII (no byte above 127).
bool IsAscii(const std::string& text);
// Latin-1 bytes (a PNG tEXt chunk's) as UTF-8.
std::string Latin1ToUtf8(const char* data, std::size_t size);
// Text of a field that promises no encoding: the bytes themselves when they
// are UTF-8, else taken as Latin-1.
std::string Utf8Text(const char* data, std::size_t size);

// A JPEG comment's bytes, "KEY: VALUE".
std::string JpegComment(const ImageText& entry);
// An entry from a comment: "KEY: VALUE" when it starts with a key as PNG
// allows one, followed by ": ", else {"Comment", the whole text}. Bytes that
// are not UTF-8 are taken as Latin-1.
ImageText TextOfJpegComment(const unsigned char* data, std::size_t size);

// The XMP packet of the entries keyed kSoftwareKey and kDescriptionKey
// (CheckText refuses the others): xmp:CreatorTool and dc:description, the
// values escaped for XML.
std::string XmpPacket(const std::vector<ImageText>& text);
// The two entries back from an XMP packet (its element or attribute form),
// each where the packet has it.
std::vector<ImageText> TextOfXmp(const unsigned char* data, std::size_t size);

}  // namespace grayedge
