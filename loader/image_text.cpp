/*
 * Checks, encodes and decodes the key and value texts stored with an image. CheckText tells
 * whether a format can hold the entries; JpegComment and XmpPacket build the stored form, and
 * TextOfJpegComment and TextOfXmp read it back. The building functions check nothing themselves,
 * so CheckText has to come first. Reading is lenient: comment bytes that are not UTF-8 are taken
 * as Latin-1, and XMP is searched by plain string matching rather than parsed as XML.
 */
#include "loader/image_text.h"

#include <cstdint>
#include <cstring>

#include "common/utf8.h"

namespace grayedge {

namespace {

// A PNG keyword: 1 to 79 printable ASCII characters, no space at either
// end, no two spaces together (PNG allows Latin-1 letters too; ASCII keeps
// the key the same bytes in every format).
bool IsKey(const char* key, std::size_t size) {
  // The length test comes first, so an empty key never reaches key[0] or key[size - 1].
  if (size < 1 || size > 79 || key[0] == ' ' || key[size - 1] == ' ') return false;
  for (std::size_t i = 0; i < size; ++i) {
    const unsigned char c = static_cast<unsigned char>(key[i]);
    if (c < 32 || c > 126) return false;
    if (c == ' ' && i + 1 < size && key[i + 1] == ' ') return false;
  }
  return true;
}

bool IsUtf8(const unsigned char* s, std::size_t size) {
  for (std::size_t i = 0; i < size;) {
    if (s[i] < 0x80) {
      ++i;
      continue;
    }
    std::uint32_t code = 0;
    const std::size_t length = Utf8Sequence(s, size, i, code);
    // A length of 0 marks a malformed sequence; going on with it would leave i in place for good.
    if (length == 0) return false;
    i += length;
  }
  return true;
}

bool IsUtf8(const std::string& s) {
  return IsUtf8(reinterpret_cast<const unsigned char*>(s.data()), s.size());
}

// XML 1.0 holds no control character but tab, line feed and carriage
// return, not even as a reference.
bool HoldsXmlControl(const std::string& s) {
  for (const char c : s) {
    if (static_cast<unsigned char>(c) < 32 && c != '\t' && c != '\n' && c != '\r') return true;
  }
  return false;
}

Status Refused(const ImageText& entry, const char* format, const std::string& why) {
  // A key that fails IsKey may hold control characters, so the message does not quote it.
  std::string key = IsKey(entry.key.data(), entry.key.size()) ? "'" + entry.key + "'" : "a key";
  return InvalidArgument(std::string(format) + " cannot hold the text of " + key + ": " + why);
}

const char* FormatWord(FileFormat format) {
  switch (format) {
    case FileFormat::kTiff:
      return "TIFF";
    case FileFormat::kJpeg:
      return "JPEG";
    case FileFormat::kWebp:
      return "WebP";
    default:
      return "PNG";
  }
}

constexpr std::size_t kLargestJpegComment = 65533;  // a segment's length field holds 2 more

void AppendXml(std::string& out, const std::string& value) {
  // One pass over the value, so the & of a reference just written is not escaped again: a<b & c
  // becomes a&lt;b &amp; c.
  for (const char c : value) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\r':  // a parser turns a carriage return itself into a line feed
        out += "&#13;";
        break;
      default:
        out += c;
    }
  }
}

