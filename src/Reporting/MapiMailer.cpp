// MapiMailer.cpp: mail through Simple MAPI and the crash report sent that way.
#include "Reporting/MapiMailer.h"
#include "Engine/Reporting/CrashHandler.h"
#include "Engine/Reporting/CrashReport.h"
#include "Engine/Utils/LibraryLoading.h"
#include "Engine/Utils/Log.h"
#include "Engine/Utils/TextFormat.h"
#include "Engine/Reporting/ReportingConfig.h"

#include <mutex>
#include <new>
#include <string.h>

namespace
{
  // The library shared by all mailers alive.
  std::mutex g_MapiLock;
  // The loaded library and the number of mailers that hold it, both read and changed only under
  // g_MapiLock.
  HMODULE g_hMapi = NULL;
  int g_nMapiUsers = 0;

  // Turns an allocation failure in push_back into a false result, so each caller can record its
  // own error code instead of letting the exception escape.
  template <typename T> bool Append(std::vector<T> &items, const T &item)
  {
    try
    {
      items.push_back(item);
      return true;
    }
    catch (const std::bad_alloc &)
    {
      return false;
    }
  }
}

CMapiBinding::CMapiBinding()
  : strLibrary("MAPI32.DLL"),
    pfnSendMail(NULL)
{
}

// Built on first call and shared afterwards, so a library name or send function set here applies
// to every mailer constructed later.
CMapiBinding &GetMapiBinding()
{
  static CMapiBinding binding;
  return binding;
}

MapiMailer::MapiMailer()
  : m_pfnSendMail(NULL),
    m_bHoldsLibrary(false),
    m_nSendResult(SUCCESS_SUCCESS),
    m_nError(kErrorNone)
{
  // Every MapiMessage field the mailer never sets stays zero or null when it is handed to
  // MAPISendMail.
  memset(&m_Message, 0, sizeof(m_Message));

  const CMapiBinding &binding = GetMapiBinding();
  // Loading the library and counting its users happen under one lock, so two mailers cannot both
  // load it and a new mailer cannot race with the last one releasing it.
  std::lock_guard<std::mutex> lock(g_MapiLock);
  if (!g_hMapi)
    g_hMapi = LoadSystemLibrary(binding.strLibrary.c_str());
  if (!g_hMapi)
  {
    LogPrintf(MainLog, "ERROR: cannot load %s\n", EscapeAnsiText(binding.strLibrary).c_str());
    m_nError = kErrorNoLibrary;
    return;
  }
  // Counted as soon as the library is loaded, even when MAPISendMail is missing below, so the
  // destructor still releases it.
  ++g_nMapiUsers;
  m_bHoldsLibrary = true;
  m_pfnSendMail = FunctionCast<LPMAPISENDMAIL>(GetProcAddress(g_hMapi, "MAPISendMail"));
  if (!m_pfnSendMail)
  {
    LogPrintf(MainLog, "ERROR: %s has no MAPISendMail\n", EscapeAnsiText(binding.strLibrary).c_str());
    m_nError = kErrorNoSendMail;
    return;
  }
  // The binding's function replaces the library's only after the library and its MAPISendMail were
  // found.
  if (binding.pfnSendMail)
    m_pfnSendMail = binding.pfnSendMail;
}

MapiMailer::~MapiMailer()
{
  if (!m_bHoldsLibrary)
    return;
  // The library stays while any mailer still holds it.
  std::lock_guard<std::mutex> lock(g_MapiLock);
  // The last holder frees the library and clears the handle, so the next mailer loads it again.
  if (--g_nMapiUsers == 0)
  {
    FreeLibrary(g_hMapi);
    g_hMapi = NULL;
  }
}

// A std::list never moves its elements when more are added, so each pointer returned here stays
// valid for the mailer's lifetime.
const char *MapiMailer::Keep(const std::string &text)
{
  m_Texts.push_back(text);
  return m_Texts.back().c_str();
}

void MapiMailer::SetSubject(const std::string &subject)
{
  m_Message.lpszSubject = (LPSTR)Keep(subject);
}

void MapiMailer::SetNote(const std::string &note)
{
  // The note is kept apart from the other texts because Send appends to it and then points the
  // message at it again.
  m_strNote = note;
  m_Message.lpszNoteText = (LPSTR)m_strNote.c_str();
}

