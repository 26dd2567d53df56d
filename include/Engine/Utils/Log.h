// Log.h
//
// The engine's one text log. Every subsystem writes through LogPrintf(MainLog,
// ...); each line gets a local-time stamp "HH:MM:SS:mmmm - ". The log keeps
// what it has written in memory as well (a bounded tail), so the crash
// handling and the restarts can read it back after the file was closed, and
// works in memory only until (or unless) the file is opened.
//
// A message that repeats the previous one word for word (a whole line, time
// stamps aside) is not written again: the log counts it, and when a different
// text comes, or the log is read, closed or released at clean-up, one line
// says how many times the previous line repeated. A failing call retried every
// frame or every buffer refill then costs two lines instead of thousands.
//
// The log is written from the main thread and from the audio worker threads:
// every operation takes the log's lock.
#pragma once

#include <windows.h>
#include <deque>
#include <mutex>
#include <string>

class CLog
{
public:
  CLog();

  // Writes a text as it is: no stamp, the line-start flag untouched.
  virtual bool Write(const char *text) = 0;
  virtual bool Close();
  virtual std::string GetText();
  virtual std::string GetPath();

  // LogPrintf's state: true while the next text starts a new line.
  bool m_bAtLineStart;
  bool m_bOpen;

  // The line written in place of the repeats of the previous line.
  static const char *const kRepeatNoteFormat;

protected:
  // Writes the pending repeat count, if any, and forgets the previous line,
  // so that the next message is written whatever it holds. Under the lock.
  void EndRepeatLocked();

  std::string m_strPath;
  std::recursive_mutex m_Lock;
  // The last message LogPrintf wrote, when it was a whole line (started at a
  // line start, ended with a line feed); empty otherwise.
  std::string m_strLastLine;
  // How many times that line came again and was not written.
  unsigned long long m_nRepeats;

  friend bool LogPrintf(CLog &log, const char *format, ...);
  friend bool OpenMainLog(const char *path, bool userFolder, const std::string &name);
};

class CLogFile : public CLog
{
public:
  // Pieces kept while the log is suspended by the line limit.
  static constexpr int kHeldCapacity = 10;
  // The in-memory copy keeps at least this many of the newest bytes.
  static constexpr size_t kMaxTextBytes = 1 << 20;
  static const char *const kSuspendedWarning;

  CLogFile();
  ~CLogFile();

  bool Write(const char *text) override;
  bool Close() override;
  std::string GetText() override;

  // -1: unlimited (and held pieces are written out); a positive count: that
  // many more writes, then a warning and suspension; 0: suspended at once.
  virtual void SetMaxLines(int count);

  // Opens the file the safe way (OpenLogFileSafely, Engine/Utils/SafeLogFile.h:
  // no link followed, a plain file of the user's own with one name, really
  // at path), made new or emptied; lines reach it with CR LF ends. False,
  // with the reason in refusal when one is given, when it is not opened.
  // With a folder handle and held: as OpenLogFileSafely takes them.
  bool Open(const char *path, std::string *refusal = nullptr, HANDLE folder = INVALID_HANDLE_VALUE,
            bool *held = nullptr);

protected:
  void AppendLocked(const std::string &text);

  HANDLE m_hFile;
  std::string m_strText;
  int m_nMaxLines;
  std::deque<std::string> m_HeldPieces;
};

// Stands for another log; never opened or written by the engine itself.
class CExternLog : public CLogFile
{
public:
  explicit CExternLog(CLog *target);
  void Print(int level, const char *module, int line, const char *text);

private:
  CLog *m_pTarget;
};

extern CLogFile MainLog;
extern CExternLog ExternLog;

// Longest formatted message; longer ones are cut before they are stamped.
const size_t kLogMaxMessage = 14997;

bool LogPrintf(CLog &log, const char *format, ...) __attribute__((format(printf, 2, 3)));

// Opens the main log at path. userFolder: its folder is the user's own (the
// one under the shared log folder), made when missing and accepted only as
// the user's (OpenUserLogFolder). When it cannot be opened safely, the log
// goes to the user's own log folder (GetUserLogFolder in
// Engine/Utils/SafeLogFile.h; same file name), whose first line says which
// path was refused and why; when that fails too, the log stays in memory and
// says both. An empty path is refused so, the user's own log named name.
// When another run writes the log (a wallpaper and a screensaver run of one
// user), nothing of it is emptied or written: this run writes
// "<name> (2).log" beside it, or the next free one up to kMaxRunLogs, whose
// first line says so. False when no file was opened.
const int kMaxRunLogs = 9;
bool OpenMainLog(const char *path, bool userFolder = false, const std::string &name = std::string());

// Puts the "%02u:%02u:%02u:%04u - " stamp at every line start of a text.
// Takes and returns the at-line-start flag.
bool LogStampLines(const std::string &text, bool atLineStart, const SYSTEMTIME &time,
                   std::string &result);

// Formats into the next of ten rotating buffers; not used by the engine.
const char *FormatTempString(const char *format, ...) __attribute__((format(printf, 1, 2)));
