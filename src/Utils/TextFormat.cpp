// TextFormat.cpp: printf-style formatting into a string that grows to fit.
#include "Engine/Utils/TextFormat.h"
#include "Engine/Utils/LanguageTable.h"

#include <stdio.h>

#include <windows.h>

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

namespace
{
  const char kHex[] = "0123456789ABCDEF";

  // The length of the well-formed UTF-8 sequence at text[at] (its lead byte
  // at least 0x80) and its code point; 0 when the bytes there are no such
  // sequence (a stray continuation byte, a cut sequence, an overlong form, a
  // surrogate, a value past U+10FFFF).
  size_t DecodeUtf8(const std::string &text, size_t at, unsigned &codePoint)
  {
    const unsigned char lead = (unsigned char)text[at];
    size_t length;
    unsigned lowest;
    if (lead >= 0xC2 && lead <= 0xDF)
    {
      length = 2;
      lowest = 0x80;
      codePoint = lead & 0x1F;
    }
    else if (lead >= 0xE0 && lead <= 0xEF)
    {
      length = 3;
      lowest = 0x800;
      codePoint = lead & 0x0F;
    }
    else if (lead >= 0xF0 && lead <= 0xF4)
    {
      length = 4;
      lowest = 0x10000;
      codePoint = lead & 0x07;
    }
    else
      return 0;
    if (text.size() - at < length)
      return 0;
    for (size_t i = 1; i < length; ++i)
    {
      const unsigned char next = (unsigned char)text[at + i];
      if ((next & 0xC0) != 0x80)
        return 0;
      codePoint = (codePoint << 6) | (next & 0x3F);
    }
    if (codePoint < lowest || codePoint > 0x10FFFF || (codePoint >= 0xD800 && codePoint <= 0xDFFF))
      return 0;
    return length;
  }

  // "<0x85>": a byte of no known encoding.
  void AppendByteEscape(std::string &result, unsigned char byte)
  {
    result += "<0x";
    result += kHex[byte >> 4];
    result += kHex[byte & 15];
    result += '>';
  }

  // "<U+000A>", "<U+E0041>": a character, at least four digits.
  void AppendCharacterEscape(std::string &result, unsigned codePoint)
  {
    result += "<U+";
    int shift = 28;
    while (shift > 12 && (codePoint >> shift) == 0)
      shift -= 4;
    for (; shift >= 0; shift -= 4)
      result += kHex[(codePoint >> shift) & 15];
    result += '>';
  }
}

namespace
{
  struct THiddenRange
  {
    unsigned first, last;
  };

  // Made from the Unicode data by tools/hidden-characters.py: a list kept by
  // hand missed fillers, variation selectors and the code points Unicode
  // reserves for characters that show nothing, all of which can hide text
  // in a log line just as well.
  const THiddenRange kHiddenRanges[] = {
#include "HiddenCharacters.inc"
  };
}

bool IsHiddenControl(unsigned codePoint)
{
  if (codePoint < 0x80)
    return false;
  size_t low = 0, high = sizeof(kHiddenRanges) / sizeof(kHiddenRanges[0]);
  while (low < high)
  {
    const size_t middle = low + (high - low) / 2;
    if (codePoint < kHiddenRanges[middle].first)
      high = middle;
    else if (codePoint > kHiddenRanges[middle].last)
      low = middle + 1;
    else
      return true;
  }
  return false;
}

std::string EscapeControlCharacters(const std::string &text)
{
  std::string result;
  result.reserve(text.size());
  size_t at = 0;
  while (at < text.size())
  {
    const unsigned char byte = (unsigned char)text[at];
    if (byte < 0x80)
    {
      if (byte >= 0x20 && byte != 0x7F && byte != '<')
        result += (char)byte;
      else
        AppendCharacterEscape(result, byte);
      ++at;
      continue;
    }
    unsigned codePoint = 0;
    const size_t length = DecodeUtf8(text, at, codePoint);
    if (length == 0)
    {
      // Not UTF-8: each such byte on its own, so that no viewer joins it
      // with what follows into a character of some other encoding.
      AppendByteEscape(result, byte);
      ++at;
    }
    else
    {
      if (IsHiddenControl(codePoint))
        AppendCharacterEscape(result, codePoint);
      else
        result.append(text, at, length);
      at += length;
    }
  }
  return result;
}

std::string EscapeControlCharacters(const char *text)
{
  return EscapeControlCharacters(std::string(text ? text : ""));
}

std::string EscapeAnsiText(const std::string &text)
{
  // The system's code page to UTF-8 through UTF-16. Text the code page
  // does not hold as it stands (or that the conversion refuses) is escaped
  // byte by byte, as text of no known encoding is.
  if (text.empty() || text.size() > 0x3FFFFFFF)
    return EscapeControlCharacters(text);
  const int wideLength = MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, text.data(), (int)text.size(), NULL, 0);
  if (wideLength <= 0)
    return EscapeControlCharacters(text);
  std::u16string wide((size_t)wideLength, u'\0');
  MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, text.data(), (int)text.size(), (LPWSTR)&wide[0], wideLength);
  return EscapeWideText(wide.data(), wide.size());
}

std::string EscapeWideText(const char16_t *text, size_t length)
{
  if (!text || length == 0 || length > 0x3FFFFFFF)
    return std::string();
  return EscapeControlCharacters(WideToUtf8(std::u16string(text, length)));
}
