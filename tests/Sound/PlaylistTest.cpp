// PlaylistTest.cpp: playlist text, playlist files and the PlayList value.
#include "support/GTest.h"
#include "SoundFixtures.h"
#include "Engine/Sound/Playlist.h"
#include "Engine/Storage/DiskStorage.h"
#include "Engine/Utils/TextFormat.h"
#include "Sound/OggStream.h"
#include "support/LogCapture.h"

using namespace SoundFixtures;

namespace
{
  struct PlaylistTest : public ::testing::Test
  {
    void SetUp() override
    {
      first = WriteTempText("first.ogg", "x");
      second = WriteTempText("second.mp3", "x");
    }
    std::string first, second;
  };
}

TEST_F(PlaylistTest, ParsesExistingFilesOnly)
{
  struct
  {
    std::string text;
    std::vector<std::string> expected;
  } cases[] = {
    {first + "\n#comment\n\n" + second + "\n", {first, second}},
    {first + "\n#comment\n\n" + TestSupport::TempDir() + "missing.ogg\n", {first}},
    {first + "\r\n" + second + "\r\n", {first, second}},
    {first, {first}},
    {"", {}},
    {"\n\n#" + first + "\n", {}},
  };
  for (const auto &c : cases)
  {
    Playlist list;
    EXPECT_EQ(!c.expected.empty(), ParsePlaylistText(list, c.text, "")) << c.text;
    EXPECT_EQ(c.expected, list) << c.text;
  }
}

TEST_F(PlaylistTest, EarlierEntriesCountAndStay)
{
  Playlist list = {"kept"};
  EXPECT_TRUE(ParsePlaylistText(list, "Z:\\nothing\\here.ogg\n", ""));
  EXPECT_EQ(Playlist{"kept"}, list);
}

TEST_F(PlaylistTest, JoinedTextRoundTrips)
{
  Playlist list;
  AddPlaylistEntry(list, first);
  AddPlaylistEntry(list, second);
  std::string text;
  JoinPlaylistLines(list, text);
  EXPECT_EQ(first + "\n" + second + "\n", text);
  Playlist back;
  ASSERT_TRUE(ParsePlaylistText(back, text, ""));
  EXPECT_EQ(list, back);

  std::string entry;
  GetPlaylistEntry(back, entry, 1);
  EXPECT_EQ(second, entry);
  ErasePlaylistEntry(back, 0);
  EXPECT_EQ(1, GetPlaylistSize(back));
  EXPECT_EQ(Playlist{second}, back);
  std::string none;
  JoinPlaylistLines(Playlist(), none);
  EXPECT_EQ("", none);
}

TEST_F(PlaylistTest, FileEntriesAreFoundBesideTheFile)
{
  CreateDirectoryA((TestSupport::TempDir() + "Lists").c_str(), NULL);
  std::string inFolder = WriteTempText("Lists\\song.ogg", "x");
  // "first.ogg" is not in Lists, but exists relative to the current folder.
  std::string list = WriteTempText("Lists\\mix.m3u", "#EXTM3U\r\nsong.ogg\r\nfirst.ogg\r\nnone.ogg\r\n");
  Playlist entries;
  ASSERT_TRUE(ReadPlaylistFile(entries, list));
  EXPECT_EQ((Playlist{inFolder, "first.ogg"}), entries);

  Playlist missing;
  EXPECT_FALSE(ReadPlaylistFile(missing, TestSupport::TempDir() + "nothing.m3u"));
}

TEST_F(PlaylistTest, OverlongLineDropsOnlyItself)
{
  std::string text = first + "\n" + std::string(3000, 'a') + "\n" + second + "\n";
  std::string path = WriteTempText("long.m3u", text);
  Playlist entries;
  ASSERT_TRUE(ReadPlaylistFile(entries, path));
  EXPECT_EQ((Playlist{first, second}), entries);
}

TEST_F(PlaylistTest, WrittenFileReadsBack)
{
  std::string path = TestSupport::TempDir() + "written.m3u";
  ASSERT_TRUE(WritePlaylistFile(Playlist{first, second}, path));
  Playlist entries;
  ASSERT_TRUE(ReadPlaylistFile(entries, path));
  EXPECT_EQ((Playlist{first, second}), entries);
}

// A path in the system's code page ("\xC9t\xE9" is "\u00c9t\u00e9" in 1252) is
// logged in one form by every line that names it: the sound lines, the
// playlist's and the storage's alike, as the music player's lines do. Text
// of the code page read as UTF-8 showed its letters as bytes ("<0xC9>t<0xE9>")
// on one line and as letters on the next.
TEST_F(PlaylistTest, ACodePagePathIsLoggedAlikeByEveryLine)
{
  const std::string folder = TestSupport::TempDir() + "Musique \xC9t\xE9";
  ASSERT_TRUE(CreateDirectoryA(folder.c_str(), NULL) || GetLastError() == ERROR_ALREADY_EXISTS);
  const std::string track = folder + "\\\xC9t\xE9.ogg";
  const std::string list = WriteTempText("Musique \xC9t\xE9\\\xC9t\xE9.m3u", std::string(3000, 'a') + "\n");
  const std::string shownFolder = EscapeAnsiText(folder);
  if (GetACP() == 1252)
  {
    ASSERT_NE(std::string::npos, shownFolder.find("Musique \xc3\x89t\xc3\xa9")) << shownFolder;
  }

  TestSupport::CLogMark mark;
  COggStream stream;
  ASSERT_TRUE(stream.Init());
  EXPECT_FALSE(stream.Open(0, track.c_str()));
  Playlist entries;
  ReadPlaylistFile(entries, list);
  EXPECT_FALSE(Storage::AcceptFolderName(folder, "..\\\xC9t\xE9.ogg"));
  const std::string log = mark.Text();
  const std::string lines[] = {
      "m_pOggStream->Open 0 " + EscapeAnsiText(track) + " FAILED",
      "Playlist " + EscapeAnsiText(list) + ": line 1 is longer than",
      "ERROR: Refused to open \"..\\" + EscapeAnsiText("\xC9t\xE9.ogg") + "\" in the folder \"" + shownFolder + "\"",
  };
  for (const std::string &line : lines)
    EXPECT_NE(std::string::npos, log.find(line)) << line << "\n" << log;
  EXPECT_EQ(std::string::npos, log.find("<0xC9>")) << log;
}

// On code page 932 a playlist's file name may hold a letter whose second
// byte is 0x5C ("\u8868.m3u" is 0x95 0x5C ".m3u"): its entries are still
// found in its folder, not in one cut at that byte.
TEST(PlaylistCodePage932, EntriesAreFoundBesideAListNamedSo)
{
  if (!TestSupport::RunsOnCodePage(932))
    GTEST_SKIP() << "runs on code page 932 only";
  const std::string folder = TestSupport::TempDir() + "\x83\x5C";
  ASSERT_TRUE(CreateDirectoryA(folder.c_str(), NULL) || GetLastError() == ERROR_ALREADY_EXISTS);
  for (const char *name : {"\x95\x5C", "\x83\x5C\x83\x74\x83\x42\x83\x41", "\x83\x7C", "mix"})
  {
    SCOPED_TRACE(EscapeAnsiText(name));
    const std::string song = WriteTempText("\x83\x5C\\" + std::string(name) + ".ogg", "x");
    const std::string list = WriteTempText("\x83\x5C\\" + std::string(name) + ".m3u",
                                           std::string(name) + ".ogg\r\n");
    Playlist entries;
    ASSERT_TRUE(ReadPlaylistFile(entries, list));
    EXPECT_EQ(Playlist{song}, entries);
  }
}
