// LogEscapeTarget.cpp: the escaping of outside text into the log
// (EscapeControlCharacters, and the same after the system's code page or
// UTF-16). The edits build what the escaping has to see through: cut and
// overlong UTF-8, surrogates, C1 bytes and characters, bidirectional
// controls, line separators, characters that show nothing (format
// characters, fillers, variation selectors, reserved default ignorables),
// tag characters, texts that look like escapes.
//
// Every result must be one line of well-formed UTF-8 that no viewer shows
// other than written: no control byte, no C1, bidirectional, separator or
// invisible character, every "<" the start of a well-formed escape
// ("<U+000A>" with uppercase digits, four or more and no more than needed;
// "<0x85>" for a byte that is not UTF-8) of something that needs one. The
// result of EscapeControlCharacters must give back the input exactly when
// its escapes are read back (so that no two texts log alike). An input is
// accepted when it held something to escape.
#include "core/Fuzz.h"

#include <stdio.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "Engine/Utils/TextFormat.h"
#include "HiddenCharacterMap.h"

namespace
{
  const size_t kMaxInput = 1 << 16;

  void AppendUtf8(std::string &out, unsigned codePoint)
  {
    if (codePoint < 0x80)
      out += (char)codePoint;
    else if (codePoint < 0x800)
    {
      out += (char)(0xC0 | (codePoint >> 6));
      out += (char)(0x80 | (codePoint & 0x3F));
    }
    else if (codePoint < 0x10000)
    {
      out += (char)(0xE0 | (codePoint >> 12));
      out += (char)(0x80 | ((codePoint >> 6) & 0x3F));
      out += (char)(0x80 | (codePoint & 0x3F));
    }
    else
    {
      out += (char)(0xF0 | (codePoint >> 18));
      out += (char)(0x80 | ((codePoint >> 12) & 0x3F));
      out += (char)(0x80 | ((codePoint >> 6) & 0x3F));
      out += (char)(0x80 | (codePoint & 0x3F));
    }
  }

  std::vector<bool> ReadHiddenMap()
  {
    std::vector<bool> hidden = HiddenCharacterMap::Read();
    if (!HiddenCharacterMap::Understood(hidden))
    {
      fprintf(stderr, "log-escape: the Unicode data lines were not understood\n");
      abort();
    }
    return hidden;
  }

  bool Hidden(unsigned c)
  {
    static const std::vector<bool> hidden = ReadHiddenMap();
    return c < hidden.size() && hidden[c];
  }

  [[noreturn]] void Fail(const char *what, const std::string &text)
  {
    fprintf(stderr, "log-escape: %s (%u bytes of result)\n", what, (unsigned)text.size());
    abort();
  }

  // Reads the escape at escaped[at] (a "<") into back; gives its length.
  size_t ReadEscape(const std::string &escaped, size_t at, std::string &back)
  {
    const bool character = escaped.compare(at, 3, "<U+") == 0;
    if (!character && escaped.compare(at, 3, "<0x") != 0)
      Fail("a \"<\" starts no known escape", escaped);
    size_t end = escaped.find('>', at + 3);
    if (end == std::string::npos)
      Fail("an escape without its end", escaped);
    const size_t digits = end - at - 3;
    if (character ? digits < 4 || digits > 6 : digits != 2)
      Fail("an escape with a wrong count of digits", escaped);
    unsigned value = 0;
    for (size_t i = 0; i < digits; ++i)
    {
      int digit = HiddenCharacterMap::HexDigit(escaped[at + 3 + i]);
      if (digit < 0)
        Fail("an escape with a bad digit", escaped);
      value = value * 16 + (unsigned)digit;
    }
    if (!character)
    {
      if (value < 0x80)
        Fail("an ASCII byte escaped as a byte", escaped);
      back += (char)value;
    }
    else
    {
      if (digits > 4 && escaped[at + 3] == '0')
        Fail("an escape with more digits than it needs", escaped);
      if (!Hidden(value) && value != '<')
        Fail("a character escaped that needs none", escaped);
      AppendUtf8(back, value);
    }
    return end + 1 - at;
  }

  // Checks a result as a log line takes it; gives back what its escapes
  // stand for.
  std::string CheckAndReadBack(const std::string &escaped)
  {
    std::string back;
    size_t at = 0;
    while (at < escaped.size())
    {
      const unsigned char byte = (unsigned char)escaped[at];
      if (byte == '<')
      {
        at += ReadEscape(escaped, at, back);
        continue;
      }
      if (byte < 0x80)
      {
        if (Hidden(byte))
          Fail("a control byte passed", escaped);
        back += (char)byte;
        ++at;
        continue;
      }
      // Well-formed UTF-8 only, and no hidden character in it.
      size_t length = byte >= 0xC2 && byte <= 0xDF ? 2 : byte >= 0xE0 && byte <= 0xEF ? 3
                    : byte >= 0xF0 && byte <= 0xF4 ? 4 : 0;
      if (length == 0 || at + length > escaped.size())
        Fail("a byte that is not UTF-8 passed", escaped);
      unsigned codePoint = byte & (0x7F >> length);
      for (size_t i = 1; i < length; ++i)
      {
        const unsigned char next = (unsigned char)escaped[at + i];
        if ((next & 0xC0) != 0x80)
          Fail("a cut UTF-8 sequence passed", escaped);
        codePoint = (codePoint << 6) | (next & 0x3F);
      }
      static const unsigned kLowest[] = {0, 0, 0x80, 0x800, 0x10000};
      if (codePoint < kLowest[length] || codePoint > 0x10FFFF || (codePoint >= 0xD800 && codePoint <= 0xDFFF))
        Fail("an overlong form, a surrogate or a code past Unicode passed", escaped);
      if (Hidden(codePoint))
        Fail("a C1, bidirectional, separator or invisible character passed", escaped);
      back.append(escaped, at, length);
      at += length;
    }
    return back;
  }

