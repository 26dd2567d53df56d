// Log.cpp: the main log.
#include "Engine/Utils/Log.h"

#include <stdarg.h>
#include <stdio.h>
#include <vector>

#include "Engine/Utils/PathSeparators.h"
#include "Engine/Utils/SafeLogFile.h"
#include "Engine/Utils/TextFormat.h"

const char *const CLogFile::kSuspendedWarning =
  "WARNING! Maximum lines count was reached. Logging was suspended.\n";

const char *const CLog::kRepeatNoteFormat = "(the previous line repeated %u more time%s)\n";

CLogFile MainLog;
CExternLog ExternLog(&MainLog);

// ---------------------------------------------------------------------------

CLog::CLog() : m_bAtLineStart(true), m_bOpen(false), m_nRepeats(0)
{
}

void CLog::EndRepeatLocked()
{
  m_strLastLine.clear();
  if (m_nRepeats == 0)
    return;
  unsigned repeats = (unsigned)m_nRepeats;
  // Cleared before writing: Write comes back here.
  m_nRepeats = 0;
  char note[96];
  snprintf(note, sizeof(note), kRepeatNoteFormat, repeats, repeats == 1 ? "" : "s");
  SYSTEMTIME now;
  GetLocalTime(&now);
  std::string stamped;
  // A repeat is only counted at a line start, so the note starts a line too.
  m_bAtLineStart = LogStampLines(note, m_bAtLineStart, now, stamped);
  Write(stamped.c_str());
}

bool CLog::Close()
{
  return true;
}

std::string CLog::GetText()
{
  return std::string();
}

std::string CLog::GetPath()
{
  std::lock_guard<std::recursive_mutex> guard(m_Lock);
  return m_strPath;
}

// ---------------------------------------------------------------------------

CLogFile::CLogFile() : m_hFile(INVALID_HANDLE_VALUE), m_nMaxLines(-1)
{
}

CLogFile::~CLogFile()
{
  // The main log is destroyed after Windows has shut the process down, when
  // a Win32 call gets the process killed; its writes are unbuffered, so the
  // handle is simply left to the system there.
  if (this != &MainLog)
    Close();
}

static void WriteWithCrLf(HANDLE file, const std::string &text)
{
  std::string out;
  out.reserve(text.size() + 16);
  for (size_t i = 0; i < text.size(); ++i)
  {
    if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r'))
      out += '\r';
    out += text[i];
  }
  DWORD written = 0;
  // Unbuffered: the file is complete up to the last message if the process dies.
  WriteFile(file, out.data(), (DWORD)out.size(), &written, NULL);
}

void CLogFile::AppendLocked(const std::string &text)
{
  m_strText += text;
  // Keep a bounded tail; trimming only past twice the bound keeps it cheap.
  if (m_strText.size() > 2 * kMaxTextBytes)
  {
    size_t cut = m_strText.size() - kMaxTextBytes;
    size_t lineEnd = m_strText.find('\n', cut);
    if (lineEnd != std::string::npos && lineEnd + 1 < m_strText.size())
      cut = lineEnd + 1;
    m_strText.erase(0, cut);
  }
  if (m_bOpen && m_hFile != INVALID_HANDLE_VALUE)
    WriteWithCrLf(m_hFile, text);
}

bool CLogFile::Write(const char *text)
{
  std::lock_guard<std::recursive_mutex> guard(m_Lock);
  // Whatever is written now comes after the repeats counted so far.
  EndRepeatLocked();
  if (!text)
    return true;
  if (m_nMaxLines != 0)
  {
    AppendLocked(text);
    if (m_nMaxLines > 0 && --m_nMaxLines == 0)
      AppendLocked(kSuspendedWarning);
  }
  else
  {
    if ((int)m_HeldPieces.size() >= kHeldCapacity)
      m_HeldPieces.pop_front();
    m_HeldPieces.push_back(text);
  }
  return true;
}

void CLogFile::SetMaxLines(int count)
{
  std::lock_guard<std::recursive_mutex> guard(m_Lock);
  m_nMaxLines = count;
  if (count == -1)
  {
    while (!m_HeldPieces.empty())
    {
      AppendLocked(m_HeldPieces.front());
      m_HeldPieces.pop_front();
    }
    // The application releases the log this way at clean-up: the count of a
    // line repeated until then must not be lost with the process.
    EndRepeatLocked();
  }
}

