// CrashReport.cpp: the crash report dialog and the report mail.
#include "Engine/Reporting/CrashReport.h"
#include "Engine/Reporting/CrashHandler.h"
#include "Engine/Reporting/ReportingConfig.h"
#include "Engine/Utils/PathSeparators.h"

// Keeps only the file name and turns a ".log" ending into ".txt": "C:\Temp\App.log" gives
// "App.txt", while "minidump.dmp" stays as it is. The match is case-sensitive, so "App.LOG" is
// kept unchanged.
std::string CrashAttachmentName(const std::string &path)
{
  size_t slash = FindLastPathSeparator(path);
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  size_t dot = name.rfind('.');
  if (dot != std::string::npos && name.compare(dot, std::string::npos, ".log") == 0)
    name = name.substr(0, dot) + ".txt";
  return name;
}

INT_PTR CALLBACK CrashReportDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM /*lParam*/)
{
  switch (message)
  {
  case WM_INITDIALOG:
  {
    // Centres the dialog on the primary screen: a 400-pixel-wide dialog on a 1920-pixel screen
    // gets a left edge of 760.
    RECT rect;
    GetWindowRect(dialog, &rect);
    int halfWidth = (rect.right - rect.left) / 2;
    int halfHeight = (rect.bottom - rect.top) / 2;
    int left = (int)(GetSystemMetrics(SM_CXSCREEN) * 0.5 - halfWidth);
    int top = (int)(GetSystemMetrics(SM_CYSCREEN) * 0.5 - halfHeight);
    SetWindowPos(dialog, NULL, left, top, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    return TRUE;
  }
  case WM_COMMAND:
    switch (LOWORD(wParam))
    {
    case IDC_CRASHREPORT_SEND:
      EndDialog(dialog, IDC_CRASHREPORT_SEND);
      return TRUE;
    // Cancel and closing the window both count as declining, so only an explicit Send makes the
    // caller mail the report.
    case IDC_CRASHREPORT_DONTSEND:
    case IDCANCEL:
      EndDialog(dialog, IDC_CRASHREPORT_DONTSEND);
      return TRUE;
    }
    return FALSE;
  case WM_CLOSE:
    EndDialog(dialog, IDC_CRASHREPORT_DONTSEND);
    return TRUE;
  }
  return FALSE;
}

void BuildCrashReportMail(MailMessage &mail, const std::vector<std::string> &files,
                          const std::string &senderName)
{
  const CReportingConfig &config = GetReportingConfig();
  // Spaces become underscores so the name can stand before "@": "Build Agent" gives "Build_Agent@"
  // plus the sender domain. An empty name gives "Anonymous".
  std::string sender = senderName.empty() ? std::string("Anonymous") : senderName;
  for (char &c : sender)
    if (c == ' ')
      c = '_';

  mail.SetRecipient(config.strReportRecipient);
  mail.SetFrom(sender + "@" + config.strSenderDomain, sender);
  mail.SetSubject("Crash report data");
  // Every file is attached under its shortened name, the log as a .txt.
  for (const std::string &path : files)
    mail.AddAttachment(path, CrashAttachmentName(path));
}

bool MailCrashReport(const std::vector<std::string> &files, const std::string &senderName)
{
  MailMessage mail;
  BuildCrashReportMail(mail, files, senderName);
  // A failed send is logged by SendSmtp; the report day was stored before.
  return mail.SendSmtp();
}

INT_PTR ShowCrashReportDialog()
{
  return DialogBoxParamA(GetModuleHandleA(NULL), MAKEINTRESOURCEA(IDD_CRASHREPORT), NULL,
                         CrashReportDlgProc, 0);
}

void SendCrashReport(const std::vector<std::string> &files, const std::string &senderName)
{
  // The dialog is modal; only the Send button leads to the callback and the mail.
  if (ShowCrashReportDialog() == IDC_CRASHREPORT_SEND)
  {
    // The user agreed: the day of the report is stored before the mail goes
    // out, so that the dialog appears at most once a day whatever happens to
    // the mail.
    if (CrashCallback beforeSend = GetBeforeCrashReportSendCallback())
      beforeSend();
    MailCrashReport(files, senderName);
  }
  // The process ends with exit code 1 whether or not the report went out, so this function never
  // returns.
  ExitProcess(1);
}