  class CLogEscapeTarget : public CFuzzTarget
  {
  public:
    CLogEscapeTarget() : CFuzzTarget("log-escape") {}

    void Seeds(std::vector<std::string> &seeds) override
    {
      seeds.push_back("C:\\ProgramData\\Brantwick\\Logs\\user\\Orvane Clock.log");
      seeds.push_back("title\r\n12:00:00:0000 - forged line");
      seeds.push_back("a literal \\n and \\x41 and \\u202e, <U+000A> and <0x85>, <U+00E9 <0x <");
      seeds.push_back("soft\xc2\xadhyphen zero\xe2\x80\x8bwidth \xef\xbb\xbf tags\xf3\xa0\x80\x81\xf3\xa0\x81\x81\xf3\xa0\x81\xbf");
      seeds.push_back("Jos\xc3\xa9 \xe5\x90\x8d\xe5\x89\x8d \xf0\x9f\x98\x80 \xd0\xbf\xd1\x80\xd0\xb8");
      seeds.push_back("gnp\xe2\x80\xae.exe\xe2\x80\xa8x\xc2\x85y\x85z\xff");
      seeds.push_back("Jos\xe9 d\x92 \x81\x8d");
    }

    bool Mutate(std::string &input, CFuzzRandom &random) override
    {
      static const char *const kPieces[] = {
        "\\", "\\n", "\\x", "\\u", "\\\\", "\r\n", "\x1b[2J", "\x7f", "\xc2\x85", "\x85", "\xc2\x9b",
        "\xe2\x80\xae", "\xe2\x80\xaa", "\xe2\x81\xa6", "\xe2\x81\xa9", "\xe2\x80\x8e", "\xd8\x9c",
        "\xe2\x80\xa8", "\xe2\x80\xa9", "\xc0\xaf", "\xe0\x80\xaf", "\xed\xa0\x80", "\xf4\x90\x80\x80",
        "\xf0\x9f", "\xe2\x80", "\xc3", "\x80", "\xbf", "\xfe", "\xff", "\xef\xbb\xbf", "\xc2\xa0",
        "12:00:00:0000 - ", "<", ">", "<U+", "<U+000A>", "<0x", "<0x85>", "\xc2\xad", "\xe1\xa0\x8e",
        "\xe2\x80\x8b", "\xe2\x81\xa0", "\xef\xbf\xb9", "\xf3\xa0\x80\x81", "\xf3\xa0\x81\xbf", "\xf3\xa0\x82\x80",
        // Fillers, variation selectors, reserved ignorables and their
        // printable neighbours.
        "\xe3\x85\xa4", "\xef\xbe\xa0", "\xe1\x85\x9f", "\xcd\x8f", "\xef\xb8\x8f", "\xf3\xa0\x84\x80",
        "\xe2\x81\xa5", "\xef\xbf\xb0", "\xf3\xa0\xbf\xbf", "\xf0\x93\x90\xb0", "\xf0\x9d\x85\xb3",
        "\xe3\x85\xa3", "\xef\xb8\x90", "\xef\xbf\xbc", "\xf3\xa1\x80\x80", "\xd8\x80"};
      std::string piece;
      if (random.OneIn(4))
        piece = random.HostileText();
      else
      {
        size_t times = 1 + random.Below(random.OneIn(8) ? 64 : 3);
        const char *unit = kPieces[random.Below(sizeof(kPieces) / sizeof(kPieces[0]))];
        for (size_t i = 0; i < times; ++i)
          piece += unit;
      }
      if (input.size() + piece.size() > kMaxInput)
        input.clear();
      input.insert(random.Below(input.size() + 1), piece);
      return true;
    }

    bool Run(const std::string &input) override
    {
      const std::string escaped = EscapeControlCharacters(input);
      if (CheckAndReadBack(escaped) != input)
        Fail("the escapes do not read back to the text", escaped);
      CheckAndReadBack(EscapeAnsiText(input));
      // The same bytes as UTF-16 code units (lone surrogates among them).
      std::u16string wide(input.size() / 2, u'\0');
      for (size_t i = 0; i < wide.size(); ++i)
        wide[i] = (char16_t)((unsigned char)input[2 * i] | (unsigned char)input[2 * i + 1] << 8);
      CheckAndReadBack(EscapeWideText(wide.data(), wide.size()));
      return escaped != input;
    }
  };

  ORVANE_FUZZ_TARGET(CLogEscapeTarget);
}
