// ScreensaverCrash.cpp: the crash callbacks of the screensaver layer (restart
// with the crash report, at most one report a day) and the check whether the
// Windows shell started the program.
#include "Engine/Screensaver/ScreensaverApp.h"

#include <tlhelp32.h>

#include "Engine/Reporting/CrashHandler.h"
#include "Engine/Utils/Log.h"

void OnCrashDumpWritten()
{
  CScreensaverSystem *system = GetScreensaverSystem();
  if (WasCrashReportSentToday())
  {
    system->EndProcess(1);
    return;
  }

  char path[261];
  DWORD length = GetModuleFileNameA(nullptr, path, 260);
  if (length == 0 || length >= 260)
  {
    system->EndProcess(1);
    return;
  }
  path[length] = 0;
  // The restarted program mails the log this run really wrote (the user's
  // own log when the planned one was refused).
  std::string logPath = MainLog.GetPath();
  std::string commandLine = MakeCrashRestartCommandLine(path, logPath);
  MainLog.Close();

  PROCESS_INFORMATION info;
  if (system->StartProcess(commandLine.c_str(), false, &info))
  {
    CloseHandle(info.hThread);
    CloseHandle(info.hProcess);
    system->EndProcess(1);
    return;
  }

  std::vector<std::string> files;
  files.push_back(logPath);
  files.push_back(GetCrashDumpPath());
  system->SendCrashReport(files, std::string());
  system->EndProcess(1);
}

void OnBeforeCrashReportSend()
{
  WriteLastErrorReportTime(FormatReportDay());
}

bool IsStartedByExplorer()
{
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPALL, 0);
  if (snapshot == INVALID_HANDLE_VALUE)
    return false;
  PROCESSENTRY32 entry;
  memset(&entry, 0, sizeof(entry));
  entry.dwSize = sizeof(entry);
  DWORD own = GetCurrentProcessId();
  bool parentKnown = false, explorerKnown = false;
  DWORD parent = 0, explorer = 0;
  bool result = false;
  for (BOOL more = Process32First(snapshot, &entry); more; more = Process32Next(snapshot, &entry))
  {
    if (entry.th32ProcessID == own)
    {
      if (explorerKnown)
      {
        result = entry.th32ParentProcessID == explorer;
        break;
      }
      parent = entry.th32ParentProcessID;
      parentKnown = true;
    }
    else if (lstrcmpiA(entry.szExeFile, "explorer.exe") == 0 && !explorerKnown)
    {
      if (parentKnown)
      {
        result = parent == entry.th32ProcessID;
        break;
      }
      explorer = entry.th32ProcessID;
      explorerKnown = true;
    }
  }
  CloseHandle(snapshot);
  return result;
}
