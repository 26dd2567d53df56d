// Tests of the typed settings tree: paths, the registry layout and the text form.
#include "support/GTest.h"
#include "support/LogCapture.h"

#include "Engine/Utils/Log.h"
#include "Engine/Utils/TextFormat.h"
#include "Engine/Utils/Node.h"

namespace
{
  class SettingsTreeTest : public testing::Test
  {
  protected:
    void SetUp() override { m_strKey = TestSupport::UniqueRegistryKey("Settings"); }
    void TearDown() override { TestSupport::DeleteRegistryTree(HKEY_LOCAL_MACHINE, m_strKey); }

    // Raw REG_SZ data of a value in the 64-bit view; "<missing>" when absent.
    std::string RawValue(const std::string &subkey, const char *name)
    {
      HKEY key;
      if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, subkey.c_str(), 0, KEY_READ | KEY_WOW64_64KEY, &key))
        return "<no key>";
      char data[256] = "";
      DWORD size = sizeof(data) - 1, type = 0;
      LONG result = RegQueryValueExA(key, name, NULL, &type, (BYTE *)data, &size);
      RegCloseKey(key);
      if (result != ERROR_SUCCESS)
        return "<missing>";
      EXPECT_EQ((DWORD)REG_SZ, type);
      // The data is stored without a terminating zero; the A call may add one.
      if (size && data[size - 1] == 0)
        --size;
      return std::string(data, size);
    }

    void SetRaw(const char *name, const std::string &data, DWORD type = REG_SZ)
    {
      HKEY key;
      ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExA(HKEY_LOCAL_MACHINE, m_strKey.c_str(), 0, NULL, 0,
                                               KEY_SET_VALUE | KEY_WOW64_64KEY, NULL, &key, NULL));
      RegSetValueExA(key, name, 0, type, (const BYTE *)data.c_str(), (DWORD)data.size());
      RegCloseKey(key);
    }

    std::string m_strKey;
  };
}

TEST(SettingsTree, PathsCreateSubtreesAndRefuseToRunThroughValues)
{
  Node tree;
  NodeValue &created = tree.GetValue("a/b");
  EXPECT_EQ((unsigned)NodeValue::kNone, created.GetType());
  EXPECT_TRUE(tree.HasValue("a/b", NodeValue::kNone));
  EXPECT_FALSE(tree.HasValue("a/b", NodeValue::kFloat));
  EXPECT_TRUE(tree.HasValue("a", NodeValue::kSubtree));
  EXPECT_FALSE(tree.HasValue("a/b/c", NodeValue::kNone));

  tree.GetValue("f") = NodeValue(1.5f);
  EXPECT_THROW(tree.GetValue("f/x"), Node::KeyNotFound);
  EXPECT_FLOAT_EQ(1.5f, tree.GetValue("f").GetFloat());
  EXPECT_FALSE(tree.HasValue("f/x", NodeValue::kNone));

  // The fallback answers for an empty first path, which stays as type none.
  tree.GetValue("fallback") = NodeValue(9);
  EXPECT_EQ(9, tree.GetValueWithFallback("first", "fallback").GetInt());
  EXPECT_TRUE(tree.HasValue("first", NodeValue::kNone));
  tree.GetValue("first") = NodeValue(3);
  EXPECT_EQ(3, tree.GetValueWithFallback("first", "fallback").GetInt());
}

TEST(SettingsTree, AccessorsAnswerOnlyForTheirOwnType)
{
  NodeValue f(0.25f), i(-4), t("text"), none;
  EXPECT_FLOAT_EQ(0.25f, f.GetFloat());
  EXPECT_EQ(0, f.GetInt());
  EXPECT_EQ(-4, i.GetInt());
  EXPECT_TRUE(i.GetBool());
  EXPECT_FALSE(f.GetBool());
  EXPECT_EQ("", i.GetString());
  EXPECT_EQ("text", t.GetString());
  EXPECT_EQ(nullptr, t.GetNode());
  EXPECT_EQ((unsigned)NodeValue::kNone, none.GetType());
}

