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
// of one log line. The log is UTF-8 (the program's own texts are), and the
// text is read as UTF-8: what it could use to end its line, begin a stamped
// one of its own, or make a viewer show the line other than it is written
// becomes an escape:
// - a backslash: "\\", so that a written "\n" is told from an escaped one;
// - controls below 0x20 and DEL: "\r", "\n", "\t", else "\x1b";
// - a byte that is not part of well-formed UTF-8 (a stray C1 byte, a cut
//   or overlong sequence, a surrogate, a text in another code page): "\x85";
// - the C1 controls (NEL among them), the bidirectional marks, embeddings,
//   overrides and isolates (U+061C, U+200E, U+200F, U+202A-U+202E,
//   U+2066-U+2069) and the line and paragraph separators (U+2028, U+2029):
//   "\u202e".
// Every other character, non-ASCII letters among them, stays as it is.
// Null is empty.
std::string EscapeControlCharacters(const std::string &text);
std::string EscapeControlCharacters(const char *text);

// The same for text in the system's ANSI code page (what the "A" calls of
// Windows give: paths, registry strings, user names), converted to UTF-8
// first so that its letters stay letters; and for UTF-16 text (what the
// "W" calls give).
std::string EscapeAnsiText(const std::string &text);
std::string EscapeWideText(const char16_t *text, size_t length);

// Whether a character is one of the valid ones escaped above: a C1 control,
// a bidirectional mark, embedding, override or isolate, a line or paragraph
// separator.
bool IsHiddenControl(unsigned codePoint);
