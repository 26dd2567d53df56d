// WinMain.cpp: entry point of the engine program.
#include <windows.h>

#include "Engine/Framework/D3DApplication.h"
#include "Engine/Utils/LibraryLoading.h"
#include "Engine/Utils/Log.h"
#include "Engine/Utils/TextFormat.h"
#include "OrvaneClockApp.h"

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR commandLine, int)
{
  // Before anything can load a DLL: a screen saver's current folder is
  // wherever it was started from.
  RestrictLibrarySearch();
  LogPrintf(MainLog, "Orvane Clock 3D Screensaver started: \"%s\"\n", EscapeAnsiText(commandLine ? commandLine : "").c_str());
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