TEST(SettingsTree, AssigningOverASubtreeReplacesItAndCopiesAreIndependent)
{
  Node tree;
  tree.GetValue("s/x") = NodeValue(1);
  Node copy(tree);
  copy.GetValue("s/x") = NodeValue(2);
  EXPECT_EQ(1, tree.GetValue("s/x").GetInt());

  // The old subtree goes with the assignment; the entry is a plain value now.
  tree.GetValue("s") = NodeValue("plain");
  EXPECT_EQ("plain", tree.GetValue("s").GetString());
  EXPECT_FALSE(tree.HasValue("s/x", NodeValue::kInteger));

  // Moving a subtree out of its own parent entry keeps it alive.
  tree.GetValue("p/q/r") = NodeValue(5);
  tree.GetValue("p") = std::move(tree.GetValue("p/q"));
  EXPECT_EQ(5, tree.GetValue("p/r").GetInt());
}

TEST_F(SettingsTreeTest, EveryTypeRoundTripsThroughTheRegistry)
{
  Node saved;
  saved.GetValue("Float") = NodeValue(0.5f);
  saved.GetValue("Int") = NodeValue(7);
  saved.GetValue("Text") = NodeValue("abc");
  saved.GetValue("Empty") = NodeValue("");
  saved.GetValue("None");
  saved.GetValue("s/Inner") = NodeValue(1);
  ASSERT_TRUE(saved.SaveToRegistry(HKEY_LOCAL_MACHINE, m_strKey));

  EXPECT_EQ("1: 0.500000", RawValue(m_strKey, "Float"));
  EXPECT_EQ("2: 7", RawValue(m_strKey, "Int"));
  EXPECT_EQ("3: abc", RawValue(m_strKey, "Text"));
  EXPECT_EQ("3: ", RawValue(m_strKey, "Empty"));
  EXPECT_EQ("<missing>", RawValue(m_strKey, "None"));
  EXPECT_EQ("2: 1", RawValue(m_strKey + "\\s", "Inner"));

  // Declared defaults, then the registry on top; an empty text clears one.
  Node loaded;
  loaded.GetValue("Float") = NodeValue(9.0f);
  loaded.GetValue("Empty") = NodeValue("default text");
  loaded.GetValue("Untouched") = NodeValue(42);
  ASSERT_TRUE(loaded.LoadFromRegistry(HKEY_LOCAL_MACHINE, m_strKey));
  EXPECT_FLOAT_EQ(0.5f, loaded.GetValue("Float").GetFloat());
  EXPECT_EQ(7, loaded.GetValue("Int").GetInt());
  EXPECT_EQ("abc", loaded.GetValue("Text").GetString());
  EXPECT_TRUE(loaded.HasValue("Empty", NodeValue::kText));
  EXPECT_EQ("", loaded.GetValue("Empty").GetString());
  EXPECT_EQ(42, loaded.GetValue("Untouched").GetInt());
  EXPECT_EQ(1, loaded.GetValue("s/Inner").GetInt());

  EXPECT_FALSE(loaded.LoadFromRegistry(HKEY_LOCAL_MACHINE, m_strKey + "\\Missing"));
}

