#include "cli/quote.h"

#include <cstddef>
#include <cstdint>

#include "common/utf8.h"

namespace grayedge::cli {

namespace {

// The controls that reorder the text around them on a terminal: a name or a
// comment holding one could show as something it is not.
bool IsBidiControl(std::uint32_t code) {
  return code == 0x061c || code == 0x200e || code == 0x200f || (code >= 0x202a && code <= 0x202e) ||
         (code >= 0x2066 && code <= 0x2069);
}

// The length of the well-formed UTF-8 sequence at `at` when it encodes a
// printable character (not a C1 control, a bidirectional control, a surrogate
// or beyond U+10FFFF), else 0.
std::size_t PrintableUtf8(const std::string& text, std::size_t at) {
  std::uint32_t code = 0;
  const std::size_t length = Utf8Sequence(reinterpret_cast<const unsigned char*>(text.data()),
                                          text.size(), at, code);
  if (length == 0 || code < 0xa0) return 0;  // not well formed, or a C1 control
  if (IsBidiControl(code)) return 0;
  return length;
}

// One piece of the text: bytes shown as they are, or one byte written as an
// escape inside $'...'.
struct Piece {
  std::size_t length;
  bool escape;
};

// The escape for a control character or a stray byte: \n and its kin by
// letter, any other byte in three octal digits.
std::string Escape(unsigned char c) {
  switch (c) {
    case '\a':
      return "\\a";
    case '\b':
      return "\\b";
    case '\f':
      return "\\f";
    case '\n':
      return "\\n";
    case '\r':
      return "\\r";
    case '\t':
      return "\\t";
    case '\v':
      return "\\v";
    default:
      return std::string{'\\', static_cast<char>('0' + (c >> 6)), static_cast<char>('0' + (c >> 3 & 7)),
                         static_cast<char>('0' + (c & 7))};
  }
}

bool IsPlain(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
         c == '%' || c == '+' || c == ',' || c == '-' || c == '.' || c == '/' || c == ':' ||
         c == ']' || c == '_';
}

// With `ascii`, every byte above 127 counts as one that is not printable.
std::string Quote(const std::string& text, bool always, bool colonCounts, bool ascii = false) {
  // First pass: whether the text needs quotes at all, and whether double
  // quotes would do (a single quote in it, and nothing that double quotes
  // treat specially or that needs an escape).
  bool quote = always || text.empty();
  bool singleQuote = false;
  bool doubleQuotesDo = true;
  for (std::size_t i = 0; i < text.size();) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c >= 0x80) {
      const std::size_t length = ascii ? 0 : PrintableUtf8(text, i);
      if (length == 0) {
        quote = true, doubleQuotesDo = false;
        ++i;
      } else {
        i += length;
      }
      continue;
    }
    const bool alone = text.size() == 1;
    if (c < 0x20 || c == 0x7f) {
      quote = true, doubleQuotesDo = false;
    } else if (c == '\'') {
      quote = true, singleQuote = true;
    } else if (c == ':') {
      if (colonCounts) quote = true;
    } else if (IsPlain(static_cast<char>(c))) {
      // nothing to take care of
    } else if (c == ' ') {
      quote = true;
    } else if (c == '#' || c == '~') {
      // Special at the start of a word only.
      if (i == 0) {
        quote = true;
      } else {
        doubleQuotesDo = false;
      }
    } else if (c == '{' || c == '}') {
      // Special as a word of their own only.
      if (alone) {
        quote = true;
      } else {
        doubleQuotesDo = false;
      }
    } else if (c == '!' || c == '"' || c == '$' || c == '&' || c == '(' || c == ')' || c == '*' ||
               c == ';' || c == '<' || c == '=' || c == '>' || c == '[' || c == '^' ||
               c == '`' || c == '|' || c == '?' || c == '\\') {
      quote = true, doubleQuotesDo = false;
    }
    // Any other printable character ('@') is shown as it is.
    ++i;
  }
  if (!quote) return text;
  if (singleQuote && doubleQuotesDo) return '"' + text + '"';

  std::string out = "'";
  bool inEscapes = false;  // inside $'...'
  for (std::size_t i = 0; i < text.size();) {
    const auto c = static_cast<unsigned char>(text[i]);
    const std::size_t printable = c >= 0x80 && !ascii ? PrintableUtf8(text, i) : 0;
    if ((c >= 0x80 && printable == 0) || c < 0x20 || c == 0x7f) {
      if (!inEscapes) out += "'$'";
      inEscapes = true;
      out += Escape(c);
      ++i;
      continue;
    }
    if (c == '\'') {
      out += "'\\''";
      inEscapes = false;
      ++i;
      continue;
    }
    if (inEscapes) out += "''";
    inEscapes = false;
    const std::size_t length = printable ? printable : 1;
    out.append(text, i, length);
    i += length;
  }
  return out + "'";
}

}  // namespace

std::string QuoteName(const std::string& name) { return Quote(name, false, true); }

std::string QuoteAlways(const std::string& text) { return Quote(text, true, false); }

std::string QuoteAscii(const std::string& name) { return Quote(name, false, true, true); }

std::string OneLine(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size();) {
    const auto c = static_cast<unsigned char>(text[i]);
    const std::size_t printable = c >= 0x80 ? PrintableUtf8(text, i) : 0;
    if ((c >= 0x80 && printable == 0) || c < 0x20 || c == 0x7f) {
      out += Escape(c);
      ++i;
    } else {
      const std::size_t length = printable ? printable : 1;
      out.append(text, i, length);
      i += length;
    }
  }
  return out;
}

}  // namespace grayedge::cli
