// Path separators in text of a code page: found by its letters, so that a
// letter whose second byte is 0x5C (a backslash's byte) neither splits a
// path nor counts as its end.
#include "support/GTest.h"

#include <string>

#include "Engine/Utils/PathSeparators.h"

// Names on code page 932, and the same bytes read on 1252, where each byte
// is a letter of its own and 0x5C is a backslash.
TEST(PathSeparators, DoubleByteLettersAreNoSeparators)
{
  const size_t npos = std::string::npos;
  const struct
  {
    const char *name;  // as the user sees it
    const char *bytes; // on code page 932
    bool backslashByte;
  } cases[] = {
      {u8"\u8868", "\x95\x5C", true},  // 表
      {u8"\u30bd", "\x83\x5C", true},  // ソ
      {u8"\u80fd", "\x94\x5C", true},  // 能
      {u8"\u5341", "\x8F\x5C", true},  // 十
      {u8"\u4e88", "\x97\x5C", true},  // 予
      {u8"\u7533", "\x90\x5C", true},  // 申
      {u8"\u30dd", "\x83\x7C", false}, // ポ: its second byte is a bar's
      {"Orvane", "Orvane", false},
  };
  const char kNameCharacters[] = "\\/:*?\"<>|";
  for (const auto &c : cases)
  {
    const std::string name = c.bytes;
    SCOPED_TRACE(std::string("user ") + c.name);
    const std::string folder = "C:\\Logs\\" + name;
    // The last letter of the folder is the name's: no separator there.
    EXPECT_EQ(7u, FindLastPathSeparator(folder, 932));
    EXPECT_FALSE(EndsWithPathSeparator(folder, 932));
    std::string joined = folder;
    AppendPathSeparator(joined, 932);
    EXPECT_EQ(folder + "\\", joined);
    AppendPathSeparator(joined, 932);
    EXPECT_EQ(folder + "\\", joined) << "a folder that ends in a separator gets no second one";
    // The name at the start, inside and at the end of a path.
    const std::string path = name + "\\" + name + "\\Orvane Clock.log";
    EXPECT_EQ(name.size(), FindPathSeparator(path, 0, 932));
    EXPECT_EQ(2 * name.size() + 1, FindPathSeparator(path, name.size() + 1, 932));
    EXPECT_EQ(2 * name.size() + 1, FindLastPathSeparator(path, 932));
    EXPECT_EQ(npos, FindPathSeparator(name, 0, 932, kNameCharacters)) << "the name holds no path character";
    // Read byte by byte (code page 1252) the same bytes do hold one.
    const size_t lastByte = name.size() - 1;
    EXPECT_EQ(c.backslashByte ? folder.size() - 1 : 7u, FindLastPathSeparator(folder, 1252));
    EXPECT_EQ(c.backslashByte, EndsWithPathSeparator(folder, 1252));
    EXPECT_EQ(c.bytes[1] == '|' || c.backslashByte ? lastByte : npos,
              FindPathSeparator(name, 0, 1252, kNameCharacters));
  }
}

TEST(PathSeparators, EdgesOfTheText)
{
  const size_t npos = std::string::npos;
  // A lead byte at the very end stands alone.
  EXPECT_EQ(1u, FindLastPathSeparator("a\\\x95", 932));
  EXPECT_FALSE(EndsWithPathSeparator("a\\\x95", 932));
  EXPECT_TRUE(EndsWithCutLetter("a\\\x95", 932));
  EXPECT_FALSE(EndsWithCutLetter("a\\\x95", 1252));
  EXPECT_FALSE(EndsWithCutLetter("\x95\x5C", 932));
  EXPECT_TRUE(EndsWithCutLetter("\x95\x5C\x95", 932));
  EXPECT_FALSE(EndsWithCutLetter("", 932));
  // Forward slashes only when asked for; a NUL is never a separator.
  EXPECT_EQ(npos, FindPathSeparator("a/b", 0, 932));
  EXPECT_EQ(1u, FindPathSeparator("a/b", 0, 932, "\\/"));
  EXPECT_EQ(npos, FindPathSeparator(std::string("a\0b", 3), 0, 932));
  EXPECT_EQ(npos, FindLastPathSeparator("", 932));
  EXPECT_FALSE(EndsWithPathSeparator("", 932));
  std::string empty;
  AppendPathSeparator(empty, 932);
  EXPECT_EQ("\\", empty);
  // The system's code page when none is named.
  EXPECT_EQ(FindLastPathSeparator("C:\\a\\\x95\\", GetACP()), FindLastPathSeparator("C:\\a\\\x95\\"));
}
