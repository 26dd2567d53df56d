// The crash restarts: at most one report a day, the restart command line,
// the report from the crashed process when no restart starts, and the
// missing-package restart.
#include "ScreensaverFixtures.h"

#include "Engine/Reporting/CrashHandler.h"
#include "Engine/Utils/Log.h"

namespace
{
  std::string ProgramPath()
  {
    char path[MAX_PATH];
    DWORD length = GetModuleFileNameA(nullptr, path, sizeof(path));
    return std::string(path, length);
  }

  UINT EndCode(void (*call)())
  {
    try
    {
      call();
    }
    catch (const TProcessEnded &ended)
    {
      return ended.code;
    }
    return 12345;
  }
}

TEST(CrashRestart, RestartsWithTheReportSwitchUnlessSentToday)
{
  CTestRegistry registry("Crash");
  CRecordingSystem system;

  struct TCase
  {
    const char *stored;  // null: no value
    bool restarts;
  } cases[] = {
    {nullptr, true},
    {"01-01-20", true},
    {"01012020", true},
    {"today", false},
  };
  for (const TCase &c : cases)
  {
    system.Started.clear();
    std::string stored = c.stored ? c.stored : "";
    if (stored == "today")
      stored = FormatReportDay();
    if (c.stored)
      registry.SetProduct("LastErrorReportTime", stored.c_str());
    SCOPED_TRACE(stored);
    // The restart names the log this run writes, for the report to carry.
    std::string log = TestSupport::TempDir() + "crashed run.log";
    ASSERT_TRUE(MainLog.Open(log.c_str()));
    EXPECT_EQ(1u, EndCode(OnCrashDumpWritten));
    if (c.restarts)
    {
      ASSERT_EQ(1u, system.Started.size());
      EXPECT_EQ("\"" + ProgramPath() + "\" /SHOWEXCEPTION \"" + log + "\"", system.Started[0]);
      EXPECT_FALSE(MainLog.m_bOpen);
    }
    else
      EXPECT_TRUE(system.Started.empty());
  }
  MainLog.Close();
  EXPECT_TRUE(system.ReportFiles.empty());
}

TEST(CrashRestart, ReportFromTheCrashedProcessWhenNoRestartStarts)
{
  CTestRegistry registry("CrashNoStart");
  CRecordingSystem system;
  system.bStartWorks = false;
  std::string log = MainLog.GetPath();
  EXPECT_EQ(1u, EndCode(OnCrashDumpWritten));
  ASSERT_EQ(1u, system.ReportFiles.size());
  ASSERT_EQ(2u, system.ReportFiles[0].size());
  EXPECT_EQ(log, system.ReportFiles[0][0]);
  EXPECT_EQ(GetCrashDumpPath(), system.ReportFiles[0][1]);
}

TEST(CrashRestart, SentReportStoresTheDay)
{
  CTestRegistry registry("CrashSent");
  OnBeforeCrashReportSend();
  EXPECT_EQ(FormatReportDay(), registry.ReadProduct("LastErrorReportTime"));
  EXPECT_TRUE(WasCrashReportSentToday());
}

TEST(CrashRestart, MissingScenePackageRestartsWithItsSwitch)
{
  CTestRegistry registry("NoPackage");
  CRecordingSystem system;
  CTestScreensaver app;
  UINT code = 0;
  try
  {
    app.FindScenePackage();
  }
  catch (const TProcessEnded &ended)
  {
    code = ended.code;
  }
  EXPECT_EQ(1u, code);
  ASSERT_EQ(1u, system.Started.size());
  EXPECT_EQ("\"" + ProgramPath() + "\" /SHOWNORES", system.Started[0]);

  // A package in the current folder is found there.
  std::string package = TestSupport::TempDir() + "orvanetestproduct.sss";
  HANDLE file = CreateFileA(package.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  CloseHandle(file);
  char current[MAX_PATH];
  GetCurrentDirectoryA(sizeof(current), current);
  SetCurrentDirectoryA(TestSupport::TempDir().c_str());
  std::string folder = app.FindScenePackage();
  SetCurrentDirectoryA(current);
  ASSERT_FALSE(folder.empty());
  EXPECT_EQ('\\', folder.back());
  EXPECT_NE(INVALID_FILE_ATTRIBUTES, GetFileAttributesA((folder + "orvanetestproduct.sss").c_str()));
  DeleteFileA(package.c_str());
}
