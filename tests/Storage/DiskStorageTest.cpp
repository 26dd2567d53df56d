// Tests of the disk-folder storage.
#include "support/GTest.h"
#include "support/LogCapture.h"

#include <algorithm>

#include "Engine/Storage/DiskStorage.h"
#include "Engine/Utils/Log.h"
#include "Engine/Utils/TextFormat.h"
#include "StorageTests.h"

namespace
{
  void WriteUnixFile(const std::string &path, const std::string &data)
  {
    TestSupport::WriteFileBytes(path, data);
  }

  // Sets a file's last-write time to a Unix time.
  void SetModifiedTime(const std::string &path, long long unixSeconds)
  {
    HANDLE file = CreateFileA(TestSupport::WindowsPath(path).c_str(), FILE_WRITE_ATTRIBUTES, 0,
                              NULL, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, NULL);
    ASSERT_NE(INVALID_HANDLE_VALUE, file);
    const unsigned long long ticks = (unsigned long long)(unixSeconds + 11644473600LL) * 10000000ULL;
    FILETIME time = {(DWORD)ticks, (DWORD)(ticks >> 32)};
    EXPECT_TRUE(SetFileTime(file, NULL, NULL, &time));
    CloseHandle(file);
  }

  // A fresh folder below the test's temporary folder; answers its Windows path.
  std::string MakeFolder(const char *name)
  {
    std::string unixPath = TestSupport::TempDirUnix() + "/" + name;
    TestSupport::MakeDirectory(unixPath);
    return TestSupport::TempDir() + name;
  }

  std::vector<std::string> Sorted(std::vector<std::string> v)
  {
    std::sort(v.begin(), v.end());
    return v;
  }
}

TEST(DiskStorage, RootPathEndsInOneBackslash)
{
  const struct
  {
    const char *path, *root;
  } cases[] = {
    {"Tangents", "Tangents\\"},
    {"C:\\data\\", "C:\\data\\"},
    {"a/", "a/\\"},
    {"", ""},
  };
  for (const auto &c : cases)
  {
    Storage::CDiskStorage disk;
    disk.SetRootPath(c.path);
    EXPECT_EQ(c.root, disk.GetRootPath()) << c.path;
  }
}

TEST(DiskStorage, MissingFolderHoldsNothing)
{
  Storage::CDiskStorage disk;
  disk.SetRootPath((TestSupport::TempDir() + "no-such-folder").c_str());
  std::vector<std::string> names;
  EXPECT_EQ(nullptr, disk.OpenFile("a.txt"));
  EXPECT_FALSE(disk.FindFiles(".*", &names));
  EXPECT_TRUE(names.empty());
  EXPECT_EQ(0, disk.GetFileTime("a.txt"));
}

TEST(DiskStorage, ListsEveryEntryAndMatchesWholeNamesWithoutCase)
{
  std::string folder = MakeFolder("listing");
  std::string unixPath = TestSupport::TempDirUnix() + "/listing";
  WriteUnixFile(unixPath + "/x.XmL", "x");
  WriteUnixFile(unixPath + "/a.xml.bak", "b");
  WriteUnixFile(unixPath + "/DIFFUSE.XML", "d");
  TestSupport::MakeDirectory(unixPath + "/sub");

  Storage::CDiskStorage disk;
  disk.SetRootPath(folder.c_str());
  std::vector<std::string> all;
  EXPECT_TRUE(disk.FindFiles(".*", &all));
  EXPECT_EQ((std::vector<std::string>{".", "..", "DIFFUSE.XML", "a.xml.bak", "sub", "x.XmL"}), Sorted(all));

  std::vector<std::string> xml = {"earlier"};
  EXPECT_TRUE(disk.FindFiles(".*\\.xml", &xml));
  EXPECT_EQ((std::vector<std::string>{"DIFFUSE.XML", "earlier", "x.XmL"}), Sorted(xml));

  // A substring is not a match; a null list only answers.
  EXPECT_FALSE(disk.FindFiles("xml", nullptr));
  EXPECT_TRUE(disk.FindFiles("SUB", nullptr));
}

TEST(DiskStorage, BadPatternIsLoggedAndFindsNothing)
{
  Storage::CDiskStorage disk;
  disk.SetRootPath(TestSupport::TempDir().c_str());
  std::vector<std::string> names;
  EXPECT_FALSE(disk.FindFiles("([a-", &names));
  EXPECT_TRUE(names.empty());
  EXPECT_NE(std::string::npos, MainLog.GetText().find("Error: Invalid file name pattern \"([a-\""));
}

