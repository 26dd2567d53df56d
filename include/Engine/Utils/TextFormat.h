// TextFormat.h
//
// printf-style formatting into a std::string that grows to fit, so that a
// long name or number is never cut short by a fixed buffer. The format is
// always the program's own literal (the attribute makes the compiler check
// it); text from files or the registry goes in as an argument, never as the
// format, and into the log through EscapeControlCharacters.
#pragma once

#include <stdarg.h>

#include <string>

std::string FormatText(const char *format, ...) __attribute__((format(printf, 1, 2)));
std::string FormatTextV(const char *format, va_list args) __attribute__((format(printf, 1, 0)));

// Text from outside the program (a registry value or name, a name or line
// read from a package, effect file, playlist or values file, a message of
// a script or a library, another program's window title, a path) as part
// of one log line, and only there: what is opened, compared, stored or
// shown anywhere else is the text itself. The log is UTF-8 (the program's
// own texts are), and the text is read as UTF-8: what it could use to end
// its line, begin a stamped one of its own, or make a viewer show the line
// other than it is written becomes an escape in angle brackets, a form no
// Windows name can hold (names cannot contain "<", ">" or controls), so
// that a path keeps its backslashes as Windows writes them:
// - "<" itself: "<U+003C>", so that every "<" of a result starts an escape
//   and no text can forge one;
// - controls below 0x20 and DEL: "<U+000A>";
// - a byte that is not part of well-formed UTF-8 (a stray C1 byte, a cut
//   or overlong sequence, a surrogate, a text in another code page): "<0x85>";
// - the characters IsHiddenControl names: "<U+202E>", "<U+E0041>".
// Hex digits are uppercase, at least four of a character. Every other
// character, non-ASCII letters and backslashes among them, stays as it is.
// Null is empty.
std::string EscapeControlCharacters(const std::string &text);
std::string EscapeControlCharacters(const char *text);

// The same for text in the system's ANSI code page (what the "A" calls of
// Windows give: paths, registry strings, user names), converted to UTF-8
// first so that its letters stay letters; and for UTF-16 text (what the
// "W" calls give).
std::string EscapeAnsiText(const std::string &text);
std::string EscapeWideText(const char16_t *text, size_t length);

// Whether a character from U+0080 up is one of those escaped above
// although valid: a control (the C1 controls), a line or paragraph
// separator (U+2028, U+2029), a format character (general category Cf:
// bidirectional marks, embeddings, overrides and isolates, the soft hyphen,
// zero-width characters, the byte order mark, tag characters, ...) or a
// default ignorable code point (fillers such as U+3164, variation selectors
// U+FE00-U+FE0F and U+E0100-U+E01EF, and the code points Unicode reserves
// for such characters, U+2065, U+FFF0-U+FFF8, U+E0000-U+E0FFF): whatever
// ends, reorders, joins or hides text, or shows nothing. The table is made
// from the Unicode data by tools/hidden-characters.py.
bool IsHiddenControl(unsigned codePoint);
