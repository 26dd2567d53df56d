// CrashReport.h
//
// The crash report: dialog 199 asks the user whether to send it; on "Send
// Error Report" a mail (MailMessage) carrying the crash files in base64 goes
// to the report address over SMTP with libcurl, always encrypted with
// STARTTLS: an exchanger that offers no encryption gets no report (logged,
// and the send counts as failed). The program then ends with exit code 1 in every case.
// The mail exchanger, the recipient and the senders' mail domain come from the
// reporting configuration (Engine/Reporting/ReportingConfig.h).
#pragma once

#include <windows.h>
#include <list>
#include <string>
#include <vector>

// Dialog 199 and its controls.
enum
{
  IDD_CRASHREPORT = 199,
  IDC_CRASHREPORT_DONTSEND = 200,
  IDC_CRASHREPORT_TEXT = 201,
  IDC_CRASHREPORT_SEND = 202,
  IDC_CRASHREPORT_DETAILS = 203,
};

struct MailAttachment
{
  std::string strName;
  std::vector<std::string> Lines; // base64 in pieces of 72 characters, each + "\r\n"
};

class MailMessage
{
public:
  MailMessage();
  ~MailMessage();

  void SetRecipient(const std::string &address);
  void SetFrom(const std::string &address, const std::string &displayName);
  void SetSubject(const std::string &subject);
  // False (and nothing added) when the file cannot be read.
  bool AddAttachment(const std::string &path, const std::string &name);
  void Build();

  static size_t ReadCallback(char *buffer, size_t size, size_t count, void *mail);
  std::string NextLine();
  bool HasMoreLines() const;

  // True when the mail exchanger accepted the mail over an encrypted
  // connection; false (and logged) otherwise.
  bool SendSmtp();

  const std::vector<std::string> &GetLines() const { return m_Lines; }
  const std::list<MailAttachment> &GetAttachments() const { return m_Attachments; }

private:
  void *m_pTransfer; // libcurl easy handle while sending
  std::string m_strRecipient;
  std::vector<std::string> m_Lines;
  std::list<MailAttachment> m_Attachments;
  unsigned int m_nReadCursor;
  size_t m_nLineOffset; // bytes of the current line already handed over
  bool m_bBuilt;
};

// Base64 (RFC 4648, "+/", "=" padding, no line breaks).
std::string Base64Encode(const void *data, size_t size);
std::string Base64Encode(const std::string &data);

// The name a crash file is attached under: the path after its last "\"; a
// ".log" file is sent as ".txt".
std::string CrashAttachmentName(const std::string &path);

INT_PTR CALLBACK CrashReportDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
// Shows dialog 199 of the program's own module; IDC_CRASHREPORT_SEND when the
// user chose to send the report; any other answer is not to send it.
INT_PTR ShowCrashReportDialog();

// Builds and sends the report mail (no dialog). Returns whether it was
// accepted; a failed send is logged.
bool MailCrashReport(const std::vector<std::string> &files, const std::string &senderName);
// The report mail MailCrashReport sends: recipient, sender, subject and the
// readable files as attachments.
void BuildCrashReportMail(MailMessage &mail, const std::vector<std::string> &files,
                          const std::string &senderName);

// Shows dialog 199; when the user chooses to send the report, calls the
// before-send callback (Engine/Reporting/CrashHandler.h) and mails it. Then ends the
// process with exit code 1. Never returns.
void SendCrashReport(const std::vector<std::string> &files, const std::string &senderName);