TEST(DiskStorage, FilesReadWithWindowsPathsIntoSubfolders)
{
  std::string folder = MakeFolder("files");
  std::string unixPath = TestSupport::TempDirUnix() + "/files";
  TestSupport::MakeDirectory(unixPath + "/sub");
  WriteUnixFile(unixPath + "/sub/deep.txt", "0123456789");
  SetModifiedTime(unixPath + "/sub/deep.txt", 1234567890);

  Storage::CDiskStorage disk;
  disk.SetRootPath(folder.c_str());
  EXPECT_EQ(1234567890, disk.GetFileTime("sub\\deep.txt"));
  EXPECT_EQ(0, disk.GetFileTime("sub\\missing.txt"));
  EXPECT_EQ(nullptr, disk.OpenFile("sub\\missing.txt"));
  EXPECT_EQ(nullptr, disk.OpenFile("sub"));

  Storage::IStorageFile *file = disk.OpenFile("sub\\deep.txt");
  ASSERT_NE(nullptr, file);
  file->Seek(3);
  EXPECT_EQ(10, file->GetSize());
  EXPECT_EQ(3, file->Tell());

  // GetData leaves the position; a second GetData gives a new buffer.
  const char *data = static_cast<const char *>(file->GetData(4));
  EXPECT_EQ("3456", std::string(data, 4));
  EXPECT_EQ(3, file->Tell());
  file->Seek(0);
  data = static_cast<const char *>(file->GetData(file->GetSize()));
  EXPECT_EQ("0123456789", std::string(data, 10));
  EXPECT_EQ(0, file->Tell());
  file->ReleaseData();

  // A read past the end copies what is left and leaves the rest alone.
  char buffer[8];
  memset(buffer, '#', sizeof(buffer));
  file->Seek(7);
  file->Read(buffer, sizeof(buffer));
  EXPECT_EQ("789#####", std::string(buffer, 8));
  EXPECT_EQ(10, file->Tell());
  disk.CloseFile(file);
  disk.CloseFile(nullptr);
}

TEST(DiskStorage, RelativeRootIsBelowTheCurrentFolder)
{
  char current[MAX_PATH];
  GetCurrentDirectoryA(MAX_PATH, current);
  SetCurrentDirectoryA(TestSupport::TempDir().c_str());
  MakeFolder("Tangents");
  WriteUnixFile(TestSupport::TempDirUnix() + "/Tangents/box.tan", "tan");

  Storage::CDiskStorage disk;
  disk.SetRootPath("Tangents");
  Storage::IStorageFile *file = disk.OpenFile("box.tan");
  ASSERT_NE(nullptr, file);
  EXPECT_EQ("tan", StorageTests::ReadAll(file));
  disk.CloseFile(file);
  SetCurrentDirectoryA(current);
}

