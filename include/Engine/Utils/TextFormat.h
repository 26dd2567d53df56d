// TextFormat.h
//
// printf-style formatting into a std::string that grows to fit, so that a
// long name or number is never cut short by a fixed buffer. The format is
// always the program's own literal (the attribute makes the compiler check
// it); text from files or the registry goes in as an argument, never as the
// format.
#pragma once

#include <stdarg.h>

#include <string>

std::string FormatText(const char *format, ...) __attribute__((format(printf, 1, 2)));
std::string FormatTextV(const char *format, va_list args) __attribute__((format(printf, 1, 0)));
