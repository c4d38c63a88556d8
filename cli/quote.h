#pragma once

// Operands in messages, quoted as GNU coreutils quotes them (its
// "shell-escape" style): a name that needs no care stays as it is; any other
// goes in single quotes, with each control character, and each byte that is
// not part of a printable UTF-8 character, written as $'\n' or $'\ooo'. A
// name can then never split a one-line message or send an escape sequence
// to the terminal, and the quoted form pasted into a shell gives the name
// back.

#include <string>

namespace grayedge::cli {

// A name that a colon follows ("grayedge: NAME: reason"): quoted only when
// needed, a colon in it counting as needing it (coreutils' quotef).
std::string QuoteName(const std::string& name);

// QuoteName's form in ASCII alone: every byte above 127 written as $'\ooo'
// too (for text in files whose fields promise ASCII, as TIFF's do).
std::string QuoteAscii(const std::string& name);

// Text always in quotes, for a value inside a sentence ("--sigma: 'abc' is
// not ..."; coreutils' quoteaf).
std::string QuoteAlways(const std::string& text);

// Text shown as it stands on one line, without quotes: only control
// characters and bytes that are not printable UTF-8 are written as escapes
// (\n, \t, \ooo), so that a file's text can neither split the line nor
// reach the terminal as a control sequence.
std::string OneLine(const std::string& text);

}  // namespace grayedge::cli
