// CrashHandler.cpp: the top-level exception filter and the crash dump.
#include "Engine/Reporting/CrashHandler.h"
#include "Engine/Utils/ExactAnsi.h"
#include "Engine/Utils/LibraryLoading.h"
#include "Engine/Utils/Log.h"
#include "Engine/Utils/PathSeparators.h"
#include "Engine/Utils/Registry.h"
#include "Engine/Reporting/ReportingConfig.h"

#include <dbghelp.h>
#include <lmcons.h>
#include <string.h>
#include <winternl.h>

namespace
{
  CrashCallback g_pfnAfterCrashDump = NULL;
  CrashCallback g_pfnBeforeCrashReportSend = NULL;

  typedef BOOL(WINAPI *MiniDumpWriteDumpProc)(HANDLE, DWORD, HANDLE, MINIDUMP_TYPE,
                                              PMINIDUMP_EXCEPTION_INFORMATION,
                                              PMINIDUMP_USER_STREAM_INFORMATION,
                                              PMINIDUMP_CALLBACK_INFORMATION);
  typedef DWORD(WINAPI *SymGetOptionsProc)();
  typedef DWORD(WINAPI *SymSetOptionsProc)(DWORD);

  HMODULE LoadDbgHelp()
  {
    // A DBGHELP.DLL beside the program wins over the system's.
    HMODULE module = LoadProgramLibrary("DBGHELP.DLL");
    return module ? module : LoadSystemLibrary("DBGHELP.DLL");
  }

  LONG CallAfterDump(LONG result)
  {
    if (g_pfnAfterCrashDump)
      g_pfnAfterCrashDump();
    return result;
  }
}

void SetAfterCrashDumpCallback(CrashCallback callback)
{
  g_pfnAfterCrashDump = callback;
}

CrashCallback GetAfterCrashDumpCallback()
{
  return g_pfnAfterCrashDump;
}

void SetBeforeCrashReportSendCallback(CrashCallback callback)
{
  g_pfnBeforeCrashReportSend = callback;
}

CrashCallback GetBeforeCrashReportSendCallback()
{
  return g_pfnBeforeCrashReportSend;
}

void InstallCrashFilter()
{
  SetErrorMode(SEM_NOGPFAULTERRORBOX);
  SetUnhandledExceptionFilter(WriteCrashDump);
}

std::string GetCrashDumpPath()
{
  char folder[MAX_PATH];
  DWORD length = GetTempPathA(sizeof(folder), folder);
  std::string path = (length > 0 && length < sizeof(folder)) ? std::string(folder, length) : ".\\";
  return path + "minidump" + ".dmp";
}

LONG WINAPI WriteCrashDump(EXCEPTION_POINTERS *exception)
{
  // The dump of an earlier crash must never pass for this one's.
  std::string path = GetCrashDumpPath();
  DeleteFileA(path.c_str());

  HMODULE dbghelp = LoadDbgHelp();
  MiniDumpWriteDumpProc writeDump =
    dbghelp ? FunctionCast<MiniDumpWriteDumpProc>(GetProcAddress(dbghelp, "MiniDumpWriteDump")) : NULL;
  if (!writeDump)
    return CallAfterDump(EXCEPTION_CONTINUE_SEARCH);
  // The dump needs the module list, not the modules' symbols: some helpers
  // read every module's debug information first unless told to defer it,
  // which can take longer than the crashed program has.
  SymGetOptionsProc getOptions = FunctionCast<SymGetOptionsProc>(GetProcAddress(dbghelp, "SymGetOptions"));
  SymSetOptionsProc setOptions = FunctionCast<SymSetOptionsProc>(GetProcAddress(dbghelp, "SymSetOptions"));
  if (getOptions && setOptions)
    setOptions(getOptions() | SYMOPT_DEFERRED_LOADS);

  HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_WRITE, NULL, CREATE_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, NULL);
  if (file == INVALID_HANDLE_VALUE)
    return CallAfterDump(EXCEPTION_CONTINUE_SEARCH);

  MINIDUMP_EXCEPTION_INFORMATION information;
  information.ThreadId = GetCurrentThreadId();
  information.ExceptionPointers = exception;
  information.ClientPointers = FALSE;
  BOOL written = writeDump(GetCurrentProcess(), GetCurrentProcessId(), file, MiniDumpNormal,
                           &information, NULL, NULL);
  CloseHandle(file);
  if (!written)
    DeleteFileA(path.c_str());
  return CallAfterDump(written ? EXCEPTION_EXECUTE_HANDLER : EXCEPTION_CONTINUE_SEARCH);
}

