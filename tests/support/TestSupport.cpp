// TestSupport.cpp: helpers shared by every test program.
#include "support/GTest.h"
#include "Engine/Utils/TextFormat.h"

#include <stdlib.h>
#include <stdio.h>

namespace TestSupport
{
  // An unset variable and an empty one both give the fallback.
  static std::string Env(const char *name, const char *fallback)
  {
    const char *value = getenv(name);
    return (value && *value) ? value : fallback;
  }

  std::string TempDirUnix()
  {
    // Computed once per process and cached: every later call returns the same folder.
    static std::string dir;
    if (dir.empty())
    {
      dir = Env("ORVANE_TEST_TMP", "");
      if (dir.empty())
      {
        // Run by hand without the runner: a fresh folder in the temporary
        // folder of the Windows side.
        char base[MAX_PATH] = "";
        // GetTempPathA ends its path with a backslash, so the name is appended directly.
        GetTempPathA(sizeof(base), base);
        // Process id and tick count keep concurrent runs apart, e.g. process 1234 at tick 5678
        // gives "orvane-test.1234.5678".
        dir = std::string(base) + FormatText("orvane-test.%lu.%lu", (unsigned long)GetCurrentProcessId(),
                                             (unsigned long)GetTickCount());
        CreateDirectoryA(dir.c_str(), NULL);
      }
    }
    return dir;
  }

  std::string WindowsPath(const std::string &unixPath)
  {
    // Only an absolute Unix path is on Wine's root drive; a relative path
    // stays relative to the current folder.
    const bool unixAbsolute = !unixPath.empty() && unixPath[0] == '/';
    // "/tmp/a/b" becomes "Z:\tmp\a\b", and "a/b" becomes "a\b".
    std::string result = unixAbsolute ? "Z:" : "";
    for (char c : unixPath)
      result += (c == '/') ? '\\' : c;
    return result;
  }

  std::string ReadFileBytes(const std::string &path, const std::string &ifMissing)
  {
    std::string data;
    HANDLE file = CreateFileA(WindowsPath(path).c_str(), GENERIC_READ,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, NULL,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, NULL);
    if (file == INVALID_HANDLE_VALUE)
      return ifMissing;
    // Reads 64 KiB at a time until ReadFile fails or returns no bytes, so an empty file gives an
    // empty string, while a missing one gives ifMissing.
    char buffer[65536];
    DWORD got = 0;
    while (ReadFile(file, buffer, sizeof(buffer), &got, NULL) && got > 0)
      data.append(buffer, got);
    CloseHandle(file);
    return data;
  }

  bool WriteFileBytes(const std::string &path, const std::string &data)
  {
    HANDLE file = CreateFileA(WindowsPath(path).c_str(), GENERIC_WRITE, 0, NULL, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, NULL);
    if (file == INVALID_HANDLE_VALUE)
      return false;
    DWORD written = 0;
    // CREATE_ALWAYS has already made the file empty, so empty data needs no write; a short write
    // counts as failure.
    const bool ok = data.empty() ||
                    (WriteFile(file, data.data(), (DWORD)data.size(), &written, NULL) &&
                     written == data.size());
    CloseHandle(file);
    return ok;
  }

  long long FileSize(const std::string &path)
  {
    WIN32_FILE_ATTRIBUTE_DATA attributes;
    if (!GetFileAttributesExA(WindowsPath(path).c_str(), GetFileExInfoStandard, &attributes))
      return -1;
    // Joins the two 32-bit halves of the size; -1 when the attributes cannot be read, such as for
    // a missing file.
    return ((long long)attributes.nFileSizeHigh << 32) | attributes.nFileSizeLow;
  }

  bool MakeDirectory(const std::string &path)
  {
    // A folder that exists already counts as made; GetLastError is read only after
    // CreateDirectoryA fails.
    return CreateDirectoryA(WindowsPath(path).c_str(), NULL) ||
           GetLastError() == ERROR_ALREADY_EXISTS;
  }

  // The Unix path Wine maps a Windows path to; empty outside Wine.
  static std::string UnixPath(const std::string &path)
  {
    typedef char *(CDECL * UnixFileNameProc)(const WCHAR *);
    // wine_get_unix_file_name is looked up at run time, so the Windows build finds none and gets
    // an empty result.
    UnixFileNameProc unixFileName =
      (UnixFileNameProc)(void *)GetProcAddress(GetModuleHandleA("kernel32.dll"), "wine_get_unix_file_name");
    if (!unixFileName)
      return std::string();
    WCHAR wide[MAX_PATH];
    if (!MultiByteToWideChar(CP_ACP, 0, path.c_str(), -1, wide, MAX_PATH))
      return std::string();
    char *name = unixFileName(wide);
    if (!name)
      return std::string();
    std::string result = name;
    // The name comes on the process heap; it is copied, then freed here.
    HeapFree(GetProcessHeap(), 0, name);
    return result;
  }

  static bool NameExists(const std::string &path)
  {
    WIN32_FIND_DATAA data;
    HANDLE find = FindFirstFileA(path.c_str(), &data);
    if (find == INVALID_HANDLE_VALUE)
      return false;
    FindClose(find);
    return true;
  }

  bool StartProgram(std::string command)
  {
    STARTUPINFOA startup = {};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process = {};
    // CreateProcessA may write into the command line, so the command is a local copy passed as a
    // writable buffer. Both handles are closed at once: the caller does not wait for the program.
    if (!CreateProcessA(NULL, &command[0], NULL, NULL, FALSE, 0, NULL, NULL, &startup, &process))
      return false;
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return true;
  }

