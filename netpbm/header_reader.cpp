#include "netpbm/header_reader.h"

#include <climits>

#include "grayedge/messages.h"

namespace grayedge {

namespace {

bool IsDigit(int c) { return c >= '0' && c <= '9'; }
bool IsInlineSpace(int c) { return c != '\n' && IsNetpbmSpace(c); }
bool IsSpace(int c) { return IsNetpbmSpace(c); }
bool IsNumberStart(int c) { return IsDigit(c) || c == '+' || c == '-'; }

// Byte-wise access to the header with one byte of look-ahead.
class HeaderLexer {
 public:
  explicit HeaderLexer(std::FILE* stream) : stream_(stream) {}

  int Get() { return std::getc(stream_); }
  int Peek() {
    const int c = std::getc(stream_);
    if (c != EOF) std::ungetc(c, stream_);
    return c;
  }

  void SkipInlineSpace() {
    while (IsInlineSpace(Peek())) Get();
  }

  // Consumes everything up to and including the next line feed.
  bool SkipLine() {
    for (int c = Get(); c != '\n'; c = Get()) {
      if (c == EOF) return false;
    }
    return true;
  }

  // White space and '#' comments, as the general layout allows between fields.
  bool SkipSpaceAndComments() {
    for (;;) {
      const int c = Peek();
      if (IsSpace(c)) {
        Get();
      } else if (c == '#') {
        if (!SkipLine()) return false;
      } else {
        return c != EOF;
      }
    }
  }

  // An optional sign and decimal digits, which must fit in int.
  HeaderError ReadNumber(int& value) {
    int c = Peek();
    if (c == EOF) return HeaderError::kEnded;
    bool negative = false;
    if (c == '+' || c == '-') {
      negative = c == '-';
      Get();
      c = Peek();
    }
    if (!IsDigit(c)) return c == EOF ? HeaderError::kEnded : HeaderError::kNoNumber;
    long long magnitude = 0;
    while (IsDigit(c = Peek())) {
      Get();
      magnitude = magnitude * 10 + (c - '0');
      if (magnitude > static_cast<long long>(INT_MAX) + 1) return HeaderError::kTooLarge;
    }
    if (!negative && magnitude > INT_MAX) return HeaderError::kTooLarge;
    value = static_cast<int>(negative ? -magnitude : magnitude);
    return HeaderError::kNone;
  }

 private:
  std::FILE* stream_;
};

class HeaderParser {
 public:
  HeaderParser(std::FILE* stream, NetpbmKind kind, bool afterP = false)
      : lexer_(stream), kind_(kind), afterP_(afterP) {}

  HeaderError Parse(NetpbmHeader& header) {
    if (HeaderError e = ReadMagicLine(header); e != HeaderError::kNone) return e;
    if (lineLayout_) {
      while (lexer_.Peek() == '#') {
        if (!lexer_.SkipLine()) return HeaderError::kEnded;
      }
    }
    if (HeaderError e = ReadField(header.width); e != HeaderError::kNone) return e;
    if (HeaderError e = ReadField(header.height); e != HeaderError::kNone) return e;
    if (header.bitmap) {
      header.maxVal = 1;
      return EndHeader();
    }
    if (HeaderError e = EndSizeLine(); e != HeaderError::kNone) return e;
    if (HeaderError e = ReadField(header.maxVal); e != HeaderError::kNone) return e;
    return EndHeader();
  }

 private:
  HeaderError ReadMagicLine(NetpbmHeader& header) {
    const int first = afterP_ ? 'P' : lexer_.Get();
    const int second = lexer_.Get();
    if (first != 'P' || second == EOF) return HeaderError::kNotOfKind;
    if (kind_ == NetpbmKind::kPixmap && second != '6') return HeaderError::kNotOfKind;
    if (kind_ == NetpbmKind::kAny && second != '2' && second != '5' && second != '6') {
      return HeaderError::kNotOfKind;
    }
    if (kind_ == NetpbmKind::kEveryForm && (second < '1' || second > '6')) {
      return HeaderError::kNotOfKind;
    }
    header.magic = static_cast<char>(second);
    if (kind_ == NetpbmKind::kEveryForm) {
      header.plain = second <= '3';
      header.bitmap = second == '1' || second == '4';
      header.pixmap = second == '3' || second == '6';
      // The loader reads headers as netpbm does: the magic is two bytes and
      // the fields follow in the general layout, so "P52 1 255" is 2 by 1,
      // and text that the line layout would skip ("P1 junk") is refused.
      lineLayout_ = false;
      return HeaderError::kNone;
    } else {
      header.pixmap = kind_ != NetpbmKind::kGraymap && second == '6';
      // The graymap reader takes '2' as plain and any other byte as raw.
      header.plain = second == '2' && kind_ != NetpbmKind::kPixmap;
    }
    if (second == '\n') return HeaderError::kNone;

    int c = lexer_.Peek();
    if (IsInlineSpace(c)) {
      lexer_.SkipInlineSpace();
      c = lexer_.Peek();
      if (IsNumberStart(c)) {
        lineLayout_ = false;  // the size stands on the magic line
        return HeaderError::kNone;
      }
    }
    if (c == EOF) return HeaderError::kEnded;
    if (c != '\n' && c != '#') ignoredText_ = true;
    return lexer_.SkipLine() ? HeaderError::kNone : HeaderError::kEnded;
  }