TEST_F(SettingsTreeTest, ValuesOfTheWrongFormLeaveTheDefault)
{
  struct Case
  {
    const char *data;
    unsigned type;
    int intValue;
    const char *text;
  };
  const Case cases[] = {
    {"2: 010", NodeValue::kInteger, 8, ""},
    {"2: 0x10", NodeValue::kInteger, 16, ""},
    {"3: a\tb", NodeValue::kText, 0, "a"},
    {"4: x", NodeValue::kInteger, -1, ""},       // unknown type: ignored
    {"x", NodeValue::kInteger, -1, ""},          // no prefix: ignored
    {"2: abc", NodeValue::kInteger, -1, ""},     // no number: default stays
    {"1:0.5", NodeValue::kInteger, -1, ""},      // prefix without blank
    // Past 32 bits: the nearest end of an int, in both C runtimes.
    {"2: 4294967296", NodeValue::kInteger, 2147483647, ""},
    {"2: -4294967296", NodeValue::kInteger, -2147483647 - 1, ""},
    {"2: 0x100000000", NodeValue::kInteger, 2147483647, ""},
    {"2: 99999999999999999999999", NodeValue::kInteger, 2147483647, ""},
    {"2: 2147483647", NodeValue::kInteger, 2147483647, ""},
    {"2: -2147483648", NodeValue::kInteger, -2147483647 - 1, ""},
  };
  for (size_t i = 0; i < sizeof(cases) / sizeof(cases[0]); ++i)
    SetRaw(("V" + std::to_string(i)).c_str(), cases[i].data);
  std::string longText(3000, 'z');
  SetRaw("Long", "3: " + longText);

  Node tree;
  for (size_t i = 0; i < sizeof(cases) / sizeof(cases[0]); ++i)
    tree.GetValue("V" + std::to_string(i)) = NodeValue(-1);
  // A text setting takes the text (an integer one would keep its default).
  tree.GetValue("V2") = NodeValue("");
  tree.GetValue("Long") = NodeValue("short");
  ASSERT_TRUE(tree.LoadFromRegistry(HKEY_LOCAL_MACHINE, m_strKey));
  for (size_t i = 0; i < sizeof(cases) / sizeof(cases[0]); ++i)
  {
    const NodeValue &value = tree.GetValue("V" + std::to_string(i));
    EXPECT_EQ(cases[i].type, value.GetType()) << cases[i].data;
    EXPECT_EQ(cases[i].intValue, value.GetInt()) << cases[i].data;
    EXPECT_EQ(cases[i].text, value.GetString()) << cases[i].data;
  }
  // Data beyond the reading buffer is skipped, not overrun.
  EXPECT_EQ("short", tree.GetValue("Long").GetString());
}

// Every stored value the reader refuses is logged with its name and what is
// used instead, once however often the key is read; the tree keeps its value.
TEST_F(SettingsTreeTest, RefusedValuesAreLoggedOnceWithWhatIsUsed)
{
  ForgetSettingWarnings();
  struct
  {
    const char *name;
    std::string data;
    DWORD type;
    NodeValue declared;
    const char *logged; // null: nothing is logged
  } cases[] = {
    {"AsDword", std::string("\x05\0\0\0", 4), REG_DWORD, NodeValue(7),
     "Settings: value \"AsDword\" is of registry type 4, not text; the default 7 is used\n"},
    {"StrayDword", std::string("\x05\0\0\0", 4), REG_DWORD, NodeValue(),
     "Settings: value \"StrayDword\" is of registry type 4, not text; it is ignored\n"},
    {"TooLong", "2: " + std::string(2100, '1'), REG_SZ, NodeValue(3),
     "Settings: value \"TooLong\" is longer than 2048 bytes; the default 3 is used\n"},
    {"TextForNumber", "3: 1", REG_SZ, NodeValue(1),
     "Settings: value \"TextForNumber\" holds \"3: 1\" where an integer belongs; the default 1 is used\n"},
    {"NumberForText", "2: 5", REG_SZ, NodeValue("en"),
     "Settings: value \"NumberForText\" holds \"2: 5\" where text belongs; the default \"en\" is used\n"},
    {"NoPrefix", "50", REG_SZ, NodeValue(50),
     "Settings: value \"NoPrefix\" holds \"50\" without a type prefix; the default 50 is used\n"},
    {"NoNumber", "2: abc", REG_SZ, NodeValue(9),
     "Settings: value \"NoNumber\" holds \"2: abc\", which is no number; the default 9 is used\n"},
    {"PastInt", "2: 4294967296", REG_SZ, NodeValue(),
     "Settings: value \"PastInt\" holds \"2: 4294967296\", a number past the range of an integer; it is read as "
     "2147483647\n"},
    // Raw values of the key (a long playlist) are not the tree's: no line.
    {"PlayList", std::string(3000, 'p'), REG_SZ, NodeValue(), nullptr},
  };
  for (const auto &c : cases)
    SetRaw(c.name, c.data, c.type);

  TestSupport::CLogMark logMark;
  Node tree;
  for (const auto &c : cases)
    if (c.declared.GetType() != NodeValue::kNone)
      tree.GetValue(c.name) = c.declared;
  ASSERT_TRUE(tree.LoadFromRegistry(HKEY_LOCAL_MACHINE, m_strKey));
  ASSERT_TRUE(tree.LoadFromRegistry(HKEY_LOCAL_MACHINE, m_strKey));
  std::string log = logMark.Text();
  for (const auto &c : cases)
  {
    SCOPED_TRACE(c.name);
    if (std::string(c.name) == "PastInt")
    {
      EXPECT_EQ(2147483647, tree.GetValue(c.name).GetInt());
    }
    else if (c.declared.GetType() != NodeValue::kNone)
    {
      const NodeValue &value = tree.GetValue(c.name);
      EXPECT_EQ(c.declared.GetType(), value.GetType());
      EXPECT_EQ(c.declared.GetInt(), value.GetInt());
      EXPECT_EQ(c.declared.GetString(), value.GetString());
    }
    else
      EXPECT_EQ(0u, tree.GetEntries().count(c.name));
    if (c.logged)
    {
      size_t first = log.find(c.logged);
      EXPECT_NE(std::string::npos, first);
      EXPECT_EQ(std::string::npos, log.find(c.logged, first + 1)) << "logged twice";
    }
  }
  EXPECT_EQ(std::string::npos, log.find("PlayList"));
}

