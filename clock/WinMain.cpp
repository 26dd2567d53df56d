// WinMain.cpp: entry point of the engine program.
#include <windows.h>

#include "Engine/Framework/D3DApplication.h"
#include "Engine/Utils/LibraryLoading.h"
#include "Engine/Utils/Log.h"
#include "OrvaneClockApp.h"

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR commandLine, int)
{
  // Before anything can load a DLL: a screen saver's current folder is
  // wherever it was started from.
  RestrictLibrarySearch();
  LogPrintf(MainLog, "Orvane Clock 3D Screensaver started: \"%s\"\n", commandLine ? commandLine : "");
  int exitCode;
  {
    COrvaneClockApp application(commandLine ? commandLine : "");
    exitCode = RunD3DApplication(application, instance);
  }
  // Closed while Windows calls still work, not from a static destructor at
  // process exit.
  MainLog.Close();
  return exitCode;
}
