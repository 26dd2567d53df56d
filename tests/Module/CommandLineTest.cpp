// The module's switches, the engine program's search and its working folder.
#include "ModuleFixture.h"

#include "Engine/Utils/Registry.h"
#include "ScreensaverCommandLine.h"

#include <shlobj.h>

#include <algorithm>

namespace
{
  // One parse case: the command line handed to the parser, the mode it must give, and the window
  // handle it must give, compared as a LONG_PTR.
  struct TParseCase
  {
    const char *commandLine;
    EScreensaverMode mode;
    LONG_PTR window;
  };

  TEST(ScreensaverCommandLine, SwitchesAndWindowHandles)
  {
    // Taken case by case: with no switch the mode is settings and the window 0. /c, /p and /a read
    // a number after a colon or a blank. /t gives no action. /s, /S, an unknown letter and a bare
    // slash give run mode.
    const TParseCase cases[] = {
      {"scr.scr", SettingsMode, 0},
      {"\"C:\\Some Folder\\scr.scr\"", SettingsMode, 0},
      {"\"C:\\Some Folder\\scr.scr\" ", SettingsMode, 0},
      {"scr.scr plain words", SettingsMode, 0},
      {"scr.scr /c:4321", SettingsMode, 4321},
      {"scr.scr -C 4321", SettingsMode, 4321},
      {"scr.scr /c", SettingsMode, 0},
      {"\"C:\\a b\\scr.scr\" /p 4321", PreviewMode, 4321},
      {"scr.scr /p", PreviewMode, 0},
      {"scr.scr /a 4321", ChangePasswordMode, 4321},
      {"scr.scr /t", NoActionMode, 0},
      {"scr.scr /s", RunMode, 0},
      {"scr.scr /S", RunMode, 0},
      {"scr.scr /x", RunMode, 0},
      {"scr.scr /", RunMode, 0},
      // Unquoted path with a blank: the scan starts after the first blank.
      {"C:\\my-dir\\x y-z\\scr.scr /c", RunMode, 0},
      // A number beyond 32 bits names no window; a minus sign is skipped.
      {"scr.scr /p 99999999999", PreviewMode, 0},
      {"scr.scr /c -12", SettingsMode, 12},
      {"scr.scr /p 2147483647", PreviewMode, 2147483647},
    };
    // Each check streams its command line, so a failure names the case it came from.
    for (const TParseCase &test : cases)
    {
      TScreensaverRequest request = ParseScreensaverCommandLine(test.commandLine);
      EXPECT_EQ(test.mode, request.mode) << test.commandLine;
      EXPECT_EQ(test.window, (LONG_PTR)request.window) << test.commandLine;
    }
    // A null command line gives settings mode, as a line holding only the program's name does.
    EXPECT_EQ(SettingsMode, ParseScreensaverCommandLine(NULL).mode);
  }

  // The directory part keeps its trailing backslash, so a name can be appended directly; a path
  // with no backslash has an empty directory part.
  TEST(ScreensaverCommandLine, DirectoryPart)
  {
    EXPECT_EQ("C:\\a\\b\\", GetDirectoryPart("C:\\a\\b\\c.exe"));
    EXPECT_EQ("C:\\", GetDirectoryPart("C:\\c.exe"));
    EXPECT_EQ("", GetDirectoryPart("c.exe"));
  }

  class ProductFileTest : public ModuleRegistryTest
  {
  };

