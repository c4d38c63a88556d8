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

TEST(QuoteTest, QuoteAlwaysQuotesEvenPlainText) {
  EXPECT_EQ(QuoteAlways("abc"), "'abc'");
  EXPECT_EQ(QuoteAlways("0x10"), "'0x10'");
  EXPECT_EQ(QuoteAlways("it's"), "\"it's\"");
  EXPECT_EQ(QuoteAlways("1\n2"), "'1'$'\\n''2'");
}

}  // namespace
}  // namespace grayedge::cli
