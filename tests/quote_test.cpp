// Names in messages are quoted as GNU coreutils quotes them: each expected
// form below is what `cat -- NAME` prints for that name in a UTF-8 locale.
#include "cli/quote.h"

#include <gtest/gtest.h>

namespace grayedge::cli {
namespace {

TEST(QuoteTest, NamesAreQuotedAsCoreutilsQuotesThem) {
  const struct {
    const char* name;
    const char* quoted;  // as "cat: QUOTED: No such file or directory" shows it
  } cases[] = {
      {"plain.ppm", "plain.ppm"},
      {"-dash,+x%y_z]/a.b", "-dash,+x%y_z]/a.b"},
      {"x@y", "x@y"},
      {"a~", "a~"},
      {"a#", "a#"},
      {"{x", "{x"},
      {"", "''"},
      {"a b", "'a b'"},
      {"a:b", "'a:b'"},  // the colon that follows would make it ambiguous
      {"~x", "'~x'"},
      {"#x", "'#x'"},
      {"{", "'{'"},
      {"x=y", "'x=y'"},
      {"*", "'*'"},
      {"a$b", "'a$b'"},
      {"a\\b", "'a\\b'"},
      {"a\"b", "'a\"b'"},
      {"x?", "'x?'"},
      {"it's", "\"it's\""},
      {"it's:x", "\"it's:x\""},
      {"a'b c", "\"a'b c\""},
      {"it's a#", "'it'\\''s a#'"},
      {"it's\\", "'it'\\''s\\'"},
      {"a\nb", "'a'$'\\n''b'"},
      {"tab\tx", "'tab'$'\\t''x'"},
      {"\x1b[31mred", "''$'\\033''[31mred'"},
      {"x\x7f", "'x'$'\\177'"},
      {"a'\nb", "'a'\\'''$'\\n''b'"},
      {"\n'", "''$'\\n'\\'''"},
      {"\xc3\xa9.ppm", "\xc3\xa9.ppm"},             // é: printable UTF-8 stays
      {"it's \xc3\xa9", "\"it's \xc3\xa9\""},
      {"\xff.ppm", "''$'\\377''.ppm'"},             // not UTF-8
      {"\xc2\x85", "''$'\\302\\205'"},              // a C1 control
      {"\xc3", "''$'\\303'"},                       // a sequence cut short
  };
  for (const auto& c : cases) {
    EXPECT_EQ(QuoteName(c.name), c.quoted) << c.name;
  }
}

// Here, unlike coreutils, the controls that reorder text are escaped: a name
// or a file's comment holding one would show on a terminal as something else.
TEST(QuoteTest, BidirectionalControlsAreEscaped) {
  EXPECT_EQ(QuoteName("a\xe2\x80\xae" "b"), "'a'$'\\342\\200\\256''b'");  // right-to-left override
  EXPECT_EQ(QuoteName("\xe2\x81\xa6x"), "''$'\\342\\201\\246''x'");    // left-to-right isolate
  EXPECT_EQ(OneLine("Key\xe2\x80\xae" "eulav"), "Key\\342\\200\\256eulav");
  EXPECT_EQ(OneLine("\xe2\x80\x8f"), "\\342\\200\\217");  // right-to-left mark
  EXPECT_EQ(OneLine("caf\xc3\xa9 \xe2\x80\x94 ok"), "caf\xc3\xa9 \xe2\x80\x94 ok");
}

TEST(QuoteTest, QuoteAlwaysQuotesEvenPlainText) {
  EXPECT_EQ(QuoteAlways("abc"), "'abc'");
  EXPECT_EQ(QuoteAlways("0x10"), "'0x10'");
  EXPECT_EQ(QuoteAlways("it's"), "\"it's\"");
  EXPECT_EQ(QuoteAlways("1\n2"), "'1'$'\\n''2'");
}

}  // namespace
}  // namespace grayedge::cli