bool CLogFile::Close()
{
  std::lock_guard<std::recursive_mutex> guard(m_Lock);
  EndRepeatLocked();
  if (m_hFile != INVALID_HANDLE_VALUE)
  {
    CloseHandle(m_hFile);
    m_hFile = INVALID_HANDLE_VALUE;
  }
  m_bOpen = false;
  return true;
}

std::string CLogFile::GetText()
{
  std::lock_guard<std::recursive_mutex> guard(m_Lock);
  // A reader (the crash report, a restart) sees the repeats counted so far.
  EndRepeatLocked();
  return m_strText;
}

bool CLogFile::Open(const char *path, std::string *refusal, HANDLE folder, bool *held)
{
  std::lock_guard<std::recursive_mutex> guard(m_Lock);
  Close();
  std::string why;
  HANDLE file = OpenLogFileSafely(path, why, folder, held);
  if (file == INVALID_HANDLE_VALUE)
  {
    m_strPath.clear();
    if (refusal)
      *refusal = why;
    return false;
  }
  m_hFile = file;
  m_bOpen = true;

  std::vector<char> full(65536);
  DWORD length = GetFullPathNameA(path, (DWORD)full.size(), full.data(), NULL);
  if (length > 0 && length < full.size())
    m_strPath.assign(full.data(), length);
  else
    m_strPath = path;
  return true;
}

// ---------------------------------------------------------------------------

CExternLog::CExternLog(CLog *target) : m_pTarget(target)
{
}

void CExternLog::Print(int, const char *, int, const char *text)
{
  if (m_pTarget && text)
    LogPrintf(*m_pTarget, "%s", text);
}

// ---------------------------------------------------------------------------

bool LogStampLines(const std::string &text, bool atLineStart, const SYSTEMTIME &time,
                   std::string &result)
{
  char stamp[64];
  snprintf(stamp, sizeof(stamp), "%02u:%02u:%02u:%04u - ", (unsigned)time.wHour,
           (unsigned)time.wMinute, (unsigned)time.wSecond, (unsigned)time.wMilliseconds);

  result.clear();
  result.reserve(text.size() + 32);
  if (atLineStart)
    result += stamp;
  size_t start = 0;
  for (;;)
  {
    size_t lf = text.find('\n', start);
    if (lf == std::string::npos || lf + 1 == text.size())
      break;
    result.append(text, start, lf + 1 - start);
    result += stamp;
    start = lf + 1;
  }
  result.append(text, start, std::string::npos);
  return !text.empty() && text.back() == '\n';
}

static std::string FormatV(const char *format, va_list args) __attribute__((format(printf, 1, 0)));

static std::string FormatV(const char *format, va_list args)
{
  char small[512];
  va_list copy;
  va_copy(copy, args);
  int length = vsnprintf(small, sizeof(small), format, copy);
  va_end(copy);
  if (length < 0)
    return std::string();
  std::string text;
  if ((size_t)length < sizeof(small))
    text.assign(small, length);
  else
  {
    text.resize(length + 1);
    vsnprintf(&text[0], text.size(), format, args);
    text.resize(length);
  }
  return text;
}

bool LogPrintf(CLog &log, const char *format, ...)
{
  va_list args;
  va_start(args, format);
  std::string text = FormatV(format, args);
  va_end(args);
  if (text.size() > kLogMaxMessage)
    text.resize(kLogMaxMessage);

  SYSTEMTIME now;
  GetLocalTime(&now);

  // Stamping and writing under one lock keeps the line-start flag and the
  // text in step when several threads log at once.
  std::lock_guard<std::recursive_mutex> guard(log.m_Lock);
  bool wholeLine = log.m_bAtLineStart && !text.empty() && text.back() == '\n';
  // The count stays within 32 bits (the C runtimes print that alike); past
  // it the line is written again and counting starts over.
  if (wholeLine && text == log.m_strLastLine && log.m_nRepeats < 0xFFFFFFFFu)
  {
    ++log.m_nRepeats;
    return true;
  }
  // The note of a counted repeat goes before this text, stamped at its line start.
  log.EndRepeatLocked();
  std::string stamped;
  log.m_bAtLineStart = LogStampLines(text, log.m_bAtLineStart, now, stamped);
  bool written = log.Write(stamped.c_str());
  if (wholeLine)
    log.m_strLastLine = text;
  return written;
}