// code must be at most 0x10FFFF and no surrogate; nothing is checked here. Example: 0xE9 falls in
// the second case, where 0xC0 | 3 gives C3 and 0x80 | 0x29 gives A9.
void AppendUtf8(std::string& out, std::uint32_t code) {
  if (code < 0x80) {
    out += static_cast<char>(code);
  } else if (code < 0x800) {
    out += static_cast<char>(0xC0 | code >> 6);
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else if (code < 0x10000) {
    out += static_cast<char>(0xE0 | code >> 12);
    out += static_cast<char>(0x80 | (code >> 6 & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | code >> 18);
    out += static_cast<char>(0x80 | (code >> 12 & 0x3F));
    out += static_cast<char>(0x80 | (code >> 6 & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  }
}

// XML character data with its references resolved; an unknown or broken
// reference stays as it stands.
std::string XmlText(const std::string& data) {
  std::string out;
  for (std::size_t i = 0; i < data.size();) {
    if (data[i] != '&') {
      out += data[i++];
      continue;
    }
    const std::size_t end = data.find(';', i);
    // The name between & and ; may have 11 characters at most, enough for #x10FFFF with some
    // leading zeros. Beyond that the & is taken as plain text.
    if (end == std::string::npos || end - i > 12) {
      out += data[i++];
      continue;
    }
    const std::string name = data.substr(i + 1, end - i - 1);
    static const struct {
      const char* name;
      char c;
    } kNamed[] = {{"amp", '&'}, {"lt", '<'}, {"gt", '>'}, {"quot", '"'}, {"apos", '\''}};
    bool known = false;
    for (const auto& named : kNamed) {
      if (name == named.name) {
        out += named.c;
        known = true;
      }
    }
    if (!known && name.size() > 1 && name[0] == '#') {
      const bool hex = name[1] == 'x';
      const std::string digits = name.substr(hex ? 2 : 1);
      std::uint32_t code = 0;
      known = !digits.empty();
      for (const char d : digits) {
        const int v = d >= '0' && d <= '9'               ? d - '0'
                      : hex && d >= 'a' && d <= 'f'      ? d - 'a' + 10
                      : hex && d >= 'A' && d <= 'F'      ? d - 'A' + 10
                                                         : -1;
        // Testing code before it grows keeps it within 32 bits: it reaches at most 0x10FFFF * 16 +
        // 15, which the next digit or the test after the loop refuses. For #x41 the digits give 4,
        // then 4 * 16 + 1 = 65, the letter A.
        if (v < 0 || code > 0x10FFFF) {
          known = false;
          break;
        }
        code = code * (hex ? 16 : 10) + static_cast<std::uint32_t>(v);
      }
      // UTF-8 cannot encode surrogates or anything above 0x10FFFF, and XML allows no character 0.
      known = known && code > 0 && code <= 0x10FFFF && !(code >= 0xD800 && code <= 0xDFFF);
      if (known) AppendUtf8(out, code);
    }
    if (!known) {
      // Only the & is given out and the scan resumes right behind it, so a reference starting
      // inside the broken one is still found: &&amp; becomes &&.
      out += data[i++];
      continue;
    }
    i = end + 1;
  }
  return out;
}

// The content of the first element `name` after `from`, up to its end tag;
// false when there is none (or it is empty, <name/>).
bool ElementContent(const std::string& xml, const std::string& name, std::size_t from,
                    std::string& content) {
  std::size_t at = from;
  while ((at = xml.find("<" + name, at)) != std::string::npos) {
    const std::size_t after = at + 1 + name.size();
    // The character after the name must end it, or a search for rdf:li would stop at a longer name
    // such as rdf:list.
    if (after < xml.size() && (xml[after] == '>' || xml[after] == ' ' || xml[after] == '\t' ||
                               xml[after] == '\n' || xml[after] == '\r')) {
      const std::size_t open = xml.find('>', after);
      if (open == std::string::npos || xml[open - 1] == '/') return false;
      const std::size_t close = xml.find("</" + name, open);
      if (close == std::string::npos) return false;
      // Raw content, with child elements and references still in it; the caller searches it again
      // or passes it to XmlText.
      content = xml.substr(open + 1, close - open - 1);
      return true;
    }
    at = after;
  }
  return false;
}

// The value of the attribute `name="..."` (or '...') anywhere in the packet.
bool AttributeValue(const std::string& xml, const std::string& name, std::string& value) {
  std::size_t at = 0;
  while ((at = xml.find(name, at)) != std::string::npos) {
    // Requires white space before the name, so the tag <xmp:CreatorTool> itself is not taken for
    // an attribute.
    const bool starts = at > 0 && (xml[at - 1] == ' ' || xml[at - 1] == '\t' ||
                                   xml[at - 1] == '\n' || xml[at - 1] == '\r');
    std::size_t i = at + name.size();
    while (i < xml.size() && (xml[i] == ' ' || xml[i] == '\n' || xml[i] == '\t')) ++i;
    if (starts && i + 1 < xml.size() && xml[i] == '=') {
      ++i;
      while (i < xml.size() && (xml[i] == ' ' || xml[i] == '\n' || xml[i] == '\t')) ++i;
      if (i < xml.size() && (xml[i] == '"' || xml[i] == '\'')) {
        const std::size_t end = xml.find(xml[i], i + 1);
        if (end == std::string::npos) return false;
        value = XmlText(xml.substr(i + 1, end - i - 1));
        return true;
      }
    }
    at += name.size();
  }
  return false;
}

}  // namespace

// The first entry with the key wins. The pointer leads into text and goes stale when the vector is
// changed or destroyed; null means no such key.
const std::string* FindText(const std::vector<ImageText>& text, const std::string& key) {
  for (const ImageText& entry : text) {
    if (entry.key == key) return &entry.value;
  }
  return nullptr;
}

bool IsAscii(const std::string& text) {
  for (const char c : text) {
    if (static_cast<unsigned char>(c) > 127) return false;
  }
  return true;
}

std::string Latin1ToUtf8(const char* data, std::size_t size) {
  std::string out;
  out.reserve(size);
  // A Latin-1 byte equals its code point, so each becomes one or two bytes and the reserved size
  // is a lower bound.
  for (std::size_t i = 0; i < size; ++i) AppendUtf8(out, static_cast<unsigned char>(data[i]));
  return out;
}

// UTF-8 is tried first because any byte string can be read as Latin-1, so the other order would
// never get to it. C3 A9 stays as it is, while a lone E9 becomes C3 A9.
std::string Utf8Text(const char* data, std::size_t size) {
  if (IsUtf8(reinterpret_cast<const unsigned char*>(data), size)) return std::string(data, size);
  return Latin1ToUtf8(data, size);
}

Status CheckText(const std::vector<ImageText>& text, FileFormat format) {
  if (format == FileFormat::kPgm || format == FileFormat::kPpm || format == FileFormat::kPam) {
    return OkStatus();
  }
  const char* name = FormatWord(format);
  for (const ImageText& entry : text) {
    if (!IsKey(entry.key.data(), entry.key.size())) {
      return Refused(entry, name,
                     "a key is 1 to 79 printable ASCII characters, without a space at either end "
                     "or two together");
    }
    if (entry.value.find('\0') != std::string::npos) {
      return Refused(entry, name, "the value holds a NUL byte");
    }
    if (!IsUtf8(entry.value)) return Refused(entry, name, "the value is not UTF-8");
    const bool known = entry.key == kSoftwareKey || entry.key == kDescriptionKey;
    switch (format) {
      case FileFormat::kTiff:
      case FileFormat::kWebp:
        if (!known) {
          return Refused(entry, name,
                         std::string("it holds the keys '") + kSoftwareKey + "' and '" +
                             kDescriptionKey + "' only");
        }
        if (format == FileFormat::kWebp && HoldsXmlControl(entry.value)) {
          return Refused(entry, name,
                         "XMP holds no control character but tab, line feed and carriage return");
        }
        break;
      case FileFormat::kJpeg:
        // TextOfJpegComment splits at the first ": ", so key "a: b" with value "c" would read back
        // as key "a" with value "b: c".
        if (entry.key.find(": ") != std::string::npos) {
          return Refused(entry, name, "a comment's key holds no \": \"");
        }
        // Measured with key and separator, since they share the segment with the value.
        if (JpegComment(entry).size() > kLargestJpegComment) {
          return Refused(entry, name, "a comment holds at most 65533 bytes");
        }
        break;
      default:
        break;
    }
  }
  // The other formats may repeat a key. For these two the loop above lets only two keys through,
  // so among three entries one must repeat and the search ends by i = 2.
  if (format == FileFormat::kTiff || format == FileFormat::kWebp) {
    for (std::size_t i = 0; i < text.size(); ++i) {
      for (std::size_t j = 0; j < i; ++j) {
        if (text[i].key == text[j].key) return Refused(text[i], name, "it is given twice");
      }
    }
  }
  return OkStatus();
}

std::string JpegComment(const ImageText& entry) { return entry.key + ": " + entry.value; }

ImageText TextOfJpegComment(const unsigned char* data, std::size_t size) {
  // Some writers end a comment with a NUL, as a C string.
  while (size > 0 && data[size - 1] == 0) --size;
  const std::string value = Utf8Text(reinterpret_cast<const char*>(data), size);
  const std::size_t colon = value.find(": ");
  // Split only if the left part is a valid key. "Title: Sea: calm" gives key "Title" and value
  // "Sea: calm"; "a  b: c" has two spaces together before the colon and is kept whole under
  // "Comment".
  if (colon != std::string::npos && IsKey(value.data(), colon)) {
    return {value.substr(0, colon), value.substr(colon + 2)};
  }
  return {"Comment", value};
}

// Expects text that passed CheckText for WebP: AppendXml escapes markup but writes most control
// characters as they are. A missing entry leaves its element out.
std::string XmpPacket(const std::vector<ImageText>& text) {
  const std::string* software = FindText(text, kSoftwareKey);
  const std::string* description = FindText(text, kDescriptionKey);
  std::string xmp =
      "<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>\n"
      "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\">\n"
      " <rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">\n"
      "  <rdf:Description rdf:about=\"\"\n"
      "    xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\"\n"
      "    xmlns:dc=\"http://purl.org/dc/elements/1.1/\">\n";
  if (software) {
    xmp += "   <xmp:CreatorTool>";
    AppendXml(xmp, *software);
    xmp += "</xmp:CreatorTool>\n";
  }
  if (description) {
    // A description is a set of language alternatives, written here with a single default one,
    // which TextOfXmp finds as the first rdf:li.
    xmp += "   <dc:description>\n    <rdf:Alt>\n     <rdf:li xml:lang=\"x-default\">";
    AppendXml(xmp, *description);
    xmp += "</rdf:li>\n    </rdf:Alt>\n   </dc:description>\n";
  }
  xmp +=
      "  </rdf:Description>\n"
      " </rdf:RDF>\n"
      "</x:xmpmeta>\n"
      "<?xpacket end=\"w\"?>";
  return xmp;
}

std::vector<ImageText> TextOfXmp(const unsigned char* data, std::size_t size) {
  const std::string xml(reinterpret_cast<const char*>(data), size);
  std::vector<ImageText> text;
  std::string content;
  if (ElementContent(xml, "xmp:CreatorTool", 0, content)) {
    text.push_back({kSoftwareKey, XmlText(content)});
  } else if (AttributeValue(xml, "xmp:CreatorTool", content)) {
    // The attribute form is looked for only when no element was found. AttributeValue has already
    // resolved the references; a second XmlText would turn an original &amp;lt; into < instead of
    // &lt;.
    text.push_back({kSoftwareKey, content});
  }
  std::string alternatives, item;
  if (ElementContent(xml, "dc:description", 0, alternatives) &&
      ElementContent(alternatives, "rdf:li", 0, item)) {
    text.push_back({kDescriptionKey, XmlText(item)});
  }
  return text;
}

}  // namespace grayedge
