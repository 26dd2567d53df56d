// CrashChild.cpp: a small program the reporting tests start.
//
//   crash             writes a log line, installs the crash filter and crashes;
//                     the after-dump callback restarts it with "/SHOWEXCEPTION"
//   /SHOWEXCEPTION    offers the crash report (log and dump), as the engine does
//   post-and-exit     sends usage hits to the collection endpoint and returns
//   session-id        exits with the session id of a new usage-report client
//   mapi-report       offers the report mail through Simple MAPI; the mail
//                     goes to a stand-in MAPISendMail that writes subject,
//                     note and recipients to the file ORVANE_CHILD_MAPI_OUT
//
// The reporting configuration comes from the environment:
// ORVANE_CHILD_MAKER_KEY (a key under HKEY_CURRENT_USER), ORVANE_CHILD_SMTP_PORT,
// ORVANE_CHILD_MAIL_CA (the certificate file the mail exchanger's must chain
// to), ORVANE_CHILD_HTTP_PORT.
#include <windows.h>
#include <stdlib.h>
#include <string.h>
#include <string>

#include "Engine/Reporting/CrashHandler.h"
#include "Engine/Reporting/CrashReport.h"
#include "Engine/Reporting/GoogleAnalytics4.h"
#include "Engine/Utils/Log.h"
#include "Reporting/MapiMailer.h"
#include "Engine/Reporting/ReportingConfig.h"

static const char kAppName[] = "Orvane Clock";

static std::string Env(const char *name)
{
  char buffer[1024];
  DWORD length = GetEnvironmentVariableA(name, buffer, sizeof(buffer));
  return (length > 0 && length < sizeof(buffer)) ? std::string(buffer, length) : std::string();
}

static void Configure()
{
  CReportingConfig &config = GetReportingConfig();
  std::string makerKey = Env("ORVANE_CHILD_MAKER_KEY");
  if (!makerKey.empty())
  {
    config.hMakerRoot = HKEY_CURRENT_USER;
    config.strMakerKey = makerKey;
  }
  config.strMailHost = "127.0.0.1";
  config.strCollectionHost = "127.0.0.1";
  config.bCollectionSecure = false;
  std::string smtpPort = Env("ORVANE_CHILD_SMTP_PORT");
  if (!smtpPort.empty())
    config.nMailPort = (unsigned short)atoi(smtpPort.c_str());
  config.strMailCaFile = Env("ORVANE_CHILD_MAIL_CA");
  std::string httpPort = Env("ORVANE_CHILD_HTTP_PORT");
  if (!httpPort.empty())
    config.nCollectionPort = (unsigned short)atoi(httpPort.c_str());
}

// What the application does after a dump: restart with "/SHOWEXCEPTION".
static void RestartForReport()
{
  char path[MAX_PATH];
  DWORD length = GetModuleFileNameA(NULL, path, sizeof(path));
  if (length == 0 || length >= sizeof(path))
    ExitProcess(1);
  std::string logPath = MainLog.GetPath();
  std::string commandLine = MakeCrashRestartCommandLine(path, logPath);
  MainLog.Close();
  STARTUPINFOA startup = {};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION process = {};
  if (CreateProcessA(NULL, &commandLine[0], NULL, NULL, FALSE, 0, NULL, NULL, &startup, &process))
  {
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    ExitProcess(1);
  }
  SendCrashReport(GetCrashReportFiles(commandLine, kAppName), "Test User");
}

static DWORD WINAPI CrashingThread(LPVOID how)
{
  if (how)
    RaiseException(EXCEPTION_ACCESS_VIOLATION, 0, 0, NULL);
  volatile int *nowhere = NULL;
  *nowhere = 42;
  return 0;
}

static ULONG WINAPI WriteMapiMail(LHANDLE /*session*/, ULONG_PTR /*window*/, lpMapiMessage message,
                                  FLAGS /*flags*/, ULONG /*reserved*/)
{
  std::string text = std::string(message->lpszSubject) + "\n" + message->lpszNoteText + "\n";
  for (ULONG i = 0; i < message->nRecipCount; ++i)
    text += std::string(message->lpRecips[i].lpszName) + "\n";
  HANDLE file = CreateFileA(Env("ORVANE_CHILD_MAPI_OUT").c_str(), GENERIC_WRITE, 0, NULL,
                            CREATE_ALWAYS, 0, NULL);
  DWORD written = 0;
  WriteFile(file, text.data(), (DWORD)text.size(), &written, NULL);
  CloseHandle(file);
  return SUCCESS_SUCCESS;
}

static void StoreReportDay()
{
  WriteLastErrorReportTime(FormatReportDay());
}

int main(int argc, char **argv)
{
  Configure();
  if (strstr(GetCommandLineA(), "/SHOWEXCEPTION"))
  {
    SetBeforeCrashReportSendCallback(StoreReportDay);
    SendCrashReport(GetCrashReportFiles(GetCommandLineA(), kAppName), "Test User");
    return 2; // not reached
  }
  std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "mapi-report")
  {
    GetMapiBinding().pfnSendMail = WriteMapiMail;
    SetBeforeCrashReportSendCallback(StoreReportDay);
    SendCrashReportViaMapi("child report text");
    return 2; // not reached
  }
  if (mode == "crash")
  {
    bool userFolder = false;
    std::string logPath = GetCrashReportLogPath(kAppName, &userFolder);
    OpenMainLog(logPath.c_str(), userFolder, std::string(kAppName) + ".log");
    LogPrintf(MainLog, "child log line before the crash\n");
    InstallCrashFilter();
    SetAfterCrashDumpCallback(RestartForReport);
    std::string how = argc > 2 ? argv[2] : "";
    if (how == "main")
    {
      volatile int *nowhere = NULL;
      *nowhere = 42;
    }
    HANDLE thread = CreateThread(NULL, 0, CrashingThread, (LPVOID)(INT_PTR)(how == "raise" ? 1 : 0), 0, NULL);
    WaitForSingleObject(thread, 180000);
    return 3;
  }
  if (mode == "post-and-exit")
  {
    GoogleAnalytics4::TClientInfo info = { 1, false, "CHILD" };
    GoogleAnalytics4 *report = new GoogleAnalytics4(info);
    report->Timing(1);
    report->ScreenView("Child/Screensaver");
    delete report; // sends "end"
    return 0;
  }
  if (mode == "session-id")
  {
    GoogleAnalytics4::TClientInfo info = { 1, false, "CHILD" };
    GoogleAnalytics4 report(info);
    int id = report.GetSessionId();
    ExitProcess((UINT)id);
  }
  return 4;
}
