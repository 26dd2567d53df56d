// LibraryLoading.cpp: DLLs by full path, and the search without the current folder.
#include "Engine/Utils/LibraryLoading.h"

#include <string.h>

#include "Engine/Utils/PathSeparators.h"

#ifndef LOAD_LIBRARY_SEARCH_APPLICATION_DIR
#define LOAD_LIBRARY_SEARCH_APPLICATION_DIR 0x00000200
#endif
#ifndef LOAD_LIBRARY_SEARCH_SYSTEM32
#define LOAD_LIBRARY_SEARCH_SYSTEM32 0x00000800
#endif

void RestrictLibrarySearch()
{
  // Looked up rather than imported: Windows versions before the update that
  // brought it lack the call, and SetDllDirectory("") alone still takes the
  // current folder out there.
  typedef BOOL(WINAPI * TSetDefaultDllDirectories)(DWORD);
  HMODULE kernel = GetModuleHandleA("kernel32.dll");
  TSetDefaultDllDirectories setDefault =
    kernel ? FunctionCast<TSetDefaultDllDirectories>(GetProcAddress(kernel, "SetDefaultDllDirectories")) : NULL;
  if (setDefault)
    setDefault(LOAD_LIBRARY_SEARCH_APPLICATION_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32);
  SetDllDirectoryA("");
}

// A name with no folder, drive or stream in it: joined to a folder it names
// a file in that folder and nowhere else.
static bool IsBareFileName(const char *fileName)
{
  if (!fileName || !*fileName || FindPathSeparator(fileName, 0, CP_ACP, "\\/:") != std::string::npos)
    return false;
  return strcmp(fileName, ".") != 0 && strcmp(fileName, "..") != 0;
}

static std::string JoinFolder(std::string folder, const char *fileName)
{
  if (folder.empty())
    return std::string();
  AppendPathSeparator(folder);
  return folder + fileName;
}

std::string SystemLibraryPath(const char *fileName)
{
  if (!IsBareFileName(fileName))
    return std::string();
  char folder[MAX_PATH];
  UINT length = GetSystemDirectoryA(folder, sizeof(folder));
  if (length == 0 || length >= sizeof(folder))
    return std::string();
  return JoinFolder(std::string(folder, length), fileName);
}

std::string ProgramLibraryPath(const char *fileName)
{
  if (!IsBareFileName(fileName))
    return std::string();
  // Grown until the whole path fits: a program may lie deeper than MAX_PATH.
  std::string path(MAX_PATH, '\0');
  for (;;)
  {
    DWORD length = GetModuleFileNameA(NULL, &path[0], (DWORD)path.size());
    if (length == 0)
      return std::string();
    if (length < path.size())
    {
      path.resize(length);
      break;
    }
    if (path.size() >= 32768)
      return std::string();
    path.resize(path.size() * 2);
  }
  size_t slash = FindLastPathSeparator(path);
  if (slash == std::string::npos)
    return std::string();
  return JoinFolder(path.substr(0, slash), fileName);
}

static HMODULE LoadByPath(const std::string &path)
{
  if (path.empty())
  {
    SetLastError(ERROR_INVALID_NAME);
    return NULL;
  }
  return LoadLibraryA(path.c_str());
}

HMODULE LoadSystemLibrary(const char *fileName)
{
  return LoadByPath(SystemLibraryPath(fileName));
}

HMODULE LoadProgramLibrary(const char *fileName)
{
  return LoadByPath(ProgramLibraryPath(fileName));
}
