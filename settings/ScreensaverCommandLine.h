// ScreensaverCommandLine.h
//
// The screensaver module's command line (the Windows screensaver switches),
// the search for the engine program and the start of a screensaver run.
//
//   no switch, "/c[handle]"  the settings dialog, owned by the window
//   "/p handle"              the preview picture inside the window
//   "/a[handle]"             the password change
//   "/t"                     nothing
//   anything else            a screensaver run: start the engine, wait
#pragma once

#include <windows.h>
#include <string>
#include <vector>

enum EScreensaverMode
{
  SettingsMode,
  PreviewMode,
  ChangePasswordMode,
  NoActionMode,
  RunMode
};

struct TScreensaverRequest
{
  EScreensaverMode mode;
  HWND window; // null when the command line names none
};

// Parses the whole command line, program name included.
TScreensaverRequest ParseScreensaverCommandLine(const char *commandLine);

// The path up to and including its last backslash; empty without one.
std::string GetDirectoryPart(const std::string &path);

// The places searched for a product file, in order: the module's folder, the
// AppPath value, the installer's two InstallLocation values, the Program
// Files folder. Never the current folder, which is wherever the module was
// started from.
std::vector<std::string> GetProductFileCandidates(const std::string &name);
// The first candidate that exists (file or folder), or empty.
std::string FindProductFile(const std::string &name);

// The folder the engine program runs in: AppPath, else the installer's
// InstallLocation, else the folder of the found program.
std::string GetEngineWorkingFolder(const std::string &enginePath);

// A screensaver run: finds and starts the engine program and waits until it
// ends; failures are shown in a message box.
void RunEngineProgram();

// The password change of the screensaver convention (MPR.DLL).
void ChangeScreensaverPassword();
