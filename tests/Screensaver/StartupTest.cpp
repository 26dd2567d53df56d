// The start of the layer's Create: the two self-restart switches end the
// process before anything else happens, and the log file is opened unless
// the maker's DisableLogging is "1". The start stops at the framework's
// first step (its query of the last input).
#include "ScreensaverFixtures.h"
#include "support/MessageBoxReader.h"

#include "Engine/Reporting/CrashHandler.h"
#include "Engine/Utils/LanguageTable.h"
#include "Engine/Utils/Log.h"
#include "Engine/Utils/TextFormat.h"
#include "Framework/PowerSystem.h"

#include <shlobj.h>

namespace
{
  std::string UserName()
  {
    char name[256] = "";
    DWORD length = sizeof(name);
    GetUserNameA(name, &length);
    return name;
  }

  struct TFrameworkReached
  {
  };

  // The framework asks it first of all.
  class CStoppingPowerSystem : public CPowerSystem
  {
  public:
    BOOL GetLastInputInfo(LASTINPUTINFO *) override { throw TFrameworkReached(); }
  };

  class CStartScreensaver : public CTestScreensaver
  {
  public:
    CStartScreensaver() : CTestScreensaver("/s") {}
    CStoppingPowerSystem m_Power;
    TestSupport::CScopedRestore m_PowerHook{SetPowerSystem, &m_Power, nullptr};
  };

  class StartupTest : public ::testing::Test
  {
  protected:
    void SetUp() override
    {
      // The filter the test kit installed, to end a crash at once.
      m_previousFilter = SetUnhandledExceptionFilter(nullptr);
      SetUnhandledExceptionFilter(m_previousFilter);
    }
    void TearDown() override
    {
      // What Create installs for the process goes; the kit's filter is back.
      SetUnhandledExceptionFilter(m_previousFilter);
      SetAfterCrashDumpCallback(nullptr);
      SetBeforeCrashReportSendCallback(nullptr);
      MainLog.Close();
    }
    LPTOP_LEVEL_EXCEPTION_FILTER m_previousFilter = nullptr;
    // Create's end: the code the process ended with, or -1 when the
    // framework was reached.
    static int Run(CScreensaverApp &app)
    {
      try
      {
        app.Create(GetModuleHandleA(nullptr));
      }
      catch (const TProcessEnded &ended)
      {
        return (int)ended.code;
      }
      catch (const TFrameworkReached &)
      {
        return -1;
      }
      return -2;
    }
  };
}

TEST_F(StartupTest, MissingResourceSwitchShowsItsBoxAndEndsAtOnce)
{
  CTestRegistry registry("NoRes");
  CRecordingSystem system;
  system.strCommandLine = "\"Test.exe\" /SHOWNORES";
  CStartScreensaver app;
  EXPECT_EQ(0, Run(app));
  ASSERT_EQ(1u, system.Boxes.size());
  EXPECT_EQ("Error!|Can't find the resource file! Please reinstall screensaver.", system.Boxes[0]);
  EXPECT_TRUE(system.ReportFiles.empty());
  // Nothing of the run was started.
  EXPECT_EQ(nullptr, app.GetMutex());
  EXPECT_EQ(nullptr, app.GetMainWindow());
}

// The box the user reads: shown by the machine's own seam, in the chosen
// language, right on a system whose ANSI code page is not the language's.
TEST_F(StartupTest, MissingResourceBoxReadsRightInRussianOnAWesternCodePage)
{
  ASSERT_EQ(1252u, GetACP()) << "the test needs a code page that is not Russian's";
  class CBoxSystem : public CRecordingSystem
  {
  public:
    int ShowMessageBox(const char *text, const char *caption, UINT style) override
    {
      return CScreensaverSystem::ShowMessageBox(text, caption, style);
    }
  };
  std::string table = TestSupport::WindowsPath(TestSupport::SourceDir() + "/clock/Languages.xml");
  ASSERT_TRUE(LoadLanguages(table.c_str()));
  ASSERT_TRUE(SetLanguage("ru"));
  CTestRegistry registry("NoResRussian");
  CBoxSystem system;
  system.strCommandLine = "\"Test.exe\" /SHOWNORES";
  CStartScreensaver app;
  TestSupport::CMessageBoxReader reader;
  EXPECT_EQ(0, Run(app));
  bool shown = reader.Wait();
  // No language table again for the other tests of the program.
  LoadLanguages("", -1);
  ASSERT_TRUE(shown);
  EXPECT_EQ("Ошибка!", reader.Caption());
  EXPECT_EQ("Can't find the resource file! Please reinstall screensaver.", reader.Text());
}

