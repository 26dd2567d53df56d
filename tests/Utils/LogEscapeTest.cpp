// Outside text in the log: its control characters are escaped, so that it
// stays on the line it is part of.
#include "support/GTest.h"
#include "support/LogCapture.h"

#include <stdio.h>

#include <functional>
#include <vector>

#include "Engine/Utils/Log.h"
#include "Engine/Utils/Node.h"
#include "Engine/Utils/TextFormat.h"
// The data the log-escape fuzz target reads, read the same way.
#include "../../fuzz/text/HiddenCharacterMap.h"

TEST(EscapeControlCharacters, EscapesWhatCouldBreakOrDisguiseALineAndNothingElse)
{
  struct
  {
    std::string text;
    const char *expected;
  } cases[] = {
      {"plain text: name.xml", "plain text: name.xml"},
      // Paths keep their backslashes as Windows writes them, a network path
      // too; a written "\n" is two characters, told from an escaped one.
      {"C:\\path\\name.xml", "C:\\path\\name.xml"},
      {"\\\\server\\share\\a.mp3", "\\\\server\\share\\a.mp3"},
      {"a\\nb \\x41 \\u202e", "a\\nb \\x41 \\u202e"},
      // "<" starts every escape, so it is one itself; ">" alone is plain.
      {"<U+000A> <0x85> a<b>c", "<U+003C>U+000A> <U+003C>0x85> a<U+003C>b>c"},
      {"a\r\nb", "a<U+000D><U+000A>b"},
      {"tab\there", "tab<U+0009>here"},
      {"\x1b[31mred", "<U+001B>[31mred"},
      {std::string("nul\0end", 7), "nul<U+0000>end"},
      {"del\x7f", "del<U+007F>"},
      // Letters outside ASCII stay: Cyrillic, accented, CJK, one past the BMP.
      {"\xd0\xbf\xd1\x80\xd0\xb8", "\xd0\xbf\xd1\x80\xd0\xb8"},
      {"Jos\xc3\xa9 \xe5\x90\x8d\xe5\x89\x8d \xf0\x9f\x98\x80", "Jos\xc3\xa9 \xe5\x90\x8d\xe5\x89\x8d \xf0\x9f\x98\x80"},
      // C1 controls as raw bytes (no UTF-8) and as characters (NEL, CSI).
      {"a\x85" "b\x9b" "c", "a<0x85>b<0x9B>c"},
      {"a\xc2\x85" "b\xc2\x9b" "c\xc2\x80", "a<U+0085>b<U+009B>c<U+0080>"},
      // Not UTF-8: a stray continuation, a cut sequence, overlong forms, a
      // surrogate, past U+10FFFF, bytes that never occur, a Latin-1 letter.
      {"\x80x", "<0x80>x"},
      {"\xe2\x80", "<0xE2><0x80>"},
      {"\xe2\x80x", "<0xE2><0x80>x"},
      {"\xc0\xaf\xe0\x80\x8a", "<0xC0><0xAF><0xE0><0x80><0x8A>"},
      {"\xed\xa0\x80", "<0xED><0xA0><0x80>"},
      {"\xf4\x90\x80\x80", "<0xF4><0x90><0x80><0x80>"},
      {"\xfe\xff", "<0xFE><0xFF>"},
      {"Jos\xe9", "Jos<0xE9>"},
      // Bidirectional marks, embeddings, overrides, isolates; the line and
      // paragraph separators.
      {"a\xe2\x80\xaegnp.exe", "a<U+202E>gnp.exe"},
      {"\xe2\x80\xaa\xe2\x80\xab\xe2\x80\xac\xe2\x80\xad", "<U+202A><U+202B><U+202C><U+202D>"},
      {"\xe2\x81\xa6\xe2\x81\xa7\xe2\x81\xa8\xe2\x81\xa9", "<U+2066><U+2067><U+2068><U+2069>"},
      {"\xe2\x80\x8e\xe2\x80\x8f\xd8\x9c", "<U+200E><U+200F><U+061C>"},
      {"x\xe2\x80\xa8" "12:00:00:0000 - y\xe2\x80\xa9", "x<U+2028>12:00:00:0000 - y<U+2029>"},
      // Format characters that show nothing: the soft hyphen, the Mongolian
      // vowel separator, zero-width space, non-joiner and joiner, the word
      // joiner and invisible operators, the byte order mark, interlinear
      // annotations, and the tag characters (past the BMP: five digits).
      {"\xc2\xad\xe1\xa0\x8e\xe2\x80\x8b\xe2\x80\x8c\xe2\x80\x8d", "<U+00AD><U+180E><U+200B><U+200C><U+200D>"},
      {"\xe2\x81\xa0\xe2\x81\xa4\xef\xbb\xbf\xef\xbf\xb9\xef\xbf\xbb", "<U+2060><U+2064><U+FEFF><U+FFF9><U+FFFB>"},
      {"gnp\xf3\xa0\x80\x81\xf3\xa0\x80\xa0\xf3\xa0\x81\xbf.exe", "gnp<U+E0001><U+E0020><U+E007F>.exe"},
      // Neighbours of the escaped ranges stay (more in the table below).
      {"\xc2\xa0\xc2\xac\xc2\xae\xe1\xa0\x8a\xe1\xa0\x90\xe2\x80\x8a\xe2\x80\xaf\xe2\x81\xb0\xd8\x9b",
       "\xc2\xa0\xc2\xac\xc2\xae\xe1\xa0\x8a\xe1\xa0\x90\xe2\x80\x8a\xe2\x80\xaf\xe2\x81\xb0\xd8\x9b"},
      {"\xef\xbb\xbe\xef\xbf\xbc\xf3\xa1\x80\x80", "\xef\xbb\xbe\xef\xbf\xbc\xf3\xa1\x80\x80"},
      {"", ""},
  };
  for (const auto &c : cases)
    EXPECT_EQ(c.expected, EscapeControlCharacters(c.text)) << c.expected;
  EXPECT_EQ("", EscapeControlCharacters((const char *)NULL));
}