LONG WINAPI LogExceptionInfo(EXCEPTION_POINTERS *exception)
{
  MainLog.SetMaxLines(-1);
  const EXCEPTION_RECORD *record = exception->ExceptionRecord;
  const CONTEXT *context = exception->ContextRecord;
  LogPrintf(MainLog, "Exception Address: <0x%llx>\n",
            (unsigned long long)(ULONG_PTR)record->ExceptionAddress);
  LogPrintf(MainLog, "Exception Code: %x\n", (unsigned int)record->ExceptionCode);
  LogPrintf(MainLog, "Stack:\n");

#if defined(_WIN64)
  const ULONG_PTR *stack = (const ULONG_PTR *)context->Rsp;
#else
  const ULONG_PTR *stack = (const ULONG_PTR *)context->Esp;
#endif
  // The filter runs on the faulting thread: its stack ends at StackBase.
  // (GCC takes the segment-relative read in NtCurrentTeb for a read through
  // a null pointer and warns about it.)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Warray-bounds"
  const ULONG_PTR *stackEnd = (const ULONG_PTR *)((NT_TIB *)NtCurrentTeb())->StackBase;
#pragma GCC diagnostic pop
  for (int line = 0; line < 40; ++line)
  {
    std::string text;
    for (int word = 0; word < 10; ++word)
    {
      const ULONG_PTR *address = stack + line * 10 + word;
      if (address < stack || address >= stackEnd)
        break;
      char buffer[32];
      snprintf(buffer, sizeof(buffer), "0x%0*llx ", (int)(sizeof(ULONG_PTR) * 2),
               (unsigned long long)*address);
      text += buffer;
    }
    LogPrintf(MainLog, "%s\n", text.c_str());
  }
  LogPrintf(MainLog, "\n");
  LogPrintf(MainLog, "Registers: \n");
#if defined(_WIN64)
  LogPrintf(MainLog, "RAX: 0x%llx\tRBX: 0x%llx\tRCX: 0x%llx\tRDX: 0x%llx\n",
            (unsigned long long)context->Rax, (unsigned long long)context->Rbx,
            (unsigned long long)context->Rcx, (unsigned long long)context->Rdx);
  LogPrintf(MainLog, "RDI: 0x%llx\tRSI: 0x%llx\tRBP: 0x%llx\tRIP: 0x%llx\tRSP: 0x%llx\n",
            (unsigned long long)context->Rdi, (unsigned long long)context->Rsi,
            (unsigned long long)context->Rbp, (unsigned long long)context->Rip,
            (unsigned long long)context->Rsp);
#else
  LogPrintf(MainLog, "EAX: 0x%x\tEBX: 0x%x\tECX: 0x%x\tEDX: 0x%x\n", (unsigned int)context->Eax,
            (unsigned int)context->Ebx, (unsigned int)context->Ecx, (unsigned int)context->Edx);
  LogPrintf(MainLog, "EDI: 0x%x\tESI: 0x%x\tEBP: 0x%x\tEIP: 0x%x\tESP: 0x%x\n",
            (unsigned int)context->Edi, (unsigned int)context->Esi, (unsigned int)context->Ebp,
            (unsigned int)context->Eip, (unsigned int)context->Esp);
#endif
  LogPrintf(MainLog, "SegCS: 0x%x\tSegDS: 0x%x\tFlags: 0x%x\n", (unsigned int)context->SegCs,
            (unsigned int)context->SegDs, (unsigned int)context->EFlags);
  return CallAfterDump(EXCEPTION_EXECUTE_HANDLER);
}

std::string UserLogFolderName(const WCHAR *user, int length, const TAnsiConversion &how)
{
  if (!user || length <= 0)
    return std::string();
  // The characters are checked, not the converted bytes: in a double-byte
  // code page the second byte of a letter may be 0x5C or 0x7C (932 writes
  // "\u30bd" as 0x83 0x5C), which is no backslash or bar there.
  static const char kPathCharacters[] = "\\/:*?\"<>|";
  bool onlyDots = true;
  for (int i = 0; i < length; ++i)
  {
    if (user[i] == 0 || (user[i] < 0x80 && strchr(kPathCharacters, (char)user[i])))
      return std::string();
    onlyDots = onlyDots && user[i] == '.';
  }
  std::string name;
  if ((onlyDots && length <= 2) || !ToExactAnsi(user, length, name, how))
    return std::string();
  return name;
}