TEST_F(StartupTest, ExceptionSwitchSendsTheLogAndTheDumpAndEnds)
{
  // The log the restart names (the crashed run's), else the user's log in
  // the shared log folder.
  struct
  {
    const char *commandLine;
    std::string log;
  } cases[] = {
    {"\"Test.exe\" /s /SHOWEXCEPTION", TestSupport::TempDir() + UserName() + "\\Test.log"},
    {"\"Test.exe\" /SHOWEXCEPTION \"C:\\own logs\\Test.log\"", "C:\\own logs\\Test.log"},
  };
  for (const auto &c : cases)
  {
    SCOPED_TRACE(c.commandLine);
    CTestRegistry registry("ShowException");
    registry.SetMaker("LogsRootDir", TestSupport::TempDir().c_str());
    CRecordingSystem system;
    system.strCommandLine = c.commandLine;
    CStartScreensaver app;
    EXPECT_EQ(1, Run(app));
    EXPECT_TRUE(system.Boxes.empty());
    ASSERT_EQ(1u, system.ReportFiles.size());
    ASSERT_EQ(2u, system.ReportFiles[0].size());
    EXPECT_EQ(c.log, system.ReportFiles[0][0]);
    EXPECT_EQ(GetCrashDumpPath(), system.ReportFiles[0][1]);
    EXPECT_EQ(nullptr, app.GetMutex());
    EXPECT_EQ(nullptr, app.GetMainWindow());
  }
}

TEST_F(StartupTest, LogFileUnlessTheMakerDisablesLogging)
{
  struct
  {
    const char *disable;  // null: no value
    bool opened;
  } cases[] = {
    {nullptr, true},
    {"1", false},
  };
  for (const auto &c : cases)
  {
    SCOPED_TRACE(c.disable ? c.disable : "(none)");
    CTestRegistry registry("Logging");
    std::string folder = TestSupport::TempDir() + "logs-" + (c.disable ? c.disable : "none") + "\\";
    ASSERT_TRUE(TestSupport::MakeDirectory(folder));
    registry.SetMaker("LogsRootDir", folder.c_str());
    if (c.disable)
      registry.SetMaker("DisableLogging", c.disable);
    CRecordingSystem system;
    system.strCommandLine = "\"Test.exe\" /s";
    MainLog.Close();
    TestSupport::CLogMark before;
    {
      CStartScreensaver app;
      EXPECT_EQ(-1, Run(app));
      EXPECT_NE(nullptr, app.GetMutex());
    }
    // The version lines are logged either way; only the file differs.
    std::string logged = before.Text();
    EXPECT_NE(std::string::npos, logged.find("Test 3D Screensaver "));
    EXPECT_NE(std::string::npos, logged.find("Build Hash: "));
    // Each user's log lies in a folder of the user's own there.
    std::string path = folder + UserName() + "\\Test.log";
    if (c.opened)
    {
      EXPECT_TRUE(MainLog.m_bOpen);
      EXPECT_EQ(path, MainLog.GetPath());
      MainLog.Close();
      std::string file = TestSupport::ReadFileBytes(path);
      EXPECT_NE(std::string::npos, file.find("Build Hash: "));
    }
    else
    {
      EXPECT_FALSE(MainLog.m_bOpen);
      EXPECT_EQ(-1, TestSupport::FileSize(path));
      EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesA((folder + UserName()).c_str()));
    }
    EXPECT_TRUE(system.Boxes.empty());
  }
}

