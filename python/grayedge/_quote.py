"""File names in messages, quoted as GNU coreutils quotes them (as
`grayedge` does, cli/quote.h): a name that needs no care stays as it is; any
other goes in single quotes, with control characters and bytes that are not
printable UTF-8 written as $'\\n' or $'\\ooo', so that a name never splits a
one-line message or sends escape sequences to the terminal."""
import os

_PLAIN = frozenset(b"abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789%+,-./:]_")
_SPECIAL = frozenset(b"!\"$&()*;<=>[^`|?\\")
_ESCAPES = {7: "\\a", 8: "\\b", 12: "\\f", 10: "\\n", 13: "\\r", 9: "\\t", 11: "\\v"}


def _printable_utf8(data, at):
    """The length of the printable UTF-8 character at `at`, or 0."""
    lead = data[at]
    length = 2 if 0xC2 <= lead <= 0xDF else 3 if 0xE0 <= lead <= 0xEF else \
        4 if 0xF0 <= lead <= 0xF4 else 0
    if not length:
        return 0
    try:
        char = data[at:at + length].decode("utf-8")
    except UnicodeDecodeError:
        return 0
    return length if len(char) == 1 and ord(char) >= 0xA0 else 0


def _escape(byte):
    return _ESCAPES.get(byte, "\\%03o" % byte)


def quote_name(name):
    """`name` (str or bytes) as a message shows it before a colon."""
    data = os.fsencode(name)
    quote, single, double_will_do = not data, False, True
    at = 0
    while at < len(data):
        byte = data[at]
        if byte >= 0x80:
            length = _printable_utf8(data, at)
            if not length:
                quote, double_will_do = True, False
            at += max(length, 1)
            continue
        if byte < 0x20 or byte == 0x7F:
            quote, double_will_do = True, False
        elif byte == 0x27:
            quote = single = True
        elif byte == 0x3A:
            quote = True  # the colon that follows would make it ambiguous
        elif byte in _PLAIN:
            pass
        elif byte == 0x20:
            quote = True
        elif byte in b"#~":  # special at the start of a word only
            if at == 0:
                quote = True
            else:
                double_will_do = False
        elif byte in b"{}":  # special as a word of their own only
            if len(data) == 1:
                quote = True
            else:
                double_will_do = False
        elif byte in _SPECIAL:
            quote, double_will_do = True, False
        at += 1
    text = data.decode("utf-8", "replace")
    if not quote:
        return text
    if single and double_will_do:
        return '"' + text + '"'
    out, in_escapes, at = ["'"], False, 0
    while at < len(data):
        byte = data[at]
        length = _printable_utf8(data, at) if byte >= 0x80 else 0
        if (byte >= 0x80 and not length) or byte < 0x20 or byte == 0x7F:
            if not in_escapes:
                out.append("'$'")
            in_escapes = True
            out.append(_escape(byte))
            at += 1
            continue
        if byte == 0x27:
            out.append("'\\''")
            in_escapes = False
            at += 1
            continue
        if in_escapes:
            out.append("''")
        in_escapes = False
        length = length or 1
        out.append(data[at:at + length].decode("utf-8"))
        at += length
    out.append("'")
    return "".join(out)