std::string GetCrashReportLogPath(const std::string &appName, bool *userFolder)
{
  const CReportingConfig &config = GetReportingConfig();
  std::string folder;
  ReadRegistryString(config.hMakerRoot, config.strMakerKey.c_str(), "LogsRootDir", folder, true);
  if (userFolder)
    *userFolder = !folder.empty();
  if (folder.empty())
  {
    char system[2048];
    UINT length = GetSystemDirectoryA(system, sizeof(system));
    folder = (length > 0 && length < sizeof(system)) ? std::string(system, length) : ".";
  }
  else
  {
    // Every user writes a folder of their own there: nobody can reach a
    // file another user's run writes. The name is read as it is (the ANSI
    // call turns letters outside the code page into '?'); a name that the
    // code page cannot hold leaves the path empty, and the log goes to the
    // user's own folder (OpenMainLog).
    WCHAR wide[UNLEN + 1];
    DWORD length = UNLEN + 1;
    if (!GetUserNameW(wide, &length) || length == 0 || length > UNLEN + 1)
      return std::string();
    wide[UNLEN] = 0;
    const std::string user = UserLogFolderName(wide, lstrlenW(wide));
    if (user.empty())
      return std::string();
    AppendPathSeparator(folder);
    folder += user;
  }
  // By letters: the last one of a name ("\u8868" is 0x95 0x5C on 932) can
  // end in a backslash's byte.
  AppendPathSeparator(folder);
  return folder + appName + ".log";
}

std::string MakeCrashRestartCommandLine(const std::string &program, const std::string &logPath)
{
  std::string commandLine = "\"" + program + "\" /SHOWEXCEPTION";
  if (!logPath.empty())
    commandLine += " \"" + logPath + "\"";
  return commandLine;
}

std::vector<std::string> GetCrashReportFiles(const std::string &commandLine, const std::string &appName)
{
  std::string log;
  size_t at = commandLine.find("/SHOWEXCEPTION");
  if (at != std::string::npos)
  {
    size_t open = commandLine.find_first_not_of(' ', at + strlen("/SHOWEXCEPTION"));
    if (open != std::string::npos && commandLine[open] == '"')
    {
      size_t close = commandLine.find('"', open + 1);
      if (close != std::string::npos)
        log = commandLine.substr(open + 1, close - open - 1);
    }
  }
  if (log.empty())
    log = GetCrashReportLogPath(appName);
  std::vector<std::string> files;
  files.push_back(log);
  files.push_back(GetCrashDumpPath());
  return files;
}

std::string FormatReportDay(const SYSTEMTIME *date)
{
  char buffer[32] = {};
  if (GetDateFormatA(LOCALE_USER_DEFAULT, 0, date, "ddMMyy", buffer, sizeof(buffer)) == 0)
    return std::string();
  return buffer;
}

bool ReadLastErrorReportTime(std::string &value)
{
  const CReportingConfig &config = GetReportingConfig();
  std::string text;
  if (FAILED(ReadRegistryString(config.hMakerRoot, config.ProductKey().c_str(),
                                "LastErrorReportTime", text, true)))
    return false;
  value = text;
  return true;
}

bool WriteLastErrorReportTime(const std::string &value)
{
  // Stored as REG_SZ with its terminating zero.
  const CReportingConfig &config = GetReportingConfig();
  HKEY key;
  if (RegCreateKeyExA(config.hMakerRoot, config.ProductKey().c_str(), 0, NULL,
                      REG_OPTION_NON_VOLATILE, RegistryAccess(KEY_SET_VALUE, true), NULL, &key,
                      NULL) != ERROR_SUCCESS)
    return false;
  LONG result = RegSetValueExA(key, "LastErrorReportTime", 0, REG_SZ, (const BYTE *)value.c_str(),
                               (DWORD)value.size() + 1);
  RegFlushKey(key);
  RegCloseKey(key);
  return result == ERROR_SUCCESS;
}

bool WasCrashReportSentToday()
{
  std::string stored;
  if (!ReadLastErrorReportTime(stored))
    return false;
  std::string today = FormatReportDay();
  return !today.empty() && stored == today;
}