namespace
{
  std::string Utf8(unsigned c)
  {
    std::string out;
    if (c < 0x80)
      out += (char)c;
    else if (c < 0x800)
      out += {(char)(0xC0 | (c >> 6)), (char)(0x80 | (c & 0x3F))};
    else if (c < 0x10000)
      out += {(char)(0xE0 | (c >> 12)), (char)(0x80 | ((c >> 6) & 0x3F)), (char)(0x80 | (c & 0x3F))};
    else
      out += {(char)(0xF0 | (c >> 18)), (char)(0x80 | ((c >> 12) & 0x3F)), (char)(0x80 | ((c >> 6) & 0x3F)),
              (char)(0x80 | (c & 0x3F))};
    return out;
  }
}

// Characters that show nothing, beyond the bidirectional and zero-width
// ones: fillers, combining and variation selectors, Khmer inherent vowels,
// Egyptian, shorthand and musical format controls, and the code points
// Unicode reserves for more of them. Each range is tried at its ends and
// inside, each between printable neighbours that must stay as they are.
TEST(EscapeControlCharacters, EscapesEveryCharacterThatShowsNothing)
{
  const struct
  {
    unsigned first, last;
  } hidden[] = {
      {0x206A, 0x206F},   {0x034F, 0x034F},   {0x115F, 0x1160},   {0x3164, 0x3164},     {0xFFA0, 0xFFA0},
      {0x17B4, 0x17B5},   {0x180B, 0x180F},   {0xFE00, 0xFE0F},   {0xE0100, 0xE01EF},   {0x13430, 0x1343F},
      {0x1BCA0, 0x1BCA3}, {0x1D173, 0x1D17A}, {0x2065, 0x2065},   {0xFFF0, 0xFFF8},     {0xE0000, 0xE0FFF},
      // Format characters that do show a mark still hide what they attach to.
      {0x0600, 0x0605},   {0x06DD, 0x06DD},   {0x110BD, 0x110BD},
  };
  for (const auto &range : hidden)
    for (unsigned c : {range.first, range.first + (range.last - range.first) / 2, range.last})
    {
      char escape[16];
      snprintf(escape, sizeof(escape), "<U+%04X>", c);
      EXPECT_EQ(std::string("a") + escape + "b", EscapeControlCharacters("a" + Utf8(c) + "b")) << escape;
      EXPECT_TRUE(IsHiddenControl(c)) << escape;
    }
  const unsigned shown[] = {0x2070,  0x034E,  0x0350,  0x115E,  0x1161,  0x3163,  0x3165,  0xFF9F,  0xFFA1,
                            0x17B3,  0x17B6,  0x180A,  0x1810,  0xFDFF,  0xFE10,  0x1342E, 0x13441, 0x1BC9F,
                            0x1BCA4, 0x1D172, 0x1D17B, 0xFFEE,  0xFFFC,  0xE1000, 0xDFFFD, 0x0606,  0x10FFFD};
  for (unsigned c : shown)
  {
    EXPECT_EQ("a" + Utf8(c) + "b", EscapeControlCharacters("a" + Utf8(c) + "b")) << std::hex << c;
    EXPECT_FALSE(IsHiddenControl(c)) << std::hex << c;
  }
}

// The escaping's table against the Unicode data the log-escape fuzz target
// reads, for every code point: a range left out of the table (or one too
// many) is named by its ends. ASCII is the escaping's own (its controls and
// "<"), and a surrogate is no character: UTF-8 of one is escaped byte by byte.
namespace
{
  // The runs of code points (0 to 0x10FFFF) where got differs from want,
  // each as "U+first..U+last should (not) be hidden".
  std::vector<std::string> WrongRanges(const std::function<bool(unsigned)> &got,
                                       const std::function<bool(unsigned)> &want)
  {
    std::vector<std::string> wrong;
    unsigned first = 0;
    int run = -1; // -1: right; 0: hidden but should not be; 1: should be hidden
    for (unsigned c = 0; c <= 0x110000; ++c)
    {
      int kind = -1;
      if (c < 0x110000)
      {
        const bool wanted = want(c);
        if (got(c) != wanted)
          kind = wanted ? 1 : 0;
      }
      if (kind == run)
        continue;
      if (run >= 0)
      {
        char range[64];
        snprintf(range, sizeof(range), "U+%04X..U+%04X should%s be hidden", first, c - 1, run ? "" : " not");
        wrong.push_back(range);
      }
      first = c;
      run = kind;
    }
    return wrong;
  }
}

