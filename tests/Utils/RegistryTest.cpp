// Tests of the registry helpers and the line splitting.
#include "support/GTest.h"

#include "Engine/Utils/Registry.h"
#include "Engine/Utils/SystemUtils.h"

namespace
{
  // SetUp takes a key name from TestSupport::UniqueRegistryKey and TearDown deletes that whole
  // tree under HKEY_LOCAL_MACHINE, so each test writes under its own key and leaves nothing
  // behind.
  class RegistryTest : public testing::Test
  {
  protected:
    void SetUp() override { m_strKey = TestSupport::UniqueRegistryKey("Registry"); }
    void TearDown() override { TestSupport::DeleteRegistryTree(HKEY_LOCAL_MACHINE, m_strKey); }

    // Writes a value with an exact type and byte count, bypassing the helpers under test, so reads
    // can meet values WriteRegistryString would not make, such as a REG_DWORD or a string without
    // its terminating zero.
    void SetRaw(const char *name, DWORD type, const void *data, DWORD size)
    {
      HKEY key;
      ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExA(HKEY_LOCAL_MACHINE, m_strKey.c_str(), 0, NULL, 0,
                                               KEY_SET_VALUE | KEY_WOW64_64KEY, NULL, &key, NULL));
      RegSetValueExA(key, name, 0, type, (const BYTE *)data, size);
      RegCloseKey(key);
    }

    std::string m_strKey;
  };
}

TEST_F(RegistryTest, StringsRoundTripInThe64BitView)
{
  EXPECT_TRUE(IsWindows64());
  // KEY_WOW64_64KEY is added only when the second argument is true: KEY_READ with true gives
  // KEY_READ | KEY_WOW64_64KEY, and with false it stays KEY_READ.
  EXPECT_EQ(KEY_READ | KEY_WOW64_64KEY, RegistryAccess(KEY_READ, true));
  EXPECT_EQ(KEY_READ, RegistryAccess(KEY_READ, false));

  const char *values[] = {"plain", "with blanks and \xE4 8-bit", "3: C:\\Path\\music.ogg", ""};
  for (const char *value : values)
  {
    ASSERT_EQ(S_OK, WriteRegistryString(HKEY_LOCAL_MACHINE, m_strKey.c_str(), "Value", value));
    // The sentinel shows whether the read wrote the output at all.
    std::string read = "unchanged";
    EXPECT_EQ(S_OK, ReadRegistryString(HKEY_LOCAL_MACHINE, m_strKey.c_str(), "Value", read));
    // An empty value reads as success and leaves the output alone.
    EXPECT_EQ(*value ? std::string(value) : std::string("unchanged"), read);
  }

  // The 64-bit view is the one a plain 64-bit open sees.
  HKEY key;
  ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyExA(HKEY_LOCAL_MACHINE, m_strKey.c_str(), 0, KEY_READ, &key));
  RegCloseKey(key);
}

TEST_F(RegistryTest, MissingAndMistypedValuesFailAndLeaveTheOutput)
{
  DWORD number = 7;
  SetRaw("Number", REG_DWORD, &number, sizeof(number));
  // Three bytes here include the terminating zero of "12".
  SetRaw("Text", REG_SZ, "12", 3);
  // Three bytes leave out the zero, so the reader must end the string itself; the case below
  // expects exactly "abc".
  SetRaw("Unterminated", REG_SZ, "abc", 3);

  struct Case
  {
    const char *subkey;
    const char *name;
    HRESULT expected;
    const char *result;
  };
  std::string missingKey = m_strKey + "\\Missing";
  // Each failing read (wrong type, absent value, absent subkey) must return E_FAIL and leave
  // "before" in the output.
  const Case cases[] = {
    {m_strKey.c_str(), "Text", S_OK, "12"},
    {m_strKey.c_str(), "Unterminated", S_OK, "abc"},
    {m_strKey.c_str(), "Number", E_FAIL, "before"},
    {m_strKey.c_str(), "Absent", E_FAIL, "before"},
    {missingKey.c_str(), "Text", E_FAIL, "before"},
  };
  for (const Case &c : cases)
  {
    std::string value = "before";
    EXPECT_EQ(c.expected, ReadRegistryString(HKEY_LOCAL_MACHINE, c.subkey, c.name, value)) << c.name;
    EXPECT_EQ(c.result, value) << c.name;
  }

  DWORD read = 1;
  EXPECT_EQ(S_OK, ReadRegistryDword(m_strKey.c_str(), "Number", read));
  EXPECT_EQ(7u, read);
  read = 1;
  EXPECT_EQ(E_FAIL, ReadRegistryDword(m_strKey.c_str(), "Text", read));
  EXPECT_EQ(E_FAIL, ReadRegistryDword(m_strKey.c_str(), "Absent", read));
  // Neither failed DWORD read touched the output.
  EXPECT_EQ(1u, read);
}

TEST(SplitStorageLines, MergesSeparatorRuns)
{
  struct Case
  {
    std::string text;
    std::vector<std::string> lines;
  };
  // For example, "a\r\n\r\nb" gives a and b, because a run of separators counts as one break,
  // while "\nx\n" gives empty lines at both ends and "" gives none.
  const Case cases[] = {
    {"a\r\n\r\nb", {"a", "b"}},
    {"one\ntwo\rthree", {"one", "two", "three"}},
    {"\nx\n", {"", "x", ""}},
    {"single", {"single"}},
    {"", {}},
  };
  for (const Case &c : cases)
  {
    // Starting with "kept" shows that the lines are appended to the vector rather than replacing
    // it.
    std::vector<std::string> lines = {"kept"};
    SplitStorageLines(c.text.data(), c.text.size(), lines);
    std::vector<std::string> expected = {"kept"};
    expected.insert(expected.end(), c.lines.begin(), c.lines.end());
    EXPECT_EQ(expected, lines) << c.text;
  }
}

TEST(CpuSpeed, MeasuresAPlausibleClock)
{
  CpuSpeed speed;
  // The bounds only check that the measured clock is plausible.
  EXPECT_GT(speed.m_nMHz, 100);
  EXPECT_LT(speed.m_nMHz, 20000);
}
