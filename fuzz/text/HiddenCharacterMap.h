// HiddenCharacterMap.h: the characters a log line must not hold as they are,
// read from the Unicode data lines tools/hidden-characters.py copied
// (controls, format characters, separators, default ignorables) into a map
// of every code point: a reading of the data of its own, not the escaping's
// table. The log-escape fuzz target judges every result by it, and the
// escaping's test compares the table with it for every code point.
#pragma once

#include <string>
#include <vector>

namespace HiddenCharacterMap
{
  const char kData[] =
#include "HiddenCharacterData.inc"
      ;

  inline int HexDigit(char c)
  {
    if (c >= '0' && c <= '9')
      return c - '0';
    if (c >= 'A' && c <= 'F')
      return c - 'A' + 10;
    return -1;
  }

  inline unsigned ParseHex(const std::string &text, size_t &at)
  {
    unsigned value = 0;
    while (at < text.size() && HexDigit(text[at]) >= 0)
      value = value * 16 + (unsigned)HexDigit(text[at++]);
    return value;
  }

  // Whether the data names each code point from 0 to 0x10FFFF.
  inline std::vector<bool> Read()
  {
    std::vector<bool> hidden(0x110000, false);
    const std::string data(kData);
    size_t start = 0;
    while (start < data.size())
    {
      size_t end = data.find('\n', start);
      if (end == std::string::npos)
        end = data.size();
      const std::string line = data.substr(start, end - start);
      start = end + 1;
      size_t at = 0;
      const unsigned first = ParseHex(line, at);
      if (at == 0)
        continue;
      unsigned last = first;
      if (line.compare(at, 2, "..") == 0)
      {
        at += 2;
        last = ParseHex(line, at);
      }
      const size_t category = line.rfind(';');
      const std::string kind = category == std::string::npos ? std::string() : line.substr(category + 1);
      const bool marked = kind == "Cc" || kind == "Cf" || kind == "Zl" || kind == "Zp" ||
                          kind == " Default_Ignorable_Code_Point";
      for (unsigned c = first; marked && c <= last && c < hidden.size(); ++c)
        hidden[c] = true;
    }
    return hidden;
  }

  // A data file the reading above misunderstood would make every verdict
  // wrong: a few characters it must have found, and a letter it must not.
  inline bool Understood(const std::vector<bool> &hidden)
  {
    return hidden.size() == 0x110000 && hidden[0x0A] && hidden[0x85] && hidden[0x202E] && hidden[0x2028] &&
           hidden[0xE0100] && !hidden['A'];
  }
}
