#pragma once

// Text an image file carries about itself, such as what wrote it and with
// which settings: written through WriteOptions::text, read back into
// ImageInfo::text.
//
// Each entry is a key and a value, as PNG keeps them. The formats hold:
//  - PNG: any key (1 to 79 printable ASCII characters, no space at either
//    end, none doubled), each entry a tEXt chunk before the image data, an
//    iTXt chunk when its value is not all ASCII. Read: tEXt (Latin-1,
//    turned into UTF-8), zTXt and iTXt chunks, before the image data and,
//    when the image is loaded, after it too.
//  - TIFF: "Software" in the Software tag, "Description" in
//    ImageDescription; other keys are refused.
//  - JPEG: each entry a comment (COM segment) "KEY: VALUE", of at most
//    65533 bytes. Read: every comment before the frame; one that does not
//    start with a key and ": " comes back under the key "Comment".
//  - WebP: an XMP packet (in a VP8X container), "Software" as
//    xmp:CreatorTool, "Description" as dc:description; other keys are
//    refused.
//  - Netpbm: none; the text is left out, and the bytes are those written
//    without it.
// Values are UTF-8 without NUL bytes, one line or several; keys and values
// that a format cannot hold are refused (kInvalidArgument) before anything
// is written.

#include <string>
#include <vector>

namespace grayedge {

struct ImageText {
  std::string key;
  std::string value;
};

// The keys every format with text holds.
inline constexpr const char* kSoftwareKey = "Software";        // what wrote the file
inline constexpr const char* kDescriptionKey = "Description";  // what the image is, how made

// The value of the first entry of `key`, or nullptr.
const std::string* FindText(const std::vector<ImageText>& text, const std::string& key);

}  // namespace grayedge