// Names from a package or an effect file never reach outside the storage's
// folder: every form that could (parent components however written, drive
// and stream names, absolute, UNC and device paths, device names) is refused
// with a line naming it, while ordinary names with dots and both slashes
// still open. The folder sits two levels below a secret file that each
// escaping name would reach.
TEST(DiskStorage, NamesThatLeaveTheFolderAreRefused)
{
  std::string unixTop = TestSupport::TempDirUnix() + "/escape";
  TestSupport::MakeDirectory(unixTop);
  TestSupport::MakeDirectory(unixTop + "/pack.textures");
  TestSupport::MakeDirectory(unixTop + "/pack.textures/sub");
  WriteUnixFile(unixTop + "/secret.txt", "secret");
  WriteUnixFile(unixTop + "/pack.textures/ok.txt", "ok");
  WriteUnixFile(unixTop + "/pack.textures/..ok.txt", "dots");
  WriteUnixFile(unixTop + "/pack.textures/sub/in.txt", "in");
  WriteUnixFile(unixTop + "/pack.textures/CONFIG.txt", "config");
  const std::string secret = TestSupport::WindowsPath(unixTop + "/secret.txt");
  const std::string secretNoDrive = secret.substr(2); // "\folder\...\secret.txt"

  Storage::CDiskStorage disk;
  disk.SetRootPath((TestSupport::TempDir() + "escape\\pack.textures").c_str());
  const struct
  {
    std::string name;
    const char *content; // null: refused
  } cases[] = {
    {"ok.txt", "ok"},
    {"sub\\in.txt", "in"},
    {"sub/in.txt", "in"},
    {"..ok.txt", "dots"},
    {"CONFIG.txt", "config"},
    {"..\\secret.txt", nullptr},
    {"../secret.txt", nullptr},
    {"sub\\..\\..\\secret.txt", nullptr},
    {"sub/../../secret.txt", nullptr},
    {"..\\..\\..\\..\\..\\..\\..\\..\\..\\..\\etc\\hostname", nullptr},
    {".. \\secret.txt", nullptr},
    {"...\\secret.txt", nullptr},
    {".\\ok.txt", nullptr},
    {"sub\\.\\in.txt", nullptr},
    {secret, nullptr},
    {secretNoDrive, nullptr},
    {"/etc/hostname", nullptr},
    {secret.substr(0, 2) + "..\\..\\secret.txt", nullptr},
    {"\\\\?\\" + secret, nullptr},
    {"\\\\.\\" + secret, nullptr},
    {"\\\\127.0.0.1\\share\\secret.txt", nullptr},
    {"ok.txt:stream", nullptr},
    {"ok.txt::$DATA", nullptr},
    {"CON", nullptr},
    {"nul.txt", nullptr},
    {"sub\\Com1", nullptr},
    {"LPT9.png", nullptr},
    {"CONIN$", nullptr},
    {"AUX .dds", nullptr},
    // Superscript port numbers, as the ANSI code page's byte and as UTF-8.
    {"COM\xB9", nullptr},
    {"lpt\xB2.txt", nullptr},
    {"sub\\Com\xB3 .png", nullptr},
    {"LPT\xB9..", nullptr},
    {"com\xC2\xB2", nullptr},
    {"LPT\xC2\xB3.dds", nullptr},
    {"COM\xC2\xB9 ", nullptr},
    {"", nullptr},
  };
  for (const auto &c : cases)
  {
    SCOPED_TRACE(c.name);
    TestSupport::CLogMark logMark;
    Storage::IStorageFile *file = disk.OpenFile(c.name.c_str());
    if (c.content)
    {
      ASSERT_NE(nullptr, file);
      EXPECT_EQ(c.content, StorageTests::ReadAll(file));
      EXPECT_EQ(std::string::npos, logMark.Text().find("Refused"));
      EXPECT_NE(0, disk.GetFileTime(c.name.c_str()));
    }
    else
    {
      EXPECT_EQ(nullptr, file);
      EXPECT_EQ(0, disk.GetFileTime(c.name.c_str()));
      std::string log = logMark.Text();
      EXPECT_NE(std::string::npos,
                log.find("ERROR: Refused to open \"" + EscapeAnsiText(c.name) + "\" in the folder \""))
        << log;
      EXPECT_NE(std::string::npos, log.find("may leave the folder\n")) << log;
    }
    if (file)
      disk.CloseFile(file);
  }
}

// A superscript port number is a device suffix only where the code page
// reads the byte as one: 0xB9 is "\u00b9" in 1252 but "\u0105" in 1250, 0xB3
// "\u00b3" in 1252 but "\u0456" in 1251, ordinary letters of ordinary names
// there. The UTF-8 form is refused on every code page.
TEST(DiskStorage, SuperscriptPortNumbersFollowTheCodePage)
{
  const struct
  {
    const char *name;
    UINT codePage;
    bool device;
  } cases[] = {
      {"COM\xB9", 1252, true},          {"LPT\xB2.txt", 1252, true},      {"sub\\com\xB3 .png", 1252, true},
      {"COM\xB9", 1250, false},         {"COM\xB9.bmp", 1250, false},     {"LPT\xB3", 1250, false},
      {"COM\xB3", 1251, false},         {"COM\xB2.txt", 1251, false},     {"LPT\xB9", 1251, false},
      {"COM\xB9", 932, false},          {"COM\xC2\xB9", 1250, true},      {"COM\xC2\xB3", 1251, true},
      {"COM\xC2\xB2", CP_UTF8, true},   {"COM\xB9", CP_UTF8, false},      {"COM1", 1251, true},
      {"COM0", 1252, false},
  };
  for (const auto &c : cases)
  {
    SCOPED_TRACE(testing::Message() << c.name << " on " << c.codePage);
    const char *refusal = Storage::FolderNameRefusal(c.name, c.codePage);
    if (c.device)
      EXPECT_STREQ("a device name", refusal);
    else
      EXPECT_EQ(nullptr, refusal) << refusal;
  }
}

