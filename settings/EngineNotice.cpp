// EngineNotice.cpp: the engine window finder and the settings-changed notice.
#include "EngineNotice.h"

#include <string.h>


// Compares the exact class name with lstrcmpA, so case counts; a window whose class name cannot be
// read never matches.
static bool HasClass(HWND window, const char *className)
{
  char name[1024] = "";
  if (!GetClassNameA(window, name, sizeof(name)))
    return false;
  return lstrcmpA(name, className) == 0;
}

// Searches the children of one top-level window and fills the record in place. It returns FALSE to
// stop the enumeration as soon as both the icon list and an engine window are known.
BOOL CALLBACK EnumDesktopChildWindowsProc(HWND window, LPARAM record)
{
  DesktopWindows &windows = *(DesktopWindows *)record;
  if (HasClass(window, "SysListView32"))
  {
    HWND parent = GetParent(window);
    if (parent && HasClass(parent, "SHELLDLL_DefView"))
    {
      windows.desktopView = parent;
      windows.desktopIconList = window;
      if (windows.engineWindow)
        return FALSE;
    }
    // A list view whose parent is not "SHELLDLL_DefView" is passed over, and the search goes on.
    return TRUE;
  }
  if (HasClass(window, kEngineWindowClass))
  {
    windows.engineWindow = window;
    return windows.desktopIconList ? FALSE : TRUE;
  }
  return TRUE;
}

BOOL CALLBACK EnumTopLevelWindowsProc(HWND window, LPARAM record)
{
  DesktopWindows &windows = *(DesktopWindows *)record;
  if (HasClass(window, kEngineWindowClass))
  {
    windows.engineWindow = window;
    // Each later engine window overwrites the earlier one. The search stops here only once the
    // desktop view and icon list are already known.
    return !(windows.desktopView && windows.desktopIconList);
  }
  // The children are searched even after the desktop view is found, because the engine window may
  // still be missing.
  EnumChildWindows(window, EnumDesktopChildWindowsProc, record);
  return !(windows.desktopView && windows.desktopIconList && windows.engineWindow);
}

void FindDesktopWindows(DesktopWindows &windows)
{
  windows.programManager = FindWindowA("Progman", NULL);
  EnumWindows(EnumTopLevelWindowsProc, (LPARAM)&windows);
}

void NotifyEngineSettingsChanged()
{
  DesktopWindows windows;
  memset(&windows, 0, sizeof(windows));
  FindDesktopWindows(windows);
  UINT message = RegisterWindowMessageA(kSettingsReloadMessageName);
  // With no engine window found, every top-level window receives the registered message.
  PostMessageA(windows.engineWindow ? windows.engineWindow : HWND_BROADCAST, message, 0, 0);
}
