// ScreensaverCommandLine.cpp: switches, the engine program's search and start.
#include "ScreensaverCommandLine.h"
#include "ProductKey.h"

#include "Engine/Utils/LanguageTable.h"
#include "Engine/Utils/LibraryLoading.h"
#include "Engine/Utils/PathSeparators.h"
#include "Engine/Utils/Registry.h"

#include <shlobj.h>
#include <ctype.h>
#include <stdio.h>


static const char *const kUninstallKeys[] = {
  "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Orvane Clock 3D Screensaver_is1",
  "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Orvane Clock 3D Screensaver and Animated "
  "Wallpaper_is1"};

// The window handle after a switch: the first run of digits from text on.
// A number that does not fit a signed 32-bit value names no window.
static HWND ReadWindowHandle(const char *text)
{
  while (*text && (*text < '0' || *text > '9'))
    ++text;
  long long value = 0;
  for (; *text >= '0' && *text <= '9'; ++text)
  {
    value = value * 10 + (*text - '0');
    if (value > 0x7FFFFFFFLL)
      return NULL;
  }
  return (HWND)(LONG_PTR)(LONG)value;
}

TScreensaverRequest ParseScreensaverCommandLine(const char *commandLine)
{
  TScreensaverRequest request = {SettingsMode, NULL};
  const char *p = commandLine ? commandLine : "";

  // Skip the program name.
  if (*p == '"')
  {
    const char *quote = strchr(p + 1, '"');
    p = quote ? quote + 1 : p + strlen(p);
  }
  else
  {
    const char *blank = strchr(p, ' ');
    p = blank ? blank + 1 : p + strlen(p);
  }
  if (!*p)
    return request;

  while (*p && *p != '/' && *p != '-')
    ++p;
  if (!*p)
    return request;

  char letter = p[1];
  if (letter >= 'A' && letter <= 'Z')
    letter = (char)(letter - 'A' + 'a');
  switch (letter)
  {
  case 'c':
    request.window = ReadWindowHandle(p + 2);
    break;
  case 'p':
    request.mode = PreviewMode;
    request.window = ReadWindowHandle(p + 2);
    break;
  case 'a':
    request.mode = ChangePasswordMode;
    request.window = ReadWindowHandle(p + 2);
    break;
  case 't':
    request.mode = NoActionMode;
    break;
  default:
    request.mode = RunMode;
    break;
  }
  return request;
}

std::string GetDirectoryPart(const std::string &path)
{
  size_t slash = FindLastPathSeparator(path);
  if (slash == std::string::npos)
    return std::string();
  return path.substr(0, slash + 1);
}

