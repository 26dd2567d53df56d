// Outside text in the log: its control characters are escaped, so that it
// stays on the line it is part of.
#include "support/GTest.h"
#include "support/LogCapture.h"

#include "Engine/Utils/Log.h"
#include "Engine/Utils/Node.h"
#include "Engine/Utils/TextFormat.h"

TEST(EscapeControlCharacters, EscapesEveryControlCharacterAndNothingElse)
{
  struct
  {
    std::string text;
    const char *expected;
  } cases[] = {
      {"plain text, C:\\path\\name.xml", "plain text, C:\\path\\name.xml"},
      {"a\r\nb", "a\\r\\nb"},
      {"tab\there", "tab\\there"},
      {"\x1b[31mred", "\\x1b[31mred"},
      {std::string("nul\0end", 7), "nul\\x00end"},
      {"del\x7f", "del\\x7f"},
      {"\xd0\xbf\xd1\x80\xd0\xb8", "\xd0\xbf\xd1\x80\xd0\xb8"},
      {"", ""},
  };
  for (const auto &c : cases)
    EXPECT_EQ(c.expected, EscapeControlCharacters(c.text)) << c.expected;
  EXPECT_EQ("", EscapeControlCharacters((const char *)NULL));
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
