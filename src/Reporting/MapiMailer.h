// MapiMailer.h
//
// Mail through Simple MAPI: the user's mail program sends it (MAPISendMail of
// MAPI32.DLL, with its logon dialog when needed). The other way of sending the
// crash report, next to the SMTP mail of Engine/Reporting/CrashReport.h: dialog 199
// asks, the report goes as a short mail with the given text to the report
// address (Engine/Reporting/ReportingConfig.h), then the program ends with exit code 1.
//
// The library is loaded once and shared by all mailers alive; the last one
// releases it. Which library is loaded, and the MAPISendMail actually called,
// come from GetMapiBinding() (tests put a recording function there).
#pragma once

#include <windows.h>
#include <mapi.h>
#include <list>
#include <string>
#include <vector>

struct CMapiBinding
{
  std::string strLibrary;      // "MAPI32.DLL"
  LPMAPISENDMAIL pfnSendMail;  // when set, called instead of the library's MAPISendMail

  CMapiBinding();
};

CMapiBinding &GetMapiBinding();

class MapiMailer
{
public:
  // Error codes; GetError returns the last one and clears it.
  enum
  {
    kErrorNone = 0,
    kErrorNoLibrary = 1,    // MAPI32.DLL cannot be loaded
    kErrorNoSendMail = 2,   // it has no MAPISendMail
    kErrorToRecipients = 3, // growing the "to" recipients failed
    kErrorCcRecipients = 4, // growing the "cc" recipients failed
    kErrorFiles = 5,        // growing the files failed
  };

  MapiMailer();
  ~MapiMailer();

  void SetSubject(const std::string &subject);
  void SetNote(const std::string &note);
  // The recipient goes in the name field; MAPI resolves it.
  bool AddRecipient(const std::string &name);
  bool AddCcRecipient(const std::string &name);
  // Attaches a file; the name shown is the path's when empty.
  bool AddFile(const std::string &path, const std::string &name = std::string());

  // MAPISendMail(0, 0, message, MAPI_LOGON_UI, 0) with one blank appended to
  // the note per file, each file placed at the note's old length plus its
  // index. True when the mail was handed over (SUCCESS_SUCCESS); cancelling
  // the mail or the logon is no sent mail.
  bool Send();
  // The last MAPISendMail result (SUCCESS_SUCCESS before any send).
  ULONG GetSendResult() const { return m_nSendResult; }

  int GetError();

  // The message as it stands (recipient and file arrays filled by Send).
  const MapiMessage &Message() const { return m_Message; }

private:
  MapiMailer(const MapiMailer &);
  MapiMailer &operator=(const MapiMailer &);

  const char *Keep(const std::string &text);

  MapiMessage m_Message;
  std::list<std::string> m_Texts; // the strings the descriptors point into
  std::string m_strNote;
  std::vector<MapiRecipDesc> m_To;
  std::vector<MapiRecipDesc> m_Cc;
  std::vector<MapiFileDesc> m_Files;
  std::vector<MapiRecipDesc> m_Recipients; // "to" then "cc", for sending
  LPMAPISENDMAIL m_pfnSendMail;
  bool m_bHoldsLibrary;
  ULONG m_nSendResult;
  int m_nError;
};

// Whether Simple MAPI can be used: the [MAIL] entry MAPI of win.ini is
// non-zero and MAPI32.DLL is on the search path. Asked once, then cached.
bool IsMapiAvailable();
// The same question, asked now.
bool CheckMapiAvailable();

// The report mail: subject "Error report", the text as note, the report
// address as its one recipient. True when it was handed over.
bool MailCrashReportViaMapi(const std::string &text);

// Shows dialog 199; when the user chooses to send, calls the before-send
// callback (Engine/Reporting/CrashHandler.h) and mails the text through
// Simple MAPI; ends the process with exit code 1. Never returns.
void SendCrashReportViaMapi(const std::string &text);
