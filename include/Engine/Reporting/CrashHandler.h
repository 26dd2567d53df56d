// CrashHandler.h
//
// The top-level exception filter and its two process-wide callbacks. When an
// exception escapes every handler, WriteCrashDump writes "minidump.dmp" into
// the temporary folder (".\" when there is none) and calls the after-dump
// callback, which the application uses to end the process and restart itself
// with "/SHOWEXCEPTION". The before-send callback is called by
// SendCrashReport (Engine/Reporting/CrashReport.h) as soon as the user agrees to send
// the report, before the mail goes out; the application stores the day of
// the report then, so that the dialog appears at most once a day even where
// the mail cannot be delivered.
//
// Also here: the raw LastErrorReportTime value of the product settings key
// and the paths of the files a crash report carries.
#pragma once

#include <windows.h>
#include <string>
#include <vector>

#include "Engine/Utils/ExactAnsi.h"

typedef void (*CrashCallback)();

void SetAfterCrashDumpCallback(CrashCallback callback);
CrashCallback GetAfterCrashDumpCallback();
void SetBeforeCrashReportSendCallback(CrashCallback callback);
CrashCallback GetBeforeCrashReportSendCallback();

// SetErrorMode(SEM_NOGPFAULTERRORBOX) and SetUnhandledExceptionFilter(WriteCrashDump).
void InstallCrashFilter();

// The filter: removes the dump of an earlier crash, writes this one, calls the
// after-dump callback; returns 1 (EXCEPTION_EXECUTE_HANDLER) after a written
// dump, else 0 (EXCEPTION_CONTINUE_SEARCH).
LONG WINAPI WriteCrashDump(EXCEPTION_POINTERS *exception);

// A filter that writes the exception, the top of the stack and the registers
// into the main log instead; then the after-dump callback; returns 1.
LONG WINAPI LogExceptionInfo(EXCEPTION_POINTERS *exception);

// The temporary folder (".\" when GetTempPathA fails) + "minidump.dmp".
std::string GetCrashDumpPath();

// The log file the application writes when nothing refuses it. With a
// LogsRootDir in the maker key (the folder every user's logs share): the
// user's own folder in it, LogsRootDir (one backslash appended when missing)
// + the user's name (GetUserNameW, in the ANSI code page) + "\" + appName +
// ".log", and userFolder (when given) set true; without: the Windows system
// folder + "\" + appName + ".log", userFolder false. Empty when LogsRootDir
// is set and the user's name cannot be read, cannot be a folder's name or
// has letters the ANSI code page lacks. OpenMainLog
// (Engine/Utils/Log.h) opens it, or the user's own log in its place.
std::string GetCrashReportLogPath(const std::string &appName, bool *userFolder = NULL);

// A user's name (length characters of user, as GetUserNameW gives it) as the
// name of that user's folder in the shared logs folder: the name in the code
// page of how (the system's when not given). Empty when it cannot name a
// folder there: empty, "." or "..", a path character (\\ / : * ? " < > |)
// among its characters, or a letter the code page lacks.
std::string UserLogFolderName(const WCHAR *user, int length, const TAnsiConversion &how = SystemAnsiConversion());

// The restart of a crashed program: its path, quoted, "/SHOWEXCEPTION" and,
// when the crashed run wrote a log file, the path it really wrote it at,
// quoted (a path never holds a quotation mark).
std::string MakeCrashRestartCommandLine(const std::string &program, const std::string &logPath);

// The files a crash report carries, in order: the log, then the dump. The
// log is the one a "/SHOWEXCEPTION" command line names after the switch
// (the crashed run's), else GetCrashReportLogPath(appName).
std::vector<std::string> GetCrashReportFiles(const std::string &commandLine, const std::string &appName);

// A local date as "ddMMyy"; today's when no date is given.
std::string FormatReportDay(const SYSTEMTIME *date = NULL);

// LastErrorReportTime of the product settings key, as the raw REG_SZ text.
bool ReadLastErrorReportTime(std::string &value);
bool WriteLastErrorReportTime(const std::string &value);

// True when LastErrorReportTime equals today's "ddMMyy".
bool WasCrashReportSentToday();
