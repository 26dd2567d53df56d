// TextFormat.cpp: printf-style formatting into a string that grows to fit.
#include "Engine/Utils/TextFormat.h"

#include <stdio.h>

std::string FormatTextV(const char *format, va_list args)
{
  // One try into a small buffer on the stack; a longer text is formatted
  // again into a string of its exact length.
  char small[256];
  va_list copy;
  va_copy(copy, args);
  int length = vsnprintf(small, sizeof(small), format, copy);
  va_end(copy);
  if (length <= 0)
    return std::string();
  if ((size_t)length < sizeof(small))
    return std::string(small, (size_t)length);
  std::string result((size_t)length, '\0');
  vsnprintf(&result[0], (size_t)length + 1, format, args);
  return result;
}

std::string FormatText(const char *format, ...)
{
  va_list args;
  va_start(args, format);
  std::string result = FormatTextV(format, args);
  va_end(args);
  return result;
}

std::string EscapeControlCharacters(const std::string &text)
{
  static const char kHex[] = "0123456789abcdef";
  std::string result;
  result.reserve(text.size());
  for (char c : text)
  {
    unsigned char byte = (unsigned char)c;
    if (byte >= 0x20 && byte != 0x7F)
    {
      result += c;
      continue;
    }
    result += '\\';
    switch (byte)
    {
    case '\r': result += 'r'; break;
    case '\n': result += 'n'; break;
    case '\t': result += 't'; break;
    default:
      result += 'x';
      result += kHex[byte >> 4];
      result += kHex[byte & 15];
      break;
    }
  }
  return result;
}

std::string EscapeControlCharacters(const char *text)
{
  return EscapeControlCharacters(std::string(text ? text : ""));
}