  // A number that the line layout expects on the current line; anywhere
  // else it is read as the general layout reads it.
  HeaderError ReadField(int& value) {
    if (lineLayout_) {
      lexer_.SkipInlineSpace();
      if (!IsNumberStart(lexer_.Peek())) lineLayout_ = false;
    }
    if (!lineLayout_) {
      // Text that only the line layout ignores cannot start a general header.
      if (ignoredText_) return HeaderError::kMalformed;
      if (!lexer_.SkipSpaceAndComments()) return HeaderError::kEnded;
    }
    return lexer_.ReadNumber(value);
  }

  HeaderError EndSizeLine() {
    if (!lineLayout_) return HeaderError::kNone;
    lexer_.SkipInlineSpace();
    const int c = lexer_.Peek();
    if (c == EOF) return HeaderError::kEnded;
    if (IsDigit(c)) {
      lineLayout_ = false;  // the maximum value stands on the size line
      return HeaderError::kNone;
    }
    return lexer_.SkipLine() ? HeaderError::kNone : HeaderError::kEnded;
  }

  // The one white-space byte before the raster. Text after it belongs to the
  // raster, whatever the layout: skipping to the line's end would take
  // samples for header text. A comment right after the last number ends it,
  // and the comment's line end is that byte, as in netpbm ("255#c\n").
  HeaderError EndHeader() {
    int c = lexer_.Get();
    if (c == '#') {
      do {
        c = lexer_.Get();
      } while (c != '\n' && c != '\r' && c != EOF);
    }
    if (c == EOF) return HeaderError::kEnded;
    if (!IsSpace(c)) return HeaderError::kMalformed;
    if (c == '\r' && lexer_.Peek() == '\n') lexer_.Get();
    return HeaderError::kNone;
  }

  HeaderLexer lexer_;
  NetpbmKind kind_;
  bool afterP_;
  bool lineLayout_ = true;
  bool ignoredText_ = false;
};

}  // namespace

const char* KindName(const NetpbmHeader& header) { return header.pixmap ? "PPM" : "PGM"; }

std::string HeaderErrorReason(HeaderError error, const char* kind) {
  const std::string name = kind;
  switch (error) {
    case HeaderError::kNone:
      return "";
    case HeaderError::kNotOfKind:
      return "not a " + name + " file";
    case HeaderError::kEnded:
      return name + " header ends early";
    case HeaderError::kNoNumber:
      return name + " header has no number where one is due";
    case HeaderError::kTooLarge:
      return name + " header holds a number too large";
    case HeaderError::kMalformed:
      break;
  }
  return name + " header is malformed";
}

HeaderError ParseNetpbmHeader(std::FILE* stream, NetpbmKind kind, NetpbmHeader& header,
                              bool afterP) {
  NetpbmHeader parsed;
  parsed.pixmap = kind == NetpbmKind::kPixmap;
  const HeaderError error = HeaderParser(stream, kind, afterP).Parse(parsed);
  if (error == HeaderError::kNone) header = parsed;
  return error;
}

bool ReadNetpbmHeader(std::FILE* stream, NetpbmKind kind, NetpbmHeader& header) {
  NetpbmHeader parsed;
  parsed.pixmap = kind == NetpbmKind::kPixmap;
  const HeaderError error = HeaderParser(stream, kind).Parse(parsed);
  const char* name = KindName(parsed);
  if (error == HeaderError::kNotOfKind) {
    if (kind == NetpbmKind::kAny) {
      Message("Not a PGM or PPM file!\n");
    } else {
      Message("Not a %s file!\n", name);
    }
    return false;
  }
  if (error != HeaderError::kNone) {
    Message("%s!\n", HeaderErrorReason(error, name).c_str());
    return false;
  }
  if (parsed.width < 0 || parsed.height < 0) {
    Message("%s size is negative!\n", name);
    return false;
  }
  const int largestMaxVal = parsed.plain ? INT_MAX : 255;
  if (parsed.maxVal < 1 || parsed.maxVal > largestMaxVal) {
    Message("%s maximum value %d is not supported!\n", name, parsed.maxVal);
    return false;
  }
  header = parsed;
  return true;
}

}  // namespace grayedge