  bool MakeSymbolicLink(const std::string &link, const std::string &target)
  {
    DWORD targetAttributes = GetFileAttributesA(target.c_str());
    // A missing target gets a file link; only an existing folder gets the directory flag.
    DWORD flags = (targetAttributes != INVALID_FILE_ATTRIBUTES && (targetAttributes & FILE_ATTRIBUTE_DIRECTORY))
                    ? SYMBOLIC_LINK_FLAG_DIRECTORY : 0;
    // The Windows call counts only when the link is then found by name; otherwise Wine's Unix
    // paths and ln -s are tried.
    if (CreateSymbolicLinkA(link.c_str(), target.c_str(), flags) && NameExists(link))
      return true;
    std::string unixLink = UnixPath(link), unixTarget = UnixPath(target);
    // Each path goes between single quotes in the shell command, so a path holding one is refused.
    if (unixLink.empty() || unixTarget.empty() || (unixLink + unixTarget).find('\'') != std::string::npos)
      return false;
    // Wine starts a Unix program without a handle to wait on: the shell
    // leaves a mark when the link is made.
    static int s_nLinks = 0;
    char markName[64];
    // The counter gives each call its own mark file within the process.
    snprintf(markName, sizeof(markName), "symlink-made-%d", ++s_nLinks);
    std::string mark = TempDir() + markName;
    std::string command = "Z:\\bin\\sh -c \"ln -s '" + unixTarget + "' '" + unixLink + "' && touch '" +
                          UnixPath(mark) + "'\"";
    if (!StartProgram(command))
      return false;
    // Polls at most 200 times, 50 ms apart (about ten seconds); the result is whether the mark
    // appeared and could be deleted.
    for (int i = 0; i < 200 && GetFileAttributesA(mark.c_str()) == INVALID_FILE_ATTRIBUTES; ++i)
      Sleep(50);
    // (A link to nowhere is not found by name under Wine.)
    return DeleteFileA(mark.c_str()) != FALSE;
  }

  std::string TempDir()
  {
    // The trailing backslash lets callers append a file name, e.g. "/tmp/run" gives "Z:\tmp\run\".
    return WindowsPath(TempDirUnix()) + "\\";
  }

  bool RunsOnCodePage(UINT codePage)
  {
    // Only the run whose ORVANE_TEST_CODEPAGE names this code page goes on; a wrong active code
    // page then both fails the test and returns false.
    if (Env("ORVANE_TEST_CODEPAGE", "") != std::to_string(codePage))
      return false;
    EXPECT_EQ(codePage, GetACP()) << "the run of code page " << codePage
                                  << " needs the locale that setup.sh makes in build/locale";
    return GetACP() == codePage;
  }

  std::string AlsaOutputFile()
  {
    return Env("ORVANE_ALSA_OUT", "");
  }

  // Both are the folders of the build that made this program, as its
  // configuration knows them: the program finds its files from any folder.
  std::string SourceDir()
  {
    return ORVANE_TEST_SOURCE_DIR;
  }

  int CountLogged(const std::string &log, const std::string &text)
  {
    static const char kNote[] = "(the previous line repeated ";
    int count = 0;
    // The search resumes one byte past each match, so overlapping matches all count.
    for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1))
    {
      ++count;
      // The note stands on the line after the repeated one, after its stamp.
      size_t lineEnd = log.find('\n', at + text.size() - (text.empty() || text.back() != '\n' ? 0 : 1));
      if (lineEnd == std::string::npos)
        continue;
      size_t nextEnd = log.find('\n', lineEnd + 1);
      std::string next = log.substr(lineEnd + 1, nextEnd == std::string::npos ? std::string::npos
                                                                              : nextEnd - lineEnd - 1);
      size_t note = next.find(kNote);
      // The note counts only when it starts within the next line's first 16 characters, after the
      // stamp; "boom" followed by a line holding the note and 3 gives 1 + 3 = 4.
      if (note != std::string::npos && note <= 16)
        count += atoi(next.c_str() + note + sizeof(kNote) - 1);
    }
    return count;
  }

  std::string BuildDir()
  {
    return ORVANE_TEST_BUILD_DIR;
  }

  std::string BuiltProgram(const std::string &relativePath)
  {
#if defined(__WINE__)
    // A Winelib build makes its programs as .exe.so files.
    const char *kSuffix = ".exe.so";
#else
    const char *kSuffix = ".exe";
#endif
    // "tools/x" becomes the Windows form of the build folder's "tools/x" with the suffix.
    return WindowsPath(BuildDir() + "/" + relativePath + kSuffix);
  }

  std::string UniqueRegistryKey(const char *purpose)
  {
    char buffer[128];
    // Process id and tick count keep keys of concurrent runs apart; snprintf cuts a long purpose
    // to fit the 128 bytes.
    snprintf(buffer, sizeof(buffer), "Software\\OrvaneTests\\%s-%lu-%lu", purpose,
             (unsigned long)GetCurrentProcessId(), (unsigned long)GetTickCount());
    return buffer;
  }

  void DeleteRegistryTree(HKEY root, const std::string &subkey)
  {
    // Both results are ignored, so a key that is already missing is no failure.
    RegDeleteTreeA(root, subkey.c_str());
    RegDeleteKeyA(root, subkey.c_str());
  }
}
