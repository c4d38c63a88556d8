#pragma once

#include <cstddef>
#include <cstdint>

namespace grayedge {

// The length of the well-formed multi-byte UTF-8 sequence at `at` of the
// `size` bytes at `s` (2 to 4), with the code point it encodes in `code`;
// 0 for ASCII, a stray byte, a cut sequence, an overlong form, a surrogate
// or a code point past U+10FFFF.
inline std::size_t Utf8Sequence(const unsigned char* s, std::size_t size, std::size_t at,
                                std::uint32_t& code) {
  const unsigned lead = s[at];
  std::size_t length = 0;
  if (lead >= 0xc2 && lead <= 0xdf) {
    length = 2, code = lead & 0x1f;
  } else if (lead >= 0xe0 && lead <= 0xef) {
    length = 3, code = lead & 0x0f;
  } else if (lead >= 0xf0 && lead <= 0xf4) {
    length = 4, code = lead & 0x07;
  } else {
    return 0;
  }
  if (size - at < length) return 0;
  for (std::size_t i = 1; i < length; ++i) {
    if ((s[at + i] & 0xc0) != 0x80) return 0;
    code = code << 6 | (s[at + i] & 0x3f);
  }
  const std::uint32_t smallest[] = {0, 0, 0x80, 0x800, 0x10000};
  if (code < smallest[length] || code > 0x10ffff) return 0;  // overlong or too large
  if (code >= 0xd800 && code <= 0xdfff) return 0;            // a surrogate
  return length;
}

}  // namespace grayedge
