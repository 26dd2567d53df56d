// The module's switches, the engine program's search and its working folder.
#include "ModuleFixture.h"

#include "Engine/Utils/Registry.h"
#include "ScreensaverCommandLine.h"

#include <shlobj.h>

#include <algorithm>

namespace
{
  struct TParseCase
  {
    const char *commandLine;
    EScreensaverMode mode;
    LONG_PTR window;
  };

  TEST(ScreensaverCommandLine, SwitchesAndWindowHandles)
  {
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
    for (const TParseCase &test : cases)
    {
      TScreensaverRequest request = ParseScreensaverCommandLine(test.commandLine);
      EXPECT_EQ(test.mode, request.mode) << test.commandLine;
      EXPECT_EQ(test.window, (LONG_PTR)request.window) << test.commandLine;
    }
    EXPECT_EQ(SettingsMode, ParseScreensaverCommandLine(NULL).mode);
  }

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
    std::string name = "orvane-probe-" + std::to_string(GetCurrentProcessId()) + ".exe";
    std::string appFolder = TestSupport::TempDir() + "app";
    CreateDirectoryA(appFolder.c_str(), NULL);
    WriteValue("AppPath", appFolder);

    std::vector<std::string> candidates = GetProductFileCandidates(name);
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
    ASSERT_TRUE(CreateDirectoryA(inCurrent.c_str(), NULL));
    candidates = GetProductFileCandidates(name);
    std::string found = FindProductFile(name);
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
    RemoveDirectoryA(inApp.c_str());
    RemoveDirectoryA(inCurrent.c_str());
    RemoveDirectoryA(planted.c_str());

    // The working folder: AppPath when set, else the program's folder.
    EXPECT_EQ(appFolder, GetEngineWorkingFolder("D:\\x\\engine.exe"));
    WriteValue("AppPath", "");
    EXPECT_EQ("D:\\x\\", GetEngineWorkingFolder("D:\\x\\engine.exe"));
    RemoveDirectoryA(appFolder.c_str());
  }

  TEST_F(ProductFileTest, FoundInProgramFilesAfterTheRegistryCandidates)
  {
    char programFiles[MAX_PATH] = "";
    ASSERT_TRUE(SHGetSpecialFolderPathA(NULL, programFiles, CSIDL_PROGRAM_FILES, FALSE));
    std::string folder = std::string(programFiles) + "\\Orvane Clock 3D Screensaver";
    bool created = CreateDirectoryA(folder.c_str(), NULL) != FALSE;
    std::string name = "orvane-pf-" + std::to_string(GetCurrentProcessId()) + ".exe";
    std::string path = folder + "\\" + name;
    HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, 0, NULL);
    ASSERT_NE(INVALID_HANDLE_VALUE, file);
    CloseHandle(file);

    EXPECT_EQ(path, FindProductFile(name));
    EXPECT_EQ(folder + "\\", GetEngineWorkingFolder(path));

    DeleteFileA(path.c_str());
    if (created)
      RemoveDirectoryA(folder.c_str());
  }
}
