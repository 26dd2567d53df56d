// SafeLogFile.cpp: opening a log file without following links, in a folder of
// the user's own.
#include "Engine/Utils/SafeLogFile.h"

#include <aclapi.h>
#include <sddl.h>
#include <shlobj.h>
#include <stdio.h>
#include <winternl.h>
#include <vector>

#include "Engine/Utils/ExactAnsi.h"
#include "Engine/Utils/LibraryLoading.h"
#include "Engine/Utils/PathSeparators.h"

namespace
{
  // The token's user and default owner SIDs, copied out.
  struct TTokenSids
  {
    std::vector<BYTE> user;
    std::vector<BYTE> owner;
  };

  bool ReadTokenInformation(HANDLE token, TOKEN_INFORMATION_CLASS kind, std::vector<BYTE> &data)
  {
    DWORD size = 0;
    GetTokenInformation(token, kind, NULL, 0, &size);
    if (size == 0)
      return false;
    data.resize(size);
    return GetTokenInformation(token, kind, data.data(), size, &size) != FALSE;
  }

  void CopySid(PSID sid, std::vector<BYTE> &to)
  {
    DWORD length = GetLengthSid(sid);
    to.assign((const BYTE *)sid, (const BYTE *)sid + length);
  }

  bool ReadTokenSids(TTokenSids &sids)
  {
    HANDLE token = NULL;
    if (!OpenThreadToken(GetCurrentThread(), TOKEN_QUERY, TRUE, &token) &&
        !OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token))
      return false;
    std::vector<BYTE> user, owner;
    bool read = ReadTokenInformation(token, TokenUser, user) && ReadTokenInformation(token, TokenOwner, owner);
    CloseHandle(token);
    if (!read)
      return false;
    CopySid(((TOKEN_USER *)user.data())->User.Sid, sids.user);
    CopySid(((TOKEN_OWNER *)owner.data())->Owner, sids.owner);
    return true;
  }

  bool IsOwnedByThisUser(HANDLE object)
  {
    TTokenSids sids;
    if (!ReadTokenSids(sids))
      return false;
    PSID owner = NULL;
    PSECURITY_DESCRIPTOR descriptor = NULL;
    if (GetSecurityInfo(object, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner, NULL, NULL, NULL,
                        &descriptor) != ERROR_SUCCESS)
      return false;
    bool own = owner && IsValidSid(owner) &&
               (EqualSid(owner, (PSID)sids.user.data()) || EqualSid(owner, (PSID)sids.owner.data()));
    LocalFree(descriptor);
    return own;
  }

  // The path as the file system names the object behind the handle, in the
  // form of a full path ("C:\...", "\\server\share\...").
  std::string FinalPath(HANDLE object)
  {
    std::vector<char> buffer(1024);
    DWORD length = GetFinalPathNameByHandleA(object, buffer.data(), (DWORD)buffer.size(),
                                             FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    if (length >= buffer.size())
    {
      buffer.resize(length + 1);
      length = GetFinalPathNameByHandleA(object, buffer.data(), (DWORD)buffer.size(),
                                         FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    }
    if (length == 0 || length >= buffer.size())
      return std::string();
    std::string path(buffer.data(), length);
    if (path.compare(0, 8, "\\\\?\\UNC\\") == 0)
      return "\\\\" + path.substr(8);
    if (path.compare(0, 4, "\\\\?\\") == 0)
      return path.substr(4);
    return path;
  }

  // The full path, with short (8.3) names made long where they exist.
  std::string FullLongPath(const std::string &path)
  {
    std::vector<char> full(32768);
    DWORD length = GetFullPathNameA(path.c_str(), (DWORD)full.size(), full.data(), NULL);
    if (length == 0 || length >= full.size())
      return path;
    std::vector<char> longer(32768);
    DWORD longLength = GetLongPathNameA(full.data(), longer.data(), (DWORD)longer.size());
    if (longLength == 0 || longLength >= longer.size())
      return std::string(full.data(), length);
    return std::string(longer.data(), longLength);
  }

  // Paths of one volume compare without regard to the case of ASCII letters.
  bool SamePath(const std::string &a, const std::string &b)
  {
    if (a.size() != b.size())
      return false;
    for (size_t i = 0; i < a.size(); ++i)
    {
      char x = a[i], y = b[i];
      if (x >= 'a' && x <= 'z')
        x = (char)(x - 'a' + 'A');
      if (y >= 'a' && y <= 'z')
        y = (char)(y - 'a' + 'A');
      if (x != y)
        return false;
    }
    return true;
  }

  std::string ErrorText(DWORD error)
  {
    if (error == ERROR_ACCESS_DENIED)
      return "access is denied";
    char text[64];
    snprintf(text, sizeof(text), "error %lu", (unsigned long)error);
    return text;
  }

  // What an opened object is not allowed to be; empty when it passes.
  std::string CheckOpened(HANDLE object, const std::string &path, bool folder)
  {
    BY_HANDLE_FILE_INFORMATION info;
    if (!GetFileInformationByHandle(object, &info))
      return "its information cannot be read (" + ErrorText(GetLastError()) + ")";
    if (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)
      return "it is a link or reparse point";
    if (!folder && (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
      return "it is a folder";
    if (folder && !(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
      return "it is not a folder";
    if (!folder && info.nNumberOfLinks != 1)
    {
      char text[64];
      snprintf(text, sizeof(text), "it has %lu names (hard links)", (unsigned long)info.nNumberOfLinks);
      return text;
    }
    if (!IsOwnedByThisUser(object))
      return "it belongs to another user";
    std::string final = FinalPath(object);
    if (final.empty())
      return "its real path cannot be read (" + ErrorText(GetLastError()) + ")";
    if (!SamePath(final, FullLongPath(path)))
      return "it leads to " + final;
    return std::string();
  }

  // A security descriptor from SDDL, freed with the object.
  class CSecurityDescriptor
  {
  public:
    explicit CSecurityDescriptor(const std::string &sddl) : m_pDescriptor(NULL)
    {
      if (!sddl.empty())
        ConvertStringSecurityDescriptorToSecurityDescriptorA(sddl.c_str(), SDDL_REVISION_1,
                                                             &m_pDescriptor, NULL);
    }
    ~CSecurityDescriptor()
    {
      LocalFree(m_pDescriptor);
    }
    // The attributes to create with; NULL when the SDDL was not usable.
    SECURITY_ATTRIBUTES *Attributes()
    {
      if (!m_pDescriptor)
        return NULL;
      m_Attributes.nLength = sizeof(m_Attributes);
      m_Attributes.lpSecurityDescriptor = m_pDescriptor;
      m_Attributes.bInheritHandle = FALSE;
      return &m_Attributes;
    }

  private:
    PSECURITY_DESCRIPTOR m_pDescriptor;
    SECURITY_ATTRIBUTES m_Attributes;
  };

  std::string UserSidText()
  {
    TTokenSids sids;
    if (!ReadTokenSids(sids))
      return std::string();
    char *text = NULL;
    if (!ConvertSidToStringSidA((PSID)sids.user.data(), &text))
      return std::string();
    std::string result = text;
    LocalFree(text);
    return result;
  }
}

namespace
{
  TUserLogFolderCheckedHook g_folderCheckedHook;
}

TUserLogFolderCheckedHook SetUserLogFolderCheckedHook(TUserLogFolderCheckedHook hook)
{
  TUserLogFolderCheckedHook previous = g_folderCheckedHook;
  g_folderCheckedHook = hook;
  return previous;
}

std::string UserLogFolderSecurity()
{
  std::string user = UserSidText();
  if (user.empty())
    return std::string();
  // Protected: nothing inherited from the shared folder above (whose
  // CREATOR OWNER or Users entries would let others in).
  return "O:" + user + "D:P(A;OICI;FA;;;" + user + ")(A;OICI;FA;;;BA)(A;OICI;FA;;;SY)";
}

HANDLE OpenUserLogFolder(const std::string &folder, std::string &refusal)
{
  CSecurityDescriptor security(UserLogFolderSecurity());
  if (!CreateDirectoryA(folder.c_str(), security.Attributes()) && GetLastError() != ERROR_ALREADY_EXISTS)
  {
    refusal = "the folder " + folder + " cannot be made (" + ErrorText(GetLastError()) + ")";
    return INVALID_HANDLE_VALUE;
  }
  // Whether made now or found: made now, it can have been replaced already.
  // Traverse: the log is opened relative to this handle.
  HANDLE handle = CreateFileA(folder.c_str(), FILE_READ_ATTRIBUTES | READ_CONTROL | FILE_TRAVERSE,
                              FILE_SHARE_READ | FILE_SHARE_WRITE, NULL, OPEN_EXISTING,
                              FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, NULL);
  if (handle == INVALID_HANDLE_VALUE)
  {
    refusal = "the folder " + folder + " cannot be opened (" + ErrorText(GetLastError()) + ")";
    return INVALID_HANDLE_VALUE;
  }
  std::string why = CheckOpened(handle, folder, true);
  if (!why.empty())
  {
    CloseHandle(handle);
    refusal = "the folder " + folder + ": " + why;
    return INVALID_HANDLE_VALUE;
  }
  if (g_folderCheckedHook)
    g_folderCheckedHook(folder);
  return handle;
}

namespace
{
  typedef NTSTATUS(NTAPI *TNtCreateFile)(PHANDLE, ACCESS_MASK, POBJECT_ATTRIBUTES, PIO_STATUS_BLOCK,
                                         PLARGE_INTEGER, ULONG, ULONG, ULONG, ULONG, PVOID, ULONG);
  typedef ULONG(NTAPI *TRtlNtStatusToDosError)(NTSTATUS);

  // Opens (or, with create, makes) the file name in the folder behind the
  // handle: relative to the folder that was checked, whatever its path names
  // by now. Sets the last error as CreateFile would.
  HANDLE CreateFileInFolder(HANDLE folder, const std::string &name, ACCESS_MASK access, ULONG share,
                            bool create, SECURITY_ATTRIBUTES *security)
  {
    // ntdll is in every process: no reference is taken.
    HMODULE ntdll = GetModuleHandleA("ntdll.dll");
    TNtCreateFile createFile = ntdll ? FunctionCast<TNtCreateFile>(GetProcAddress(ntdll, "NtCreateFile")) : nullptr;
    TRtlNtStatusToDosError toDosError =
      ntdll ? FunctionCast<TRtlNtStatusToDosError>(GetProcAddress(ntdll, "RtlNtStatusToDosError")) : nullptr;
    if (!createFile || !toDosError)
    {
      SetLastError(ERROR_PROC_NOT_FOUND);
      return INVALID_HANDLE_VALUE;
    }
    int length = MultiByteToWideChar(CP_ACP, 0, name.data(), (int)name.size(), NULL, 0);
    if (name.empty() || length <= 0 || length > 255 || FindPathSeparator(name, 0, CP_ACP, "\\/") != std::string::npos)
    {
      SetLastError(ERROR_INVALID_NAME);
      return INVALID_HANDLE_VALUE;
    }
    std::vector<WCHAR> wide(length + 1);
    MultiByteToWideChar(CP_ACP, 0, name.data(), (int)name.size(), wide.data(), length);
    UNICODE_STRING text;
    text.Buffer = wide.data();
    text.Length = (USHORT)(length * sizeof(WCHAR));
    text.MaximumLength = (USHORT)((length + 1) * sizeof(WCHAR));
    OBJECT_ATTRIBUTES attributes;
    InitializeObjectAttributes(&attributes, &text, OBJ_CASE_INSENSITIVE, folder,
                               security ? security->lpSecurityDescriptor : NULL);
    IO_STATUS_BLOCK io;
    HANDLE file = INVALID_HANDLE_VALUE;
    NTSTATUS status = createFile(&file, access | SYNCHRONIZE, &attributes, &io, NULL, FILE_ATTRIBUTE_NORMAL,
                                 share, create ? FILE_CREATE : FILE_OPEN,
                                 FILE_NON_DIRECTORY_FILE | FILE_SYNCHRONOUS_IO_NONALERT | FILE_OPEN_REPARSE_POINT,
                                 NULL, 0);
    if (status < 0)
    {
      DWORD error = toDosError(status);
      // As CreateFile says it: the name is taken.
      SetLastError(error == ERROR_ALREADY_EXISTS ? ERROR_FILE_EXISTS : error);
      return INVALID_HANDLE_VALUE;
    }
    return file;
  }
}

HANDLE OpenLogFileSafely(const std::string &path, std::string &refusal, HANDLE folder, bool *held)
{
  if (held)
    *held = false;
  // Reading the attributes and the owner is part of the checks. Backup
  // semantics let a folder in the file's place open too, to be refused by
  // name; the flags never make CreateFile follow a reparse point.
  const DWORD access = GENERIC_WRITE | FILE_READ_ATTRIBUTES | READ_CONTROL;
  // Other readers are welcome; a second writer (another run of the same
  // user, as a wallpaper and a screensaver run) is refused before anything
  // is emptied, and so is deleting or renaming the file meanwhile.
  const DWORD share = FILE_SHARE_READ;
  const DWORD flags = FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS;
  // In a held folder the file is opened relative to that folder's handle:
  // a link swapped in for the folder after its checks leads nowhere.
  size_t slash = FindLastPathSeparator(path);
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  auto open = [&](bool create, SECURITY_ATTRIBUTES *security) {
    if (folder != INVALID_HANDLE_VALUE)
      return CreateFileInFolder(folder, name, access, share, create, security);
    return CreateFileA(path.c_str(), access, share, security, create ? CREATE_NEW : OPEN_EXISTING, flags, NULL);
  };
  // An existing file is opened as it is and emptied only after the checks;
  // CREATE_ALWAYS would empty whatever the name leads to first.
  HANDLE file = open(false, NULL);
  bool made = false;
  if (file == INVALID_HANDLE_VALUE && GetLastError() == ERROR_FILE_NOT_FOUND)
  {
    // The user owns it, also in an elevated run; the DACL is the folder's.
    TTokenSids sids;
    SECURITY_DESCRIPTOR descriptor;
    SECURITY_ATTRIBUTES attributes = { sizeof(attributes), &descriptor, FALSE };
    SECURITY_ATTRIBUTES *create = NULL;
    if (ReadTokenSids(sids) && InitializeSecurityDescriptor(&descriptor, SECURITY_DESCRIPTOR_REVISION) &&
        SetSecurityDescriptorOwner(&descriptor, (PSID)sids.user.data(), FALSE))
      create = &attributes;
    // Made new only: this fails on any name that exists, a link to nowhere
    // included.
    file = open(true, create);
    made = true;
    // Another run made it in between (two runs starting at once): opened
    // again, it is that run's (held) or an old log like any other.
    if (file == INVALID_HANDLE_VALUE && GetLastError() == ERROR_FILE_EXISTS)
    {
      file = open(false, NULL);
      made = file == INVALID_HANDLE_VALUE && GetLastError() == ERROR_FILE_NOT_FOUND;
      if (made)
        SetLastError(ERROR_FILE_EXISTS);
    }
  }
  if (file == INVALID_HANDLE_VALUE)
  {
    DWORD error = GetLastError();
    DWORD attributes = GetFileAttributesA(path.c_str());
    if (error == ERROR_SHARING_VIOLATION)
    {
      refusal = "another run writes it";
      if (held)
        *held = true;
    }
    else if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY))
      refusal = "it is a folder";
    else if (made && error == ERROR_FILE_EXISTS)
      refusal = "it cannot be made: the name is taken (a link to nowhere?)";
    else
      refusal = std::string(made ? "it cannot be made (" : "it cannot be opened (") + ErrorText(error) + ")";
    return INVALID_HANDLE_VALUE;
  }
  std::string why = CheckOpened(file, path, false);
  if (why.empty() && !made && !SetEndOfFile(file))
    why = "it cannot be emptied (" + ErrorText(GetLastError()) + ")";
  if (!why.empty())
  {
    CloseHandle(file);
    refusal = why;
    return INVALID_HANDLE_VALUE;
  }
  return file;
}

// The wide text in the ANSI code page; empty when a letter would be lost.
static std::string ExactAnsi(const WCHAR *text)
{
  std::string result;
  ToExactAnsi(text, lstrlenW(text), result);
  return result;
}

std::string GetUserLogFolder()
{
  WCHAR folder[MAX_PATH] = {};
  if (FAILED(SHGetFolderPathW(NULL, CSIDL_LOCAL_APPDATA, NULL, SHGFP_TYPE_CURRENT, folder)) || !folder[0])
    return std::string();
  // A profile named outside the code page (a user named so) is reached by
  // its short name where the volume keeps one.
  std::string path = ExactAnsi(folder);
  if (path.empty())
  {
    WCHAR shorter[MAX_PATH] = {};
    DWORD length = GetShortPathNameW(folder, shorter, MAX_PATH);
    if (length == 0 || length >= MAX_PATH)
      return std::string();
    path = ExactAnsi(shorter);
    if (path.empty())
      return std::string();
  }
  AppendPathSeparator(path);
  return path + "Brantwick\\Logs";
}