TEST(SettingsTree, TextFormRoundTrips)
{
  Node saved;
  saved.GetValue("a") = NodeValue(2.5f);
  saved.GetValue("sub/b") = NodeValue(-3);
  saved.GetValue("sub/c") = NodeValue("two words");
  saved.GetValue("none");
  std::string file = TestSupport::TempDir() + "settings.txt";
  ASSERT_TRUE(saved.SaveToFile(file));

  Node loaded;
  ASSERT_TRUE(loaded.LoadFromFile(file));
  EXPECT_FLOAT_EQ(2.5f, loaded.GetValue("a").GetFloat());
  EXPECT_EQ(-3, loaded.GetValue("sub/b").GetInt());
  EXPECT_EQ("two words", loaded.GetValue("sub/c").GetString());
  EXPECT_FALSE(loaded.HasValue("none", NodeValue::kNone));
  EXPECT_FALSE(loaded.LoadFromFile(TestSupport::TempDir() + "missing.txt"));
}

// The text form's integers read as atoi does (decimal), but a number past
// 32 bits is held to the nearest end of an int in both C runtimes, with a
// line.
TEST(SettingsTree, TextFormNumbersPast32Bits)
{
  std::string file = TestSupport::TempDir() + "past32.txt";
  std::string text = "big\n2\n4294967296\nsmall\n2\n-4294967296\nplain\n2\n010\n";
  HANDLE handle = CreateFileA(file.c_str(), GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, NULL);
  ASSERT_NE(INVALID_HANDLE_VALUE, handle);
  DWORD written = 0;
  WriteFile(handle, text.data(), (DWORD)text.size(), &written, NULL);
  CloseHandle(handle);

  ForgetSettingWarnings();
  TestSupport::CLogMark logMark;
  Node loaded;
  ASSERT_TRUE(loaded.LoadFromFile(file));
  EXPECT_EQ(2147483647, loaded.GetValue("big").GetInt());
  EXPECT_EQ(-2147483647 - 1, loaded.GetValue("small").GetInt());
  EXPECT_EQ(10, loaded.GetValue("plain").GetInt());
  EXPECT_NE(std::string::npos, logMark.Text().find("Settings: \"big\" in " + EscapeAnsiText(file) +
                                                   " holds \"4294967296\", a number past the range of an "
                                                   "integer; it is read as 2147483647\n"))
    << logMark.Text();
}

