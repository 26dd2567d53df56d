// Outside text in the log: its control characters are escaped, so that it
// stays on the line it is part of.
#include "support/GTest.h"
#include "support/LogCapture.h"

#include "Engine/Utils/Log.h"
#include "Engine/Utils/Node.h"
#include "Engine/Utils/TextFormat.h"

TEST(EscapeControlCharacters, EscapesWhatCouldBreakOrDisguiseALineAndNothingElse)
{
  struct
  {
    std::string text;
    const char *expected;
  } cases[] = {
      {"plain text: name.xml", "plain text: name.xml"},
      // A backslash is doubled, so a written "\n" is not an escaped line feed.
      {"C:\\path\\name.xml", "C:\\\\path\\\\name.xml"},
      {"a\\nb", "a\\\\nb"},
      {"a\r\nb", "a\\r\\nb"},
      {"tab\there", "tab\\there"},
      {"\x1b[31mred", "\\x1b[31mred"},
      {std::string("nul\0end", 7), "nul\\x00end"},
      {"del\x7f", "del\\x7f"},
      // Letters outside ASCII stay: Cyrillic, accented, CJK, one past the BMP.
      {"\xd0\xbf\xd1\x80\xd0\xb8", "\xd0\xbf\xd1\x80\xd0\xb8"},
      {"Jos\xc3\xa9 \xe5\x90\x8d\xe5\x89\x8d \xf0\x9f\x98\x80", "Jos\xc3\xa9 \xe5\x90\x8d\xe5\x89\x8d \xf0\x9f\x98\x80"},
      // C1 controls as raw bytes (no UTF-8) and as characters (NEL, CSI).
      {"a\x85" "b\x9b" "c", "a\\x85b\\x9bc"},
      {"a\xc2\x85" "b\xc2\x9b" "c\xc2\x80", "a\\u0085b\\u009bc\\u0080"},
      // Not UTF-8: a stray continuation, a cut sequence, overlong forms, a
      // surrogate, past U+10FFFF, bytes that never occur, a Latin-1 letter.
      {"\x80x", "\\x80x"},
      {"\xe2\x80", "\\xe2\\x80"},
      {"\xe2\x80x", "\\xe2\\x80x"},
      {"\xc0\xaf\xe0\x80\x8a", "\\xc0\\xaf\\xe0\\x80\\x8a"},
      {"\xed\xa0\x80", "\\xed\\xa0\\x80"},
      {"\xf4\x90\x80\x80", "\\xf4\\x90\\x80\\x80"},
      {"\xfe\xff", "\\xfe\\xff"},
      {"Jos\xe9", "Jos\\xe9"},
      // Bidirectional marks, embeddings, overrides, isolates; the line and
      // paragraph separators.
      {"a\xe2\x80\xaegnp.exe", "a\\u202egnp.exe"},
      {"\xe2\x80\xaa\xe2\x80\xab\xe2\x80\xac\xe2\x80\xad", "\\u202a\\u202b\\u202c\\u202d"},
      {"\xe2\x81\xa6\xe2\x81\xa7\xe2\x81\xa8\xe2\x81\xa9", "\\u2066\\u2067\\u2068\\u2069"},
      {"\xe2\x80\x8e\xe2\x80\x8f\xd8\x9c", "\\u200e\\u200f\\u061c"},
      {"x\xe2\x80\xa8" "12:00:00:0000 - y\xe2\x80\xa9", "x\\u202812:00:00:0000 - y\\u2029"},
      // Neighbours of the escaped ranges stay.
      {"\xc2\xa0\xe2\x80\x8d\xe2\x80\xaf\xe2\x81\xa5\xe2\x81\xaa\xd8\x9b", "\xc2\xa0\xe2\x80\x8d\xe2\x80\xaf\xe2\x81\xa5\xe2\x81\xaa\xd8\x9b"},
      {"", ""},
  };
  for (const auto &c : cases)
    EXPECT_EQ(c.expected, EscapeControlCharacters(c.text)) << c.expected;
  EXPECT_EQ("", EscapeControlCharacters((const char *)NULL));
}

TEST(EscapeControlCharacters, TextOfTheSystemCodePageAndUtf16KeepsItsLetters)
{
  EXPECT_EQ("C:\\\\x\\r\\n12:00:00:0000 - y", EscapeAnsiText("C:\\x\r\n12:00:00:0000 - y"));
  const char16_t wide[] = u"Jos\u00e9 \u540d\u524d\r\n\u202e";
  EXPECT_EQ("Jos\xc3\xa9 \xe5\x90\x8d\xe5\x89\x8d\\r\\n\\u202e", EscapeWideText(wide, 10));
  EXPECT_EQ("", EscapeWideText(nullptr, 3));
  // In the code page, a letter is converted; bytes the code page does not
  // hold are escaped as bytes.
  if (GetACP() == 1252)
  {
    EXPECT_EQ("Jos\xc3\xa9 d\xe2\x80\x99", EscapeAnsiText("Jos\xe9 d\x92"));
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
       "Settings: value \"CrLf\" holds \"2: x\\r\\n12:00:00:0000 - forged\", which is no number; the default 9 is "
       "used\n"},
      {"Name\r\n12:00:00:0000 - forged", std::string("\x05\0\0\0", 4), REG_DWORD,
       "Settings: value \"Name\\r\\n12:00:00:0000 - forged\" is of registry type 4, not text; it is ignored\n"},
  };
  Node tree;
  tree.GetValue("CrLf") = NodeValue(9);
  for (const auto &c : cases)
    SetRaw(c.name, c.data, c.type);
  TestSupport::CLogMark log;
  ASSERT_TRUE(tree.LoadFromRegistry(HKEY_LOCAL_MACHINE, m_key));
  for (const auto &c : cases)
    EXPECT_EQ(1, log.Count(c.logged)) << c.logged << "\n" << log.Text();
  EXPECT_EQ(0, log.Count("\n12:00:00:0000 - forged"));
  EXPECT_EQ(9, tree.GetValue("CrLf").GetInt());
}
