/*
 * Writes one frame's edge chains to a file whose name's ending picks the format. Add keeps the
 * chains in memory, and Commit later hands a stream to the writer for that format, which walks the
 * chains in order. The writers share Text, which gathers one chain's text at a time and sends it
 * out with Flush, so memory holds one chain's text rather than the file's. A short write stops the
 * writer, and its error goes back through Commit.
 */
#include "cli/chains_file.h"

#include <cctype>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <utility>

#include "common/output_file.h"

namespace grayedge::cli {

namespace {

// Only the name's letters are lowered, so the ending must be given in lower case: "A.JSON" matches
// ".json". The cast to unsigned char is needed because tolower is undefined for negative values,
// which bytes above 127 can be.
bool EndsWith(const std::string& name, const char* ending) {
  const std::string end(ending);
  if (name.size() < end.size()) return false;
  for (std::size_t i = 0; i < end.size(); ++i) {
    const auto c = static_cast<unsigned char>(name[name.size() - end.size() + i]);
    if (std::tolower(c) != end[i]) return false;
  }
  return true;
}

// Text built in memory and written at once per chain.
class Text {
 public:
  explicit Text(std::FILE* stream) : stream_(stream) {}
  Text& operator<<(const char* s) {
    text_ += s;
    return *this;
  }
  Text& operator<<(const std::string& s) {
    text_ += s;
    return *this;
  }
  // The shortest decimal that reads back as the same double.
  Text& Number(double v) {
    // The longest shortest-form double, such as -2.2250738585072014e-308, takes 24 characters, so
    // 32 are enough. to_chars adds no terminating null, hence the append up to result.ptr.
    char buffer[32];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, v);
    text_.append(buffer, result.ptr);
    return *this;
  }
  Text& Integer(long long v) {
    text_ += std::to_string(v);
    return *this;
  }
  // Empty text counts as success, since 0 bytes asked for are 0 written.
  bool Flush() {
    const bool ok = std::fwrite(text_.data(), 1, text_.size(), stream_) == text_.size();
    text_.clear();
    return ok;
  }