  TEST_F(ProductFileTest, CandidatesInOrderAndFirstExistingWins)
  {
    // The process id in the name makes a clash with a file already on the machine unlikely.
    std::string name = "orvane-probe-" + std::to_string(GetCurrentProcessId()) + ".exe";
    std::string appFolder = TestSupport::TempDir() + "app";
    CreateDirectoryA(appFolder.c_str(), NULL);
    // AppPath names the folder just created, so the second candidate lies in it.
    WriteValue("AppPath", appFolder);

    std::vector<std::string> candidates = GetProductFileCandidates(name);
    // The first candidate is beside the running module and the second under AppPath; at least one
    // more follows.
    ASSERT_GE(candidates.size(), 3u);
    char module[MAX_PATH];
    GetModuleFileNameA(NULL, module, sizeof(module));
    EXPECT_EQ(GetDirectoryPart(module) + name, candidates[0]);
    EXPECT_EQ(appFolder + "\\" + name, candidates[1]);

    // A file planted in the current folder (wherever the module was started
    // from) is never a candidate, wherever that folder is.
    std::string planted = TestSupport::TempDir() + "planted";
    CreateDirectoryA(planted.c_str(), NULL);
    char current[MAX_PATH];
    GetCurrentDirectoryA(sizeof(current), current);
    ASSERT_TRUE(SetCurrentDirectoryA(planted.c_str()));
    std::string inCurrent = planted + "\\" + name;
    // The planted engine is a folder, and a folder of that name counts as found below, so it needs
    // no file contents.
    ASSERT_TRUE(CreateDirectoryA(inCurrent.c_str(), NULL));
    candidates = GetProductFileCandidates(name);
    std::string found = FindProductFile(name);
    // The saved folder is restored before any check, so the checks and the later tests run from
    // it.
    SetCurrentDirectoryA(current);
    EXPECT_EQ(candidates.end(), std::find(candidates.begin(), candidates.end(), inCurrent));
    EXPECT_EQ("", found);

    // A folder of that name counts as found; AppPath's wins over a planted one.
    std::string inApp = appFolder + "\\" + name;
    ASSERT_TRUE(CreateDirectoryA(inApp.c_str(), NULL));
    SetCurrentDirectoryA(planted.c_str());
    found = FindProductFile(name);
    SetCurrentDirectoryA(current);
    EXPECT_EQ(inApp, found);
    // Inner folders go first: RemoveDirectoryA removes only an empty folder.
    RemoveDirectoryA(inApp.c_str());
    RemoveDirectoryA(inCurrent.c_str());
    RemoveDirectoryA(planted.c_str());

    // The working folder: AppPath when set, else the program's folder.
    EXPECT_EQ(appFolder, GetEngineWorkingFolder("D:\\x\\engine.exe"));
    // An empty AppPath counts as not set, so the working folder falls back to the program's
    // folder. That fallback keeps its trailing backslash, while the AppPath folder above has none.
    WriteValue("AppPath", "");
    EXPECT_EQ("D:\\x\\", GetEngineWorkingFolder("D:\\x\\engine.exe"));
    RemoveDirectoryA(appFolder.c_str());
  }

  TEST_F(ProductFileTest, FoundInProgramFilesAfterTheRegistryCandidates)
  {
    char programFiles[MAX_PATH] = "";
    ASSERT_TRUE(SHGetSpecialFolderPathA(NULL, programFiles, CSIDL_PROGRAM_FILES, FALSE));
    std::string folder = std::string(programFiles) + "\\Orvane Clock 3D Screensaver";
    // created records whether this test made the folder, so only a folder it made is removed at
    // the end.
    bool created = CreateDirectoryA(folder.c_str(), NULL) != FALSE;
    std::string name = "orvane-pf-" + std::to_string(GetCurrentProcessId()) + ".exe";
    std::string path = folder + "\\" + name;
    // CREATE_ALWAYS leaves an empty file, which is enough to be found.
    HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, 0, NULL);
    ASSERT_NE(INVALID_HANDLE_VALUE, file);
    CloseHandle(file);

    EXPECT_EQ(path, FindProductFile(name));
    // The working folder is the found file's folder, with its trailing backslash.
    EXPECT_EQ(folder + "\\", GetEngineWorkingFolder(path));

