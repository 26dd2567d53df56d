// Autorun.cpp: the Run value that starts the wallpaper with Windows.
#include "Engine/Screensaver/Autorun.h"

#include "Engine/Utils/Log.h"
#include "Engine/Utils/Registry.h"

#include <ctype.h>

static const DWORD kMaxModulePath = 1023;

std::string GetAutorunCommandLine()
{
  char path[kMaxModulePath + 1] = {};
  // A path that fills the buffer may be cut short, so a length at the limit counts as failure and
  // gives an empty command line.
  DWORD length = GetModuleFileNameA(nullptr, path, kMaxModulePath);
  if (length == 0 || length >= kMaxModulePath)
    return std::string();
  // The quoted program path followed by the wallpaper switch; ReadAutorun compares the stored
  // value against this same string.
  return "\"" + std::string(path, length) + "\" /w";
}

static std::string LowerCase(std::string text)
{
  for (char &c : text)
    c = (char)tolower((unsigned char)c);
  return text;
}

void CAutorun::ReadAutorun()
{
  std::string value;
  if (FAILED(ReadRegistryString(m_Registry.Root, m_Registry.strRunKey.c_str(), m_Registry.strValueName.c_str(),
                                value, true)))
    return;
  std::string commandLine = GetAutorunCommandLine();
  // Compared without regard to letter case, and an empty value never counts as on. A failed
  // registry read returns early and leaves the flag as it was.
  m_bAutorun = !value.empty() && LowerCase(value) == LowerCase(commandLine);
}

void CAutorun::WriteAutorun()
{
  // Only Toggle and EnableFromCommandLine set the changed flag, so nothing is written otherwise.
  if (!m_bAutorunChanged)
    return;
  std::string data;
  // When autorun is off, data stays empty and the value is overwritten with an empty string rather
  // than deleted; ReadAutorun reads that as off.
  if (m_bAutorun)
  {
    data = GetAutorunCommandLine();
    if (data.empty())
    {
      LogPrintf(MainLog, "Program path too long for the autorun entry\n");
      return;
    }
  }
  HKEY key;
  // On 64-bit Windows the 64-bit registry view is asked for, so the entry does not land in the
  // redirected view.
  REGSAM access = KEY_SET_VALUE | (IsWindows64() ? KEY_WOW64_64KEY : 0);
  if (RegCreateKeyExA(m_Registry.Root, m_Registry.strRunKey.c_str(), 0, (LPSTR) "", REG_OPTION_NON_VOLATILE,
                      access, nullptr, &key, nullptr) != ERROR_SUCCESS)
    return;
  // REG_SZ data carries its terminating zero.
  if (RegSetValueExA(key, m_Registry.strValueName.c_str(), 0, REG_SZ, (const BYTE *)data.c_str(),
                     (DWORD)data.size() + 1) == ERROR_SUCCESS)
    RegFlushKey(key);
  RegCloseKey(key);
}

void CAutorun::Toggle()
{
  m_bAutorun = !m_bAutorun;
  m_bAutorunChanged = true;
  WriteAutorun();
}

void CAutorun::EnableFromCommandLine()
{
  m_bAutorun = true;
  m_bAutorunChanged = true;
  WriteAutorun();
  // After the write both flags are cleared again, so the in-memory state is left as if nothing had
  // been toggled.
  m_bAutorun = false;
  m_bAutorunChanged = false;
}