// Components are split at the separators among the code page's letters: on
// 932 "\u8868" (0x95 0x5C) and "\u30bd" (0x83 0x5C) are letters of a name,
// on 1252 the same bytes hold a backslash.
TEST(DiskStorage, ComponentsAreSplitByLettersOfTheCodePage)
{
  const struct
  {
    const char *name;
    UINT codePage;
    const char *refusal; // null: accepted
  } cases[] = {
      {"\x95\x5C" "CON", 932, nullptr},       {"\x95\x5C" "CON", 1252, "a device name"},
      {"\x83\x5C" "..", 932, nullptr},        {"\x83\x5C" "..", 1252, "a \".\" or \"..\" component"},
      {"\x95\x5C\\CON", 932, "a device name"}, {"sub\\\x95\x5C\\..\\x", 932, "a \".\" or \"..\" component"},
      {"\\\x95\x5C", 932, "an absolute name"}, {"\x83\x7C/lpt1", 932, "a device name"},
      // A lead byte alone at the end is dropped by the file calls.
      {"..\x95", 932, "a name cut inside a letter"},  {"CON\x83", 932, "a name cut inside a letter"},
      {"..\x95", 1252, nullptr},
  };
  for (const auto &c : cases)
  {
    SCOPED_TRACE(testing::Message() << EscapeAnsiText(c.name) << " on " << c.codePage);
    EXPECT_STREQ(c.refusal, Storage::FolderNameRefusal(c.name, c.codePage));
  }
}

// A name that carries line breaks is logged on one line.
TEST(DiskStorage, RefusedNameIsLoggedOnOneLine)
{
  Storage::CDiskStorage disk;
  disk.SetRootPath(TestSupport::TempDir().c_str());
  TestSupport::CLogMark logMark;
  EXPECT_EQ(nullptr, disk.OpenFile("..\\x\nERROR: forged line"));
  std::string log = logMark.Text();
  EXPECT_NE(std::string::npos,
            log.find("ERROR: Refused to open \"..\\x<U+000A>ERROR: forged line\" in the folder"))
    << log;
  EXPECT_EQ(1, std::count(log.begin(), log.end(), '\n')) << log;
}

// A name is refused when the full path it makes would be MAX_PATH characters
// or more. The ANSI calls wrap a longer path to its length modulo 65,536, so
// without the bound a name of 65,536 + k characters was looked up as the
// first k characters of the joined path: here a file beside the folder,
// whose name is a prefix of the folder's.
TEST(DiskStorage, NamesTooLongForAPathAreRefused)
{
  std::string unixTop = TestSupport::TempDirUnix() + "/long";
  TestSupport::MakeDirectory(unixTop);
  TestSupport::MakeDirectory(unixTop + "/pack");
  WriteUnixFile(unixTop + "/pa", "outside");
  const std::string root = TestSupport::TempDir() + "long\\pack\\";
  const std::string prefix = TestSupport::TempDir() + "long\\pa";
  ASSERT_LT(root.size() + 2, (size_t)MAX_PATH - 2);

  Storage::CDiskStorage disk;
  disk.SetRootPath(root.c_str());
  const size_t longest = MAX_PATH - 1 - root.size(); // the full path just fits
  WriteUnixFile(unixTop + "/pack/" + std::string(longest, 'n'), "inside");
  const struct
  {
    size_t length;
    bool opens;
  } cases[] = {
    {longest, true},
    {longest + 1, false},
    {longest + 2, false},
    {65536 + prefix.size() - root.size(), false},
    {65536 + longest, false},
    {70000, false},
  };
  for (const auto &c : cases)
  {
    SCOPED_TRACE(c.length);
    const std::string name(c.length, 'n');
    TestSupport::CLogMark logMark;
    Storage::IStorageFile *file = disk.OpenFile(name.c_str());
    if (c.opens)
    {
      ASSERT_NE(nullptr, file) << logMark.Text();
      EXPECT_EQ("inside", StorageTests::ReadAll(file));
      disk.CloseFile(file);
      EXPECT_NE(0, disk.GetFileTime(name.c_str()));
      EXPECT_EQ(std::string::npos, logMark.Text().find("Refused")) << logMark.Text();
      continue;
    }
    EXPECT_EQ(nullptr, file);
    if (file)
      disk.CloseFile(file);
    EXPECT_EQ(0, disk.GetFileTime(name.c_str()));
    const std::string log = logMark.Text();
    EXPECT_NE(std::string::npos, log.find("ERROR: Refused to open \"nnnn")) << log;
    EXPECT_NE(std::string::npos, log.find("\" in the folder \"" + EscapeControlCharacters(root) +
                                          "\": its full path would be " +
                                          std::to_string(root.size() + c.length) +
                                          " characters, longer than a path can be\n"))
      << log;
  }
}