static bool Exists(const std::string &path)
{
  return !path.empty() && GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

static bool IsSeparator(char c)
{
  return c == '\\' || c == '/';
}

// A drive letter with its root (C:\... or C:/...) or a network path
// (\\server\share or //server/share): Windows takes either slash. Any other
// path (rel, ., ..\x, C:x, \x, /x) would be taken from the current folder or
// drive, which are wherever the module was started from.
static bool IsFullPath(const std::string &path)
{
  if (path.size() >= 3 && isalpha((unsigned char)path[0]) && path[1] == ':' && IsSeparator(path[2]))
    return true;
  return path.size() >= 3 && IsSeparator(path[0]) && IsSeparator(path[1]) && !IsSeparator(path[2]);
}

// A folder the registry names; a relative one counts as not set.
static std::string ReadFolderValue(HKEY root, const std::string &key, const char *name, bool view64)
{
  std::string value;
  if (FAILED(ReadRegistryString(root, key.c_str(), name, value, view64)) || !IsFullPath(value))
    value.clear();
  return value;
}

std::vector<std::string> GetProductFileCandidates(const std::string &name)
{
  std::vector<std::string> candidates;

  // A path that does not fit the buffer is left out rather than cut.
  char module[261] = "";
  DWORD length = GetModuleFileNameA(NULL, module, sizeof(module));
  if (length > 0 && length < sizeof(module))
  {
    std::string folder = GetDirectoryPart(module);
    if (!folder.empty())
      candidates.push_back(folder + name);
  }

  std::string appPath = ReadFolderValue(ProductSettingsRoot(), ProductSettingsKey(), "AppPath", true);
  if (!appPath.empty())
    candidates.push_back(appPath + "\\" + name);

  for (const char *key : kUninstallKeys)
  {
    std::string location = ReadFolderValue(HKEY_LOCAL_MACHINE, key, "InstallLocation", false);
    if (!location.empty())
      candidates.push_back(location + "\\" + name);
  }

  char programFiles[MAX_PATH + 1] = "";
  if (SHGetSpecialFolderPathA(NULL, programFiles, CSIDL_PROGRAM_FILES, FALSE) && programFiles[0])
    candidates.push_back(std::string(programFiles) + "\\" + kProductName + "\\" + name);

  // The current folder is not searched: a screensaver's current folder is
  // wherever it was started from, and a program planted there would run in
  // the session of whoever starts the module. The module's own folder,
  // searched first, is the one folder of that kind that counts.
  return candidates;
}

std::string FindProductFile(const std::string &name)
{
  for (const std::string &candidate : GetProductFileCandidates(name))
    if (Exists(candidate))
      return candidate;
  return std::string();
}

std::string GetEngineWorkingFolder(const std::string &enginePath)
{
  std::string folder = ReadFolderValue(ProductSettingsRoot(), ProductSettingsKey(), "AppPath", true);
  if (folder.empty())
    folder = ReadFolderValue(HKEY_LOCAL_MACHINE, kUninstallKeys[0], "InstallLocation", false);
  if (folder.empty())
    folder = GetDirectoryPart(enginePath);
  return folder;
}

static void ShowError(const std::string &text)
{
  ShowLanguageMessageBox(NULL, Translate(text), Translate("Error!"), MB_OK | MB_ICONERROR);
}

void RunEngineProgram()
{
  std::string engine = FindProductFile(kEngineFileName);
  if (!Exists(engine))
  {
    ShowError("Can't find the main file! Please reinstall screensaver.");
    return;
  }

  std::string folder = GetEngineWorkingFolder(engine);
  std::string commandLine = "\"" + engine + "\"";
  std::vector<char> buffer(commandLine.begin(), commandLine.end());
  buffer.push_back('\0');

  STARTUPINFOA startup;
  memset(&startup, 0, sizeof(startup));
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION process;
  memset(&process, 0, sizeof(process));
  if (!CreateProcessA(NULL, buffer.data(), NULL, NULL, FALSE, 0, NULL,
                      folder.empty() ? NULL : folder.c_str(), &startup, &process))
  {
    DWORD error = GetLastError();
    std::string format =
      Translate("Can't start the screensaver! Error code: %u. Please try to restart your computer.");
    // The translated text is used as a format with one number only.
    std::string text;
    size_t at = format.find("%u");
    if (at != std::string::npos)
      text = format.substr(0, at) + std::to_string(error) + format.substr(at + 2);
    else
      text = format;
    ShowLanguageMessageBox(NULL, text, Translate("Error!"), MB_OK | MB_ICONERROR);
    return;
  }
  WaitForSingleObject(process.hProcess, INFINITE);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
}

void ChangeScreensaverPassword()
{
  HMODULE mpr = LoadSystemLibrary("MPR.DLL");
  if (!mpr)
    return;
  typedef DWORD(WINAPI * TPwdChangePassword)(LPCSTR, HWND, DWORD, LPVOID);
  TPwdChangePassword change = FunctionCast<TPwdChangePassword>(GetProcAddress(mpr, "PwdChangePasswordA"));
  if (change)
    change("SCRSAVE", NULL, 0, NULL);
  FreeLibrary(mpr);
}
