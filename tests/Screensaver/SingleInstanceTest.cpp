// One engine per mode across processes: a running engine that honours its
// quit event, one that hangs and is ended, and the wallpaper pause event.
#include "ScreensaverFixtures.h"

namespace
{
  // Copies the holder program under a name with " Screensaver.exe" in it
  // and starts it; waits until it holds its objects.
  class CHolder
  {
  public:
    CHolder(const std::string &arguments)
    {
      std::string source = TestSupport::BuiltProgram("tests/screensaver_holder");
      m_strPath = TestSupport::TempDir() + "Holder Screensaver.exe";
      CopyFileA(source.c_str(), m_strPath.c_str(), FALSE);
      HANDLE ready = CreateEventA(nullptr, TRUE, FALSE, "OrvaneTest holder ready");
      ResetEvent(ready);
      std::string commandLine = "\"" + m_strPath + "\" " + arguments;
      std::vector<char> buffer(commandLine.begin(), commandLine.end());
      buffer.push_back(0);
      STARTUPINFOA startup = {};
      startup.cb = sizeof(startup);
      if (CreateProcessA(nullptr, buffer.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &m_Info))
        WaitForSingleObject(ready, 10000);
      CloseHandle(ready);
    }
    ~CHolder()
    {
      if (m_Info.hProcess)
      {
        TerminateProcess(m_Info.hProcess, 77);
        WaitForSingleObject(m_Info.hProcess, 5000);
        CloseHandle(m_Info.hProcess);
        CloseHandle(m_Info.hThread);
      }
    }
    // The exit code once the holder ended (within the time), else 259.
    DWORD ExitCode(DWORD wait)
    {
      WaitForSingleObject(m_Info.hProcess, wait);
      DWORD code = STILL_ACTIVE;
      GetExitCodeProcess(m_Info.hProcess, &code);
      return code;
    }
    bool Started() const { return m_Info.hProcess != nullptr; }

    std::string m_strPath;
    PROCESS_INFORMATION m_Info = {};
  };
}

TEST(SingleInstance, RunningEngineQuitsOnItsEventAndTheNewOneTakesOver)
{
  CHolder holder(std::string(kSaverModeMutexName).insert(0, "\"") + "\" \"" + kSaverModeQuitEventName +
                 "\" quit");
  ASSERT_TRUE(holder.Started());
  CTestScreensaver app;
  DWORD start = GetTickCount();
  EXPECT_EQ(S_OK, app.AcquireSingleInstance());
  EXPECT_TRUE(app.GetMutex() != nullptr);
  EXPECT_LT(GetTickCount() - start, 3000u);
  // Ended by its quit event, not by force.
  EXPECT_EQ(0u, holder.ExitCode(5000));
}

TEST(SingleInstance, HangingEngineIsEndedWithCodeNine)
{
  CHolder holder(std::string("\"") + kSaverModeMutexName + "\" \"" + kSaverModeQuitEventName + "\" ignore");
  ASSERT_TRUE(holder.Started());
  CTestScreensaver app;
  EXPECT_EQ(S_OK, app.AcquireSingleInstance());
  EXPECT_TRUE(app.GetMutex() != nullptr);
  EXPECT_EQ(9u, holder.ExitCode(5000));
}

TEST(SingleInstance, WallpaperKeepsRunningAndOnlyItsPauseEventIsSet)
{
  CHolder holder(std::string("\"") + kWallpaperModeMutexName + "\" \"" + kWallpaperModeQuitEventName + "\" pause \"" +
                 kWallpaperModePauseEventName + "\"");
  ASSERT_TRUE(holder.Started());
  CTestScreensaver app;
  ASSERT_EQ(S_OK, app.AcquireSingleInstance());
  app.OpenModeEvents();
  EXPECT_TRUE(app.GetQuitEvent() != nullptr);
  EXPECT_TRUE(app.GetPauseEvent() == nullptr);
  // The holder ends with 5 when its pause event was set (6 on time-out).
  EXPECT_EQ(5u, holder.ExitCode(10000));
}

TEST(SingleInstance, QuitEventOfTheModeEndsTheRunningEngine)
{
  CTestScreensaver app;
  app.OpenModeEvents();
  HWND window = CreateWindowExA(0, "STATIC", "quit", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
  app.SetMainWindow(window);
  app.SetAppActive(true);
  app.PollEvents();
  EXPECT_TRUE(app.IsAppActive());

  HANDLE quit = OpenEventA(EVENT_MODIFY_STATE, FALSE, kSaverModeQuitEventName);
  ASSERT_TRUE(quit != nullptr);
  SetEvent(quit);
  CloseHandle(quit);
  app.PollEvents();
  EXPECT_FALSE(app.IsAppActive());
  MSG message;
  EXPECT_TRUE(PeekMessageA(&message, window, WM_CLOSE, WM_CLOSE, PM_REMOVE));
  DestroyWindow(window);
}