bool MapiMailer::AddRecipient(const std::string &name)
{
  MapiRecipDesc recipient = {};
  recipient.ulRecipClass = MAPI_TO;
  recipient.lpszName = (LPSTR)Keep(name);
  if (Append(m_To, recipient))
    return true;
  m_nError = kErrorToRecipients;
  return false;
}

bool MapiMailer::AddCcRecipient(const std::string &name)
{
  MapiRecipDesc recipient = {};
  recipient.ulRecipClass = MAPI_CC;
  recipient.lpszName = (LPSTR)Keep(name);
  if (Append(m_Cc, recipient))
    return true;
  m_nError = kErrorCcRecipients;
  return false;
}

bool MapiMailer::AddFile(const std::string &path, const std::string &name)
{
  MapiFileDesc file = {};
  file.lpszPathName = (LPSTR)Keep(path);
  // A null file name leaves the shown name to MAPI.
  file.lpszFileName = name.empty() ? NULL : (LPSTR)Keep(name);
  if (Append(m_Files, file))
    return true;
  m_nError = kErrorFiles;
  return false;
}

bool MapiMailer::Send()
{
  if (!m_pfnSendMail)
    return false;

  // Each attachment takes the place of one blank appended to the note.
  ULONG noteLength = (ULONG)m_strNote.size();
  // For example, note "abc" and two files give "abc" plus two blanks, with the files at positions
  // 3 and 4.
  m_strNote.append(m_Files.size(), ' ');
  m_Message.lpszNoteText = (LPSTR)m_strNote.c_str();
  for (size_t i = 0; i < m_Files.size(); ++i)
    m_Files[i].nPosition = noteLength + (ULONG)i;

  // The recipient array is rebuilt on each send, and the message's pointers into it are taken only
  // after it is complete, because inserting may reallocate it.
  m_Recipients = m_To;
  m_Recipients.insert(m_Recipients.end(), m_Cc.begin(), m_Cc.end());
  m_Message.nRecipCount = (ULONG)m_Recipients.size();
  m_Message.lpRecips = m_Recipients.empty() ? NULL : &m_Recipients[0];
  m_Message.nFileCount = (ULONG)m_Files.size();
  m_Message.lpFiles = m_Files.empty() ? NULL : &m_Files[0];

  m_nSendResult = m_pfnSendMail(0, 0, &m_Message, MAPI_LOGON_UI, 0);
  if (m_nSendResult == SUCCESS_SUCCESS)
    return true;
  // Cancelling the mail or the logon is logged as a mail not sent, not as a failure.
  if (m_nSendResult == MAPI_USER_ABORT || m_nSendResult == MAPI_E_LOGIN_FAILURE)
    LogPrintf(MainLog, "MAPISendMail: the mail was not sent (%u)\n", (unsigned int)m_nSendResult);
  else
    LogPrintf(MainLog, "FAILED to send the mail with MAPISendMail (%u)\n", (unsigned int)m_nSendResult);
  return false;
}

int MapiMailer::GetError()
{
  // Reading the error clears it, so a second call returns kErrorNone.
  int error = m_nError;
  m_nError = kErrorNone;
  return error;
}

bool CheckMapiAvailable()
{
  // A missing [MAIL] MAPI entry reads as 0 and means no Simple MAPI.
  if (GetProfileIntA("MAIL", "MAPI", 0) == 0)
    return false;
  // Only the system folder's: the mailer loads it from there.
  std::string path = SystemLibraryPath(GetMapiBinding().strLibrary.c_str());
  return !path.empty() && GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

bool IsMapiAvailable()
{
  // Computed on the first call only; later changes to win.ini or the library are not seen.
  static const bool available = CheckMapiAvailable();
  return available;
}

bool MailCrashReportViaMapi(const std::string &text)
{
  MapiMailer mailer;
  mailer.SetSubject("Error report");
  mailer.SetNote(text);
  mailer.AddRecipient(GetReportingConfig().strReportRecipient);
  // A failed send is logged by the mailer; the report day was stored before.
  return mailer.Send();
}

void SendCrashReportViaMapi(const std::string &text)
{
  if (ShowCrashReportDialog() == IDC_CRASHREPORT_SEND)
  {
    if (CrashCallback beforeSend = GetBeforeCrashReportSendCallback())
      beforeSend();
    MailCrashReportViaMapi(text);
  }
  // The process ends whether the user sent the report or not.
  ExitProcess(1);
}
