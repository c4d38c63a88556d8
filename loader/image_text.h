#pragma once

// What a file says made it (the program and its settings), as the writers
// put it and ReadImageInfo reads it back: PNG tEXt "Software" and
// "Description", TIFF Software and ImageDescription, JPEG comments (the
// first the software, the second the description), WebP XMP
// (xmp:CreatorTool and dc:description).

#include <cstddef>
#include <string>

namespace grayedge {

// An XMP packet holding both texts, escaped for XML.
std::string XmpPacket(const std::string& software, const std::string& description);

// The two texts of such a packet (the attributes xmp:CreatorTool and
// dc:description, or the elements of those names), unescaped; a text the
// packet lacks is left as it was.
void ReadXmp(const char* data, std::size_t size, std::string& software, std::string& description);

}  // namespace grayedge
