// DesktopWindows.h
//
// Discovery of the shell's desktop windows for the wallpaper's composition
// mode: the program manager ("Progman", "Program Manager"), the worker
// windows ("WorkerW") and the icon view ("SHELLDLL_DefView"). The shell
// message 0x052C with wParam 0x0D makes the shell create, or show again, the
// worker window behind the desktop icons.
//
// IDesktopWindowFinder is the seam to the shell's windows and the system
// version; CD3DApplication::FindDesktopParent uses the one in place (the
// machine's unless a test put one in).
#pragma once

#include <windows.h>

class IDesktopWindowFinder
{
public:
  virtual ~IDesktopWindowFinder() {}
  virtual HWND FindTopWindow(const char *className, const char *title) = 0;
  virtual HWND FindChildWindow(HWND parent, HWND after, const char *className, const char *title) = 0;
  virtual void SendShellMessageTimeout(HWND window, UINT message, WPARAM wParam, LPARAM lParam, UINT timeout) = 0;
  virtual void SendShellMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) = 0;
  virtual void HideWindow(HWND window) = 0;
  // RtlGetVersion's build number; false when ntdll or the function is missing.
  virtual bool GetBuildNumber(DWORD *build) = 0;
  // VerifyVersionInfoW for 6.2 and later.
  virtual bool IsWindows8OrLater() = 0;
  virtual DWORD GetTicks() = 0;
  // Sleeps with the timer resolution raised to period (0: left alone).
  virtual void SleepWithPeriod(DWORD milliseconds, UINT period) = 0;
};

IDesktopWindowFinder *GetDesktopWindowFinder();
void SetDesktopWindowFinder(IDesktopWindowFinder *finder);

const UINT kSpawnWorkerMessage = 0x052C;
const WPARAM kSpawnWorkerParam = 0x0D;
const DWORD kNewDesktopShellBuild = 26100;
const DWORD kWorkerSearchMilliseconds = 5000;

// The parent window of the wallpaper window, or null; newShell is set from
// the build number when it is known and left alone otherwise.
HWND FindDesktopParentWindow(IDesktopWindowFinder &finder, bool &newShell, UINT timerPeriod);

// Asks the shell to keep its worker window behind the desktop icons:
// SendMessageA(program manager, 0x052C, 0x0D, 1).
void RefreshDesktopWorker();
