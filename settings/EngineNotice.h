// EngineNotice.h
//
// The settings-changed notice: after the settings have been saved, a running
// engine program (found by its window class "Direct3D Window") is told to
// re-read them with the registered message "BrantwickReloadRegInfoMessage";
// without an engine window the message is broadcast.
#pragma once

#include "Engine/Utils/ProgramContract.h"
#include <windows.h>

// The shell's desktop windows and the engine's window, as far as found.
struct DesktopWindows
{
  HWND programManager;  // "Progman"
  HWND desktopView;     // "SHELLDLL_DefView", parent of desktopIconList
  HWND desktopIconList; // "SysListView32" under a "SHELLDLL_DefView"
  HWND engineWindow;    // "Direct3D Window" (the last one met)
};


void FindDesktopWindows(DesktopWindows &windows);
BOOL CALLBACK EnumTopLevelWindowsProc(HWND window, LPARAM record);
BOOL CALLBACK EnumDesktopChildWindowsProc(HWND window, LPARAM record);

// Posts the reload message to the engine's window, or broadcasts it.
void NotifyEngineSettingsChanged();