TEST(EscapeControlCharacters, TheTableHoldsEveryHiddenCharacterOfTheData)
{
  const std::vector<bool> hidden = HiddenCharacterMap::Read();
  ASSERT_TRUE(HiddenCharacterMap::Understood(hidden));
  EXPECT_EQ(std::vector<std::string>(),
            WrongRanges(IsHiddenControl, [&](unsigned c) { return c >= 0x80 && hidden[c]; }))
      << "IsHiddenControl";
  EXPECT_EQ(std::vector<std::string>(),
            WrongRanges([](unsigned c) { return EscapeControlCharacters(Utf8(c)) != Utf8(c); },
                        [&](unsigned c) { return hidden[c] || c == '<' || (c >= 0xD800 && c <= 0xDFFF); }))
      << "EscapeControlCharacters";
}

TEST(EscapeControlCharacters, TextOfTheSystemCodePageAndUtf16KeepsItsLetters)
{
  EXPECT_EQ("C:\\x<U+000D><U+000A>12:00:00:0000 - y", EscapeAnsiText("C:\\x\r\n12:00:00:0000 - y"));
  // A tag character comes as a surrogate pair.
  const char16_t wide[] = u"Jos\u00e9 \u540d\u524d\r\n\u202e\U000E0041<";
  EXPECT_EQ("Jos\xc3\xa9 \xe5\x90\x8d\xe5\x89\x8d<U+000D><U+000A><U+202E><U+E0041><U+003C>", EscapeWideText(wide, 13));
  EXPECT_EQ("", EscapeWideText(nullptr, 3));
  // In the code page, a letter is converted; bytes the code page does not
  // hold are escaped as bytes.
  if (GetACP() == 1252)
  {
    EXPECT_EQ("C:\\Musique\\\xc3\x89t\xc3\xa9 d\xe2\x80\x99", EscapeAnsiText("C:\\Musique\\\xc9t\xe9 d\x92"));
    EXPECT_EQ("soft<U+00AD>hyphen", EscapeAnsiText("soft\xadhyphen"));
  }
}

namespace
{
  class RegistryLogTest : public testing::Test
  {
  protected:
    void SetUp() override { m_key = TestSupport::UniqueRegistryKey("LogEscape"); }
    void TearDown() override { TestSupport::DeleteRegistryTree(HKEY_LOCAL_MACHINE, m_key); }

    void SetRaw(const std::string &name, const std::string &data, DWORD type)
    {
      HKEY key;
      ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExA(HKEY_LOCAL_MACHINE, m_key.c_str(), 0, NULL, 0,
                                               KEY_SET_VALUE | KEY_WOW64_64KEY, NULL, &key, NULL));
      RegSetValueExA(key, name.c_str(), 0, type, (const BYTE *)data.c_str(), (DWORD)data.size());
      RegCloseKey(key);
    }

    std::string m_key;
  };
}

// A registry value or name holding CR LF and a forged stamp is logged on
// one line, its control characters escaped.
TEST_F(RegistryLogTest, ARegistryValueWithALineBreakStaysOnOneLine)
{
  ForgetSettingWarnings();
  struct
  {
    std::string name;
    std::string data;
    DWORD type;
    const char *logged;
  } cases[] = {
      {"CrLf", "2: x\r\n12:00:00:0000 - forged", REG_SZ,
       "Settings: value \"CrLf\" holds \"2: x<U+000D><U+000A>12:00:00:0000 - forged\", which is no number; the default 9 is "
       "used\n"},
      {"Name\r\n12:00:00:0000 - forged", std::string("\x05\0\0\0", 4), REG_DWORD,
       "Settings: value \"Name<U+000D><U+000A>12:00:00:0000 - forged\" is of registry type 4, not text; it is ignored\n"},
  };
  Node tree;
  tree.GetValue("CrLf") = NodeValue(9);
  for (const auto &c : cases)
    SetRaw(c.name, c.data, c.type);
  TestSupport::CLogMark log;
  ASSERT_TRUE(tree.LoadFromRegistry(HKEY_LOCAL_MACHINE, m_key));
  for (const auto &c : cases)
    EXPECT_EQ(1, log.Count(c.logged)) << c.logged << "\n" << log.Text();
  EXPECT_EQ(0, log.Count(" - 12:00:00:0000 - forged"));
  EXPECT_EQ(9, tree.GetValue("CrLf").GetInt());
}