 private:
  std::FILE* stream_;
  std::string text_;
};

// Reads errno, so call it straight after the failed Flush, before another call can change it.
Status Written(bool ok) { return ok ? OkStatus() : SystemError(errno); }

Status WriteJson(std::FILE* stream, const EdgeChains& chains, bool geo) {
  Text out(stream);
  if (geo) {
    out << "{\"type\": \"FeatureCollection\", \"features\": [";
  } else {
    out << "{\"width\": ";
    out.Integer(chains.width) << ", \"height\": ";
    out.Integer(chains.height) << ", \"chains\": [";
  }
  for (std::size_t k = 0; k < chains.Count(); ++k) {
    // The comma goes before each chain but the first, as JSON allows none after the last.
    out << (k ? ",\n" : "\n");
    const bool point = chains.Length(k) == 1;
    if (geo) {
      out << "{\"type\": \"Feature\", \"properties\": {\"chain\": ";
      out.Integer(static_cast<long long>(k)) << ", \"closed\": " << (chains.Closed(k) ? "true" : "false")
          << "}, \"geometry\": {\"type\": \"" << (point ? "Point" : "LineString")
          << "\", \"coordinates\": ";
    }
    // A GeoJSON Point takes a bare position, not a list of them: a lone point (3, 4) gives [3, 4]
    // there, but [[3, 4]] in plain JSON.
    if (!(geo && point)) out << "[";
    for (std::size_t i = chains.Begin(k); i < chains.ends[k]; ++i) {
      out << (i > chains.Begin(k) ? ", [" : "[");
      out.Number(chains.points[i].x) << ", ";
      out.Number(chains.points[i].y) << "]";
    }
    if (!(geo && point)) out << "]";
    if (geo) out << "}}";
    if (!out.Flush()) return Written(false);
  }
  // Both openings leave one array open inside one object, so the same ending closes either.
  out << "\n]}\n";
  return Written(out.Flush());
}

Status WriteCsv(std::FILE* stream, const EdgeChains& chains) {
  Text out(stream);
  out << "chain,point,x,y,magnitude,angle\n";
  for (std::size_t k = 0; k < chains.Count(); ++k) {
    for (std::size_t i = chains.Begin(k); i < chains.ends[k]; ++i) {
      const ChainPoint& p = chains.points[i];
      out.Integer(static_cast<long long>(k)) << ",";
      // The point number restarts at 0 in each chain.
      out.Integer(static_cast<long long>(i - chains.Begin(k))) << ",";
      out.Number(p.x) << ",";
      out.Number(p.y) << ",";
      out.Number(p.magnitude) << ",";
      out.Number(p.angle) << "\n";
    }
    if (!out.Flush()) return Written(false);
  }
  // With no chains, this is the flush that writes the header row.
  return Written(out.Flush());
}

Status WriteSvg(std::FILE* stream, const EdgeChains& chains) {
  Text out(stream);
  // The image's pixels span -0.5 .. width - 0.5: the view box shows them
  // at their size, so the file lies over the image it was found in.
  out << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"";
  out.Integer(chains.width) << "\" height=\"";
  out.Integer(chains.height) << "\" viewBox=\"-0.5 -0.5 ";
  out.Integer(chains.width) << " ";
  out.Integer(chains.height) << "\">\n";
  out << "<g fill=\"none\" stroke=\"#ff2020\" stroke-width=\"0.6\" stroke-linejoin=\"round\">\n";
  for (std::size_t k = 0; k < chains.Count(); ++k) {
    // A polyline of one point would draw no line. The dot's radius of 0.3 is half the stroke
    // width, and stroke="none" keeps the group's stroke from widening it.
    if (chains.Length(k) == 1) {
      const ChainPoint& p = chains.points[chains.Begin(k)];
      out << "<circle cx=\"";
      out.Number(p.x) << "\" cy=\"";
      out.Number(p.y) << "\" r=\"0.3\" fill=\"#ff2020\" stroke=\"none\"/>\n";
    } else {
      out << "<polyline points=\"";
      for (std::size_t i = chains.Begin(k); i < chains.ends[k]; ++i) {
        if (i > chains.Begin(k)) out << " ";
        out.Number(chains.points[i].x) << ",";
        out.Number(chains.points[i].y);
      }
      out << "\"/>\n";
    }
    if (!out.Flush()) return Written(false);
  }
  out << "</g>\n</svg>\n";
  return Written(out.Flush());
}

}  // namespace

// The order of these tests does not matter: "a.geojson" does not end in ".json", because the dot
// has to match too.
std::optional<ChainsFormat> ChainsFormatOf(const std::string& name) {
  if (EndsWith(name, ".geojson")) return ChainsFormat::kGeoJson;
  if (EndsWith(name, ".json")) return ChainsFormat::kJson;
  if (EndsWith(name, ".csv")) return ChainsFormat::kCsv;
  if (EndsWith(name, ".svg")) return ChainsFormat::kSvg;
  return std::nullopt;
}

// format_ is read from path_, not from the moved-from argument, so path_ must stay declared before
// format_.
ChainsFile::ChainsFile(std::string path)
    : path_(std::move(path)), format_(ChainsFormatOf(path_).value_or(ChainsFormat::kJson)) {}

Status ChainsFile::Add(EdgeChains chains) {
  if (added_) return InvalidArgument("a chains file holds the chains of one image");
  added_ = true;
  chains_ = std::move(chains);
  return OkStatus();
}

// Without an Add, this succeeds and writes no file.
Status ChainsFile::Commit() {
  if (!added_) return OkStatus();
  return WriteWholeFile(path_.c_str(), [this](std::FILE* stream) {
    switch (format_) {
      case ChainsFormat::kGeoJson:
        return WriteJson(stream, chains_, true);
      case ChainsFormat::kCsv:
        return WriteCsv(stream, chains_);
      case ChainsFormat::kSvg:
        return WriteSvg(stream, chains_);
      case ChainsFormat::kJson:
        break;
    }
    return WriteJson(stream, chains_, false);
  });
}

}  // namespace grayedge::cli