// The installation folder comes from the registry: a value with a line
// break and a stamp is logged on its one line, its backslashes as they are.
TEST_F(StartupTest, InstallationFolderFromTheRegistryStaysOnItsLine)
{
  CTestRegistry registry("AppPathLine");
  registry.SetMaker("DisableLogging", "1");
  registry.SetProduct("AppPath", "C:\\x\r\n12:00:00:0000 - forged\\n");
  CRecordingSystem system;
  system.strCommandLine = "\"Test.exe\" /s";
  MainLog.Close();
  TestSupport::CLogMark log;
  {
    CStartScreensaver app;
    EXPECT_EQ(-1, Run(app));
  }
  EXPECT_EQ(1, log.Count("Installation directory: C:\\x<U+000D><U+000A>12:00:00:0000 - forged\\n\n")) << log.Text();
  EXPECT_EQ(0, log.Count(" - 12:00:00:0000 - forged")) << log.Text();
}

// Where the user's log in the shared folder cannot be written safely, the
// start goes on with the user's own log, which says first why; what was in
// the log's place, and what a link there leads to, stay as they were.
TEST_F(StartupTest, LogGoesToTheUsersOwnWhenItsPlaceIsNotSafe)
{
  const char kOther[] = "another file, not a log";
  enum TPlace
  {
    kFolderLink,
    kLogFolder,
    kHardLink,
  };
  struct
  {
    const char *name;
    TPlace place;
    const char *refusal;
  } cases[] = {
    {"the user's folder is a link", kFolderLink, "leads to"},
    {"a folder named like the log", kLogFolder, "it is a folder"},
    {"a second name of another file", kHardLink, "it has 2 names"},
  };
  char localAppData[MAX_PATH] = "";
  ASSERT_TRUE(SUCCEEDED(SHGetFolderPathA(nullptr, CSIDL_LOCAL_APPDATA, nullptr, SHGFP_TYPE_CURRENT, localAppData)));
  std::string own = std::string(localAppData) + "\\Brantwick\\Logs\\Test.log";
  int index = 0;
  for (const auto &c : cases)
  {
    SCOPED_TRACE(c.name);
    std::string shared = TestSupport::TempDir() + "shared-" + std::to_string(++index);
    std::string elsewhere = TestSupport::TempDir() + "elsewhere-" + std::to_string(index);
    ASSERT_TRUE(TestSupport::MakeDirectory(shared));
    ASSERT_TRUE(TestSupport::MakeDirectory(elsewhere));
    ASSERT_TRUE(TestSupport::WriteFileBytes(elsewhere + "\\other.txt", kOther));
    std::string folder = shared + "\\" + UserName();
    std::string planned = folder + "\\Test.log";
    if (c.place == kFolderLink)
    {
      ASSERT_TRUE(TestSupport::MakeSymbolicLink(folder, elsewhere));
    }
    else
    {
      ASSERT_TRUE(TestSupport::MakeDirectory(folder));
    }
    if (c.place == kLogFolder)
    {
      ASSERT_TRUE(TestSupport::MakeDirectory(planned));
    }
    if (c.place == kHardLink)
    {
      ASSERT_TRUE(CreateHardLinkA(planned.c_str(), (elsewhere + "\\other.txt").c_str(), nullptr));
    }
    DeleteFileA(own.c_str());

    CTestRegistry registry("UnsafeLog");
    registry.SetMaker("LogsRootDir", shared.c_str());
    CRecordingSystem system;
    system.strCommandLine = "\"Test.exe\" /s";
    MainLog.Close();
    {
      CStartScreensaver app;
      EXPECT_EQ(-1, Run(app));
    }
    EXPECT_TRUE(MainLog.m_bOpen);
    EXPECT_EQ(own, MainLog.GetPath());
    MainLog.Close();

    EXPECT_EQ(kOther, TestSupport::ReadFileBytes(elsewhere + "\\other.txt"));
    EXPECT_EQ(-1, TestSupport::FileSize(elsewhere + "\\Test.log"));
    std::string log = TestSupport::ReadFileBytes(own);
    std::string first = log.substr(0, log.find("\r\n"));
    EXPECT_NE(std::string::npos, first.find("The log cannot be written at " + planned + " (")) << first;
    EXPECT_NE(std::string::npos, first.find(c.refusal)) << first;
    EXPECT_NE(std::string::npos, log.find("Build Hash: "));
    DeleteFileA(own.c_str());
  }
}
