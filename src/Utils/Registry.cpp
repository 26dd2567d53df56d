// Registry.cpp: registry helpers.
#include "Engine/Utils/Registry.h"
#include "Engine/Utils/LibraryLoading.h"

#include <vector>

// On 64-bit builds this is fixed at compile time. A 32-bit build looks up the two kernel32
// functions by name, so it still loads where they are absent, and counts any missing function or
// failed call as not 64-bit. Only the WOW64 answer decides the result.
bool IsWindows64()
{
#if defined(_WIN64)
  // A 64-bit program only runs on 64-bit Windows.
  return true;
#else
  typedef void(WINAPI * GetNativeSystemInfoProc)(LPSYSTEM_INFO);
  typedef BOOL(WINAPI * IsWow64ProcessProc)(HANDLE, PBOOL);
  HMODULE kernel = GetModuleHandleA("kernel32.dll");
  if (!kernel)
    return false;
  GetNativeSystemInfoProc getNativeSystemInfo =
    FunctionCast<GetNativeSystemInfoProc>(GetProcAddress(kernel, "GetNativeSystemInfo"));
  if (!getNativeSystemInfo)
    return false;
  SYSTEM_INFO info;
  getNativeSystemInfo(&info);
  IsWow64ProcessProc isWow64Process =
    FunctionCast<IsWow64ProcessProc>(GetProcAddress(kernel, "IsWow64Process"));
  if (!isWow64Process)
    return false;
  BOOL wow64 = FALSE;
  if (!isWow64Process(GetCurrentProcess(), &wow64))
    return false;
  return wow64 != FALSE;
#endif
}

// The 64-bit view flag is added only when asked for and the system is 64-bit. This lets a 32-bit
// process on 64-bit Windows reach the native keys.
REGSAM RegistryAccess(REGSAM base, bool view64)
{
  return (view64 && IsWindows64()) ? (base | KEY_WOW64_64KEY) : base;
}

// This always reads HKEY_LOCAL_MACHINE in the 64-bit view. It fails unless the value is REG_DWORD
// of exactly 4 bytes and the key closes. On failure, value is left untouched.
HRESULT ReadRegistryDword(const char *subkey, const char *name, DWORD &value)
{
  HKEY key;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, subkey, 0, RegistryAccess(KEY_READ, true), &key) != ERROR_SUCCESS)
    return E_FAIL;
  DWORD type = 0;
  DWORD data = 0;
  DWORD size = sizeof(data);
  LONG result = RegQueryValueExA(key, name, NULL, &type, (LPBYTE)&data, &size);
  bool closed = RegCloseKey(key) == ERROR_SUCCESS;
  if (result != ERROR_SUCCESS || type != REG_DWORD || size != sizeof(DWORD) || !closed)
    return E_FAIL;
  value = data;
  return S_OK;
}

HRESULT ReadRegistryString(HKEY root, const char *subkey, const char *name, std::string &value,
                           bool view64)
{
  HKEY key;
  if (RegOpenKeyExA(root, subkey, 0, RegistryAccess(KEY_READ, view64), &key) != ERROR_SUCCESS)
    return E_FAIL;
  DWORD type = 0;
  DWORD size = 0;
  // With no buffer, this first query only reports the size and the type.
  LONG result = RegQueryValueExA(key, name, NULL, &type, NULL, &size);
  std::vector<char> data;
  if (result == ERROR_SUCCESS && type == REG_SZ)
  {
    // One extra zero byte ends the text even when the stored string has no terminator.
    data.resize(size + 1, 0);
    DWORD readSize = size;
    result = RegQueryValueExA(key, name, NULL, &type, (LPBYTE)data.data(), &readSize);
    size = readSize;
  }
  bool closed = RegCloseKey(key) == ERROR_SUCCESS;
  if (result != ERROR_SUCCESS || type != REG_SZ || !closed)
    return E_FAIL;
  // For an empty value, value keeps what it held before. Otherwise the text stops at the first
  // NUL: stored "abc\0" with size 4 gives length 3.
  if (size != 0)
  {
    size_t length = 0;
    while (length < size && data[length] != '\0')
      ++length;
    value.assign(data.data(), length);
  }
  return S_OK;
}

HRESULT WriteRegistryString(HKEY root, const char *subkey, const char *name,
                            const std::string &value, bool view64)
{
  HKEY key;
  if (RegCreateKeyExA(root, subkey, 0, NULL, REG_OPTION_NON_VOLATILE,
                      RegistryAccess(KEY_SET_VALUE, view64), NULL, &key, NULL) != ERROR_SUCCESS)
    return E_FAIL;
  // The stored size leaves out the terminator. Only the result of setting the value decides
  // success; the flush and close results are ignored.
  LONG result = RegSetValueExA(key, name, 0, REG_SZ, (const BYTE *)value.c_str(), (DWORD)value.size());
  RegFlushKey(key);
  RegCloseKey(key);
  return result == ERROR_SUCCESS ? S_OK : E_FAIL;
}