// The name a run's log takes when the one at path is another run's:
// "name (n).ext" beside it.
static std::string NumberedLogPath(const std::string &path, int number)
{
  size_t slash = FindLastPathSeparator(path);
  size_t dot = path.find_last_of('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
    dot = path.size();
  return path.substr(0, dot) + " (" + std::to_string(number) + ")" + path.substr(dot);
}

// Opens the main log at path, in a folder of the user's own when asked; the
// folder is held open (not to be renamed) until the file is, and the file is
// opened relative to it. When another run writes the log there, this run
// writes one of its own beside it (NumberedLogPath), which says so first.
static bool OpenMainLogIn(const std::string &path, bool userFolder, std::string &refusal)
{
  HANDLE folder = INVALID_HANDLE_VALUE;
  if (userFolder)
  {
    // The folder ends at the last separator of the path's letters, not at a
    // 0x5C byte inside a letter of the user's name.
    size_t slash = FindLastPathSeparator(path);
    if (slash == std::string::npos || slash == 0)
    {
      refusal = "it names no folder";
      return false;
    }
    folder = OpenUserLogFolder(path.substr(0, slash), refusal);
    if (folder == INVALID_HANDLE_VALUE)
      return false;
  }
  bool held = false;
  bool opened = MainLog.Open(path.c_str(), &refusal, folder, &held);
  std::string numbered;
  for (int number = 2; !opened && held && number <= kMaxRunLogs; ++number)
  {
    numbered = NumberedLogPath(path, number);
    std::string why;
    opened = MainLog.Open(numbered.c_str(), &why, folder, &held);
    if (!opened && !held)
      refusal = "another run writes it, and " + numbered + ": " + why;
  }
  if (!opened && held)
    refusal = "other runs write it and the " + std::to_string(kMaxRunLogs - 1) + " names beside it";
  if (folder != INVALID_HANDLE_VALUE)
    CloseHandle(folder);
  if (opened && !numbered.empty())
    LogPrintf(MainLog, "Another run writes the log %s; this is this run's own log.\n",
              EscapeAnsiText(path).c_str());
  return opened;
}

bool OpenMainLog(const char *path, bool userFolder, const std::string &name)
{
  std::string wanted = path ? path : "";
  // In a shared log folder the path is empty when the user's name cannot
  // name a folder (GetCrashReportLogPath).
  std::string refusal = userFolder ? "no log path: the user's name cannot name a folder there" : "no log path";
  if (!wanted.empty() && OpenMainLogIn(wanted, userFolder, refusal))
    return true;

  size_t slash = FindLastPathSeparator(wanted);
  std::string ownName = slash == std::string::npos ? wanted : wanted.substr(slash + 1);
  if (ownName.empty())
    ownName = name;
  std::string shown = wanted.empty() ? std::string("its planned place") : wanted;
  std::string own = GetUserLogFolder();
  std::string ownPath = own + "\\" + ownName;
  std::string ownRefusal = "the system names no local application data folder";
  bool opened = false;
  if (ownName.empty())
    ownRefusal = "no log name";
  else if (!own.empty())
  {
    // The maker's folder above is an ordinary one of the user's profile.
    CreateDirectoryA(own.substr(0, FindLastPathSeparator(own)).c_str(), NULL);
    opened = OpenMainLogIn(ownPath, true, ownRefusal);
  }
  if (opened)
  {
    LogPrintf(MainLog, "The log cannot be written at %s (%s); this is the user's own log instead.\n",
              EscapeAnsiText(shown).c_str(), EscapeAnsiText(refusal).c_str());
    return true;
  }
  // The paths hold the user's name: escaped as every outside text is.
  LogPrintf(MainLog, "The log cannot be written at %s (%s)\n", EscapeAnsiText(shown).c_str(),
            EscapeAnsiText(refusal).c_str());
  LogPrintf(MainLog, "The log cannot be written at %s (%s)\n", EscapeAnsiText(ownPath).c_str(),
            EscapeAnsiText(ownRefusal).c_str());
  return false;
}

const char *FormatTempString(const char *format, ...)
{
  static const int kBuffers = 10;
  static const size_t kBufferSize = 15000;
  static char *const buffers = new char[kBuffers * kBufferSize];
  static LONG next = -1;
  ULONG index = (ULONG)InterlockedIncrement(&next) % kBuffers;
  char *buffer = buffers + index * kBufferSize;
  va_list args;
  va_start(args, format);
  vsnprintf(buffer, kLogMaxMessage + 1, format, args);
  va_end(args);
  return buffer;
}
