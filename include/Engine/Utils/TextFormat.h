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
// a script or a library) as part of one log line: control characters
// (below 0x20, and 0x7F) become escapes ("\r", "\n", "\t", "\x1b"), so
// that the text can neither end its line nor begin a stamped one of its
// own. Null is empty.
std::string EscapeControlCharacters(const std::string &text);
std::string EscapeControlCharacters(const char *text);