    DeleteFileA(path.c_str());
    if (created)
      RemoveDirectoryA(folder.c_str());
  }

  // The installer's uninstall entry, whose InstallLocation is a place the
  // engine is looked for; the value as it was is put back afterwards.
  class InstallLocationTest : public ProductFileTest
  {
  protected:
    static constexpr const char *kUninstallKey =
      "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Orvane Clock 3D Screensaver_is1";

    void SetUp() override
    {
      ProductFileTest::SetUp();
      HKEY key;
      // SetUp records whether the key and the value existed beforehand, so TearDown can put back
      // exactly that.
      m_bKeyExisted = RegOpenKeyExA(HKEY_LOCAL_MACHINE, kUninstallKey, 0, RegistryAccess(KEY_READ, false), &key) ==
                      ERROR_SUCCESS;
      if (m_bKeyExisted)
        RegCloseKey(key);
      m_bHadValue = SUCCEEDED(ReadRegistryString(HKEY_LOCAL_MACHINE, kUninstallKey, "InstallLocation", m_strOld, false));
    }
    void TearDown() override
    {
      // The earlier value is rewritten, or the test's value deleted. The key itself is deleted
      // only when it did not exist before SetUp.
      if (m_bHadValue)
        WriteRegistryString(HKEY_LOCAL_MACHINE, kUninstallKey, "InstallLocation", m_strOld, false);
      else
        SetInstallLocation(nullptr);
      if (!m_bKeyExisted)
        RegDeleteKeyExA(HKEY_LOCAL_MACHINE, kUninstallKey, RegistryAccess(0, false), 0);
      ProductFileTest::TearDown();
    }
    // Null: no value at all.
    void SetInstallLocation(const char *folder)
    {
      // A non-null folder is written. Null deletes the value, and a missing key is left as it is.
      if (folder)
      {
        // A failed ASSERT here returns only from this helper, and the calling test goes on.
        ASSERT_TRUE(SUCCEEDED(WriteRegistryString(HKEY_LOCAL_MACHINE, kUninstallKey, "InstallLocation", folder, false)));
        return;
      }
      HKEY key;
      if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kUninstallKey, 0, RegistryAccess(KEY_SET_VALUE, false), &key) ==
          ERROR_SUCCESS)
      {
        RegDeleteValueA(key, "InstallLocation");
        RegCloseKey(key);
      }
    }

    bool m_bKeyExisted = false;
    bool m_bHadValue = false;
    std::string m_strOld;
  };

  TEST_F(InstallLocationTest, AnInstalledEngineIsFoundThereAndAnUnsetOneAddsNoPlace)
  {
    std::string name = "orvane-il-" + std::to_string(GetCurrentProcessId()) + ".exe";
    std::string installed = TestSupport::TempDir() + "installed";
    CreateDirectoryA(installed.c_str(), NULL);
    std::string engine = installed + "\\" + name;
    // The folder may remain from an earlier run, which is accepted.
    ASSERT_TRUE(CreateDirectoryA(engine.c_str(), NULL) || GetLastError() == ERROR_ALREADY_EXISTS);
    // With AppPath empty, only InstallLocation can supply the installed folder.
    WriteValue("AppPath", "");

    SetInstallLocation(installed.c_str());
    std::vector<std::string> candidates = GetProductFileCandidates(name);
    EXPECT_NE(candidates.end(), std::find(candidates.begin(), candidates.end(), engine));
    EXPECT_EQ(engine, FindProductFile(name));
    // Taken from InstallLocation, the working folder is that folder as written, without a trailing
    // backslash.
    EXPECT_EQ(installed, GetEngineWorkingFolder("D:\\x\\engine.exe"));

    // Unset (and empty): no candidate at the root of the current drive.
    for (const char *unset : {(const char *)nullptr, ""})
    {
      SetInstallLocation(unset);
      candidates = GetProductFileCandidates(name);
      // "\\" + name is what an empty folder joined with a backslash would give: the root of the
      // current drive.
      EXPECT_EQ(candidates.end(), std::find(candidates.begin(), candidates.end(), "\\" + name));
      EXPECT_EQ(candidates.end(), std::find(candidates.begin(), candidates.end(), engine));
      EXPECT_EQ("", FindProductFile(name));
      EXPECT_EQ("D:\\x\\", GetEngineWorkingFolder("D:\\x\\engine.exe"));
    }
    RemoveDirectoryA(engine.c_str());
    RemoveDirectoryA(installed.c_str());
  }

  // Only a full path names a place to look: a relative AppPath or
  // InstallLocation would be read from the current folder or drive, which
  // are wherever the module was started from; it counts as not set.
  TEST_F(InstallLocationTest, RelativeFoldersAreNotSet)
  {
    std::string name = "orvane-rel-" + std::to_string(GetCurrentProcessId()) + ".exe";
    // The current folder holds the engine, and so does the folder above it.
    std::string top = TestSupport::TempDir() + "rel-top";
    std::string current = top + "\\cur";
    CreateDirectoryA(top.c_str(), NULL);
    CreateDirectoryA(current.c_str(), NULL);
    CreateDirectoryA((current + "\\" + name).c_str(), NULL);
    CreateDirectoryA((top + "\\" + name).c_str(), NULL);
    char saved[MAX_PATH] = "";
    GetCurrentDirectoryA(sizeof(saved), saved);

    // In this table, a drive letter followed by a colon and a slash of either kind is full.
    // Exactly two leading separators of either kind, then a name, are full too. One or three
    // leading separators, a bare drive, and a drive followed directly by a name are not.
    struct
    {
      const char *folder;
      bool full;
    } cases[] = {
        {"rel", false}, {".", false},        {"..", false},       {"..\\x", false},
        {"x\\y", false}, {"C:x", false},     {"C:", false},       {"\\x", false},
        {"\\", false},   {"\\\\\\x", false}, {"/x", false},        {"/", false},
        {"///x", false}, {"\\/\\x", false}, {"C:\\app", true},   {"z:\\a b\\c", true},
        {"C:/Program Files/app", true},       {"c:/a\\b", true},  {"\\\\server\\share\\app", true},
        {"//server/share/app", true},         {"\\/server\\share", true},
    };
    for (const auto &c : cases)
    {
      // With which 0 the folder goes into AppPath and InstallLocation is removed; with which 1 it
      // goes into InstallLocation and AppPath is emptied.
      for (int which = 0; which < 2; ++which)
      {
        WriteValue("AppPath", which == 0 ? c.folder : "");
        SetInstallLocation(which == 1 ? c.folder : nullptr);
        // The current folder and the one above it both hold the engine, so any relative folder
        // read from here would find one.
        ASSERT_TRUE(SetCurrentDirectoryA(current.c_str()));
        std::vector<std::string> candidates = GetProductFileCandidates(name);
        std::string found = FindProductFile(name);
        std::string working = GetEngineWorkingFolder("D:\\x\\engine.exe");
        SetCurrentDirectoryA(saved);
        const std::string place = std::string(c.folder) + "\\" + name;
        const char *value = which == 0 ? "AppPath" : "InstallLocation";
        EXPECT_EQ(c.full, std::find(candidates.begin(), candidates.end(), place) != candidates.end())
          << value << " " << c.folder;
        // A full folder becomes the working folder as written; a relative one falls back to the
        // program's folder.
        EXPECT_EQ(c.full ? std::string(c.folder) : std::string("D:\\x\\"), working) << value << " " << c.folder;
        // What a full folder finds depends on what exists there, so only the relative folders'
        // empty result is checked.
        if (!c.full)
        {
          EXPECT_EQ("", found) << value << " " << c.folder;
        }
      }
    }
    SetCurrentDirectoryA(saved);
    // Inner folders are removed before their parents, since only empty folders can be removed.
    RemoveDirectoryA((current + "\\" + name).c_str());
    RemoveDirectoryA((top + "\\" + name).c_str());
    RemoveDirectoryA(current.c_str());
    RemoveDirectoryA(top.c_str());
  }
}
