#include "loader/image_text.h"

#include <cstring>

namespace grayedge {

namespace {

std::string Escaped(const std::string& text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default: out += c;
    }
  }
  return out;
}

std::string Unescaped(const std::string& text) {
  static const struct {
    const char* entity;
    char c;
  } entities[] = {{"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&apos;", '\''}};
  std::string out;
  for (std::size_t i = 0; i < text.size();) {
    bool replaced = false;
    if (text[i] == '&') {
      for (const auto& e : entities) {
        const std::size_t n = std::strlen(e.entity);
        if (text.compare(i, n, e.entity) == 0) {
          out += e.c;
          i += n;
          replaced = true;
          break;
        }
      }
    }
    if (!replaced) out += text[i++];
  }
  return out;
}

// The value of `name="..."` or of <name>...</name> in the packet.
bool Field(const std::string& packet, const std::string& name, std::string& value) {
  const std::string attribute = name + "=\"";
  std::size_t at = packet.find(attribute);
  if (at != std::string::npos) {
    at += attribute.size();
    const std::size_t end = packet.find('"', at);
    if (end == std::string::npos) return false;
    value = Unescaped(packet.substr(at, end - at));
    return true;
  }
  const std::string open = "<" + name + ">", close = "</" + name + ">";
  at = packet.find(open);
  if (at == std::string::npos) return false;
  at += open.size();
  const std::size_t end = packet.find(close, at);
  if (end == std::string::npos) return false;
  value = Unescaped(packet.substr(at, end - at));
  return true;
}

}  // namespace

std::string XmpPacket(const std::string& software, const std::string& description) {
  return "<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>\n"
         "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\">\n"
         " <rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">\n"
         "  <rdf:Description rdf:about=\"\" xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\"\n"
         "    xmlns:dc=\"http://purl.org/dc/elements/1.1/\"\n"
         "    xmp:CreatorTool=\"" + Escaped(software) + "\"\n"
         "    dc:description=\"" + Escaped(description) + "\"/>\n"
         " </rdf:RDF>\n"
         "</x:xmpmeta>\n"
         "<?xpacket end=\"r\"?>";
}

void ReadXmp(const char* data, std::size_t size, std::string& software, std::string& description) {
  const std::string packet(data, size);
  Field(packet, "xmp:CreatorTool", software);
  Field(packet, "dc:description", description);
}

}  // namespace grayedge