// A settings key nested deeper than the tree reads (600 subkeys, one inside
// the other, each with a value, and a value whose name nests 600 levels
// through "/"): no crash, everything down to the bound is read, nothing
// below it, and one line names the key where the tree was cut. The tree
// then copies, saves and frees without running out of stack.
TEST_F(SettingsTreeTest, DeepKeysAreCutAtTheBoundWithALine)
{
  const unsigned kLevels = 600;
  HKEY key;
  ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExA(HKEY_LOCAL_MACHINE, m_strKey.c_str(), 0, NULL, 0,
                                           KEY_ALL_ACCESS | KEY_WOW64_64KEY, NULL, &key, NULL));
  std::string slashes;
  for (unsigned level = 0; level < kLevels; ++level)
    slashes += "s/";
  std::string deepName = slashes + "v";
  RegSetValueExA(key, deepName.c_str(), 0, REG_SZ, (const BYTE *)"2: 1", 4);
  // Windows itself stops at 512 levels below the hive; this Wine does not.
  unsigned made = 0;
  for (unsigned level = 1; level <= kLevels; ++level)
  {
    HKEY child;
    LONG created = RegCreateKeyExA(key, "k", 0, NULL, 0, KEY_ALL_ACCESS | KEY_WOW64_64KEY, NULL, &child, NULL);
    if (created != ERROR_SUCCESS && level > 500)
      break;
    ASSERT_EQ(ERROR_SUCCESS, created) << level;
    made = level;
    RegCloseKey(key);
    key = child;
    std::string data = "2: " + std::to_string(level);
    RegSetValueExA(key, "v", 0, REG_SZ, (const BYTE *)data.c_str(), (DWORD)data.size());
  }
  RegCloseKey(key);

  ForgetSettingWarnings();
  TestSupport::CLogMark logMark;
  Node tree;
  ASSERT_TRUE(tree.LoadFromRegistry(HKEY_LOCAL_MACHINE, m_strKey));
  std::string log = logMark.Text();

  // Level n of the key is level n of the tree: "k/k/.../v".
  unsigned deepest = made < Node::kMaxDepth ? made : Node::kMaxDepth;
  std::string path;
  for (unsigned level = 1; level <= deepest; ++level)
    path += "k/";
  EXPECT_TRUE(tree.HasValue(path + "v", NodeValue::kInteger));
  EXPECT_EQ((int)deepest, tree.GetValue(path + "v").GetInt());
  EXPECT_FALSE(tree.HasValue(path + "k", NodeValue::kSubtree));
  EXPECT_FALSE(tree.HasValue("s", NodeValue::kSubtree));

  // The first cut is the key below level 512 where there is one, else the
  // value that nests through "/".
  size_t line = log.find("Settings: registry key \"" +
                         EscapeAnsiText(m_strKey + (made > Node::kMaxDepth ? "\\k\\k\\" : "\\s/s/")));
  ASSERT_NE(std::string::npos, line) << log;
  std::string text = log.substr(line, log.find('\n', line) - line);
  EXPECT_NE(std::string::npos, text.find(made > Node::kMaxDepth
                                           ? "lies deeper than 512 levels; it and 1 more keys or values that deep "
                                             "are not read"
                                           : "lies deeper than 512 levels; it and 0 more keys or values that deep "
                                             "are not read"))
    << text;
  EXPECT_EQ(std::string::npos, log.find("lies deeper", line + text.size())) << "one line";

  // The tree that came from the key copies, saves and reads back whole.
  Node copy(tree);
  EXPECT_EQ((int)deepest, copy.GetValue(path + "v").GetInt());
  std::string savedKey = m_strKey + "\\Saved";
  ASSERT_TRUE(copy.SaveToRegistry(HKEY_LOCAL_MACHINE, savedKey));
  Node reread;
  ASSERT_TRUE(reread.LoadFromRegistry(HKEY_LOCAL_MACHINE, savedKey));
  EXPECT_EQ((int)deepest, reread.GetValue(path + "v").GetInt());
  copy = reread;
  EXPECT_EQ(1, copy.GetValue("k/v").GetInt());
  std::string file = TestSupport::TempDir() + "deep.txt";
  EXPECT_TRUE(copy.SaveToFile(file));
}
