// DesktopWindows.cpp: the search for the shell window behind the desktop
// icons that the wallpaper window becomes a child of.
#include "Engine/Framework/DesktopWindows.h"

#include "Engine/Framework/D3DApplication.h"
#include "Engine/Utils/Log.h"
#include "Engine/Utils/WindowsVersion.h"
#include "Engine/Framework/WallpaperOutput.h"

#include <mmsystem.h>
#include <string.h>

namespace
{
  class CMachineWindows : public IDesktopWindowFinder
  {
  public:
    HWND FindTopWindow(const char *className, const char *title) override { return FindWindowA(className, title); }
    HWND FindChildWindow(HWND parent, HWND after, const char *className, const char *title) override
    {
      return FindWindowExA(parent, after, className, title);
    }
    void SendShellMessageTimeout(HWND window, UINT message, WPARAM wParam, LPARAM lParam, UINT timeout) override
    {
      DWORD_PTR result = 0;
      SendMessageTimeoutA(window, message, wParam, lParam, SMTO_NORMAL, timeout, &result);
    }
    void SendShellMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) override
    {
      SendMessageA(window, message, wParam, lParam);
    }
    void HideWindow(HWND window) override { ShowWindow(window, SW_HIDE); }
    bool GetBuildNumber(DWORD *build) override
    {
      OSVERSIONINFOEXW info;
      if (!ReadRealWindowsVersion(info))
        return false;
      *build = info.dwBuildNumber;
      return true;
    }
    bool IsWindows8OrLater() override
    {
      OSVERSIONINFOEXW info;
      memset(&info, 0, sizeof(info));
      info.dwOSVersionInfoSize = sizeof(info);
      info.dwMajorVersion = 6;
      info.dwMinorVersion = 2;
      info.wServicePackMajor = 0;
      DWORDLONG mask = 0;
      mask = VerSetConditionMask(mask, VER_MAJORVERSION, VER_GREATER_EQUAL);
      mask = VerSetConditionMask(mask, VER_MINORVERSION, VER_GREATER_EQUAL);
      mask = VerSetConditionMask(mask, VER_SERVICEPACKMAJOR, VER_GREATER_EQUAL);
      return VerifyVersionInfoW(&info, VER_MAJORVERSION | VER_MINORVERSION | VER_SERVICEPACKMAJOR, mask) != FALSE;
    }
    DWORD GetTicks() override { return ::GetTickCount(); }
    void SleepWithPeriod(DWORD milliseconds, UINT period) override
    {
      if (period)
        timeBeginPeriod(period);
      ::Sleep(milliseconds);
      if (period)
        timeEndPeriod(period);
    }
  };

  CMachineWindows s_MachineWindows;
  IDesktopWindowFinder *s_pFinder = &s_MachineWindows;
}

IDesktopWindowFinder *GetDesktopWindowFinder()
{
  return s_pFinder;
}

void SetDesktopWindowFinder(IDesktopWindowFinder *finder)
{
  s_pFinder = finder ? finder : &s_MachineWindows;
}

HWND FindDesktopParentWindow(IDesktopWindowFinder &finder, bool &newShell, UINT timerPeriod)
{
  DWORD build = 0;
  if (finder.GetBuildNumber(&build))
    newShell = build >= kNewDesktopShellBuild;

  HWND programManager = finder.FindTopWindow("Progman", "Program Manager");
  if (!programManager)
    return nullptr;
  finder.SendShellMessageTimeout(programManager, kSpawnWorkerMessage, kSpawnWorkerParam, 0, 1000);
  finder.SendShellMessageTimeout(programManager, kSpawnWorkerMessage, kSpawnWorkerParam, 1, 1000);

  // The new shell draws the icon view on the program manager itself.
  if (newShell)
    return programManager;

  // The older shell: the worker window that follows the one holding the
  // icon view lies behind the icons. The shell makes it after the message,
  // so the search polls for a while.
  const DWORD start = finder.GetTicks();
  HWND worker = nullptr;
  HWND following = nullptr;
  bool iconViewSeen = false;
  do
  {
    finder.SleepWithPeriod(10, timerPeriod);
    worker = finder.FindChildWindow(nullptr, worker, "WorkerW", nullptr);
    iconViewSeen = worker && finder.FindChildWindow(worker, nullptr, "SHELLDLL_DefView", nullptr);
    if (iconViewSeen)
    {
      following = finder.FindChildWindow(nullptr, worker, "WorkerW", nullptr);
      if (following)
        break;
    }
  } while (finder.GetTicks() - start < kWorkerSearchMilliseconds);

  if (!iconViewSeen)
    return nullptr;
  // Without the following worker there is no window behind the icons: a
  // child of the worker that holds the icon view would cover them.
  if (finder.IsWindows8OrLater())
    return following;
  // Windows 7 shows that worker window above the wallpaper window: it is
  // hidden and the program manager becomes the parent.
  if (following)
    finder.HideWindow(following);
  return programManager;
}

void RefreshDesktopWorker()
{
  IDesktopWindowFinder *finder = GetDesktopWindowFinder();
  HWND programManager = finder->FindTopWindow("Progman", "Program Manager");
  // Without a program manager there is nobody to ask.
  if (programManager)
    finder->SendShellMessage(programManager, kSpawnWorkerMessage, kSpawnWorkerParam, 1);
}

HWND CD3DApplication::FindDesktopParent()
{
  bool newShell = m_pWallpaperOutput->IsNewDesktopShell();
  HWND parent = FindDesktopParentWindow(*GetDesktopWindowFinder(), newShell, m_nTimerPeriod);
  m_pWallpaperOutput->SetDesktopParent(parent, newShell);
  if (!parent)
    LogPrintf(MainLog, "No desktop window found for the wallpaper\n");
  return parent;
}
