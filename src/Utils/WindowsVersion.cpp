// WindowsVersion.cpp: the version Windows reports of itself.
#include "Engine/Utils/WindowsVersion.h"
#include "Engine/Utils/LibraryLoading.h"

bool ReadRealWindowsVersion(OSVERSIONINFOEXW &info)
{
  // ntdll is in every process: no reference is taken.
  HMODULE ntdll = GetModuleHandleA("ntdll.dll");
  typedef LONG(WINAPI * TRtlGetVersion)(OSVERSIONINFOEXW *);
  TRtlGetVersion getVersion = ntdll ? FunctionCast<TRtlGetVersion>(GetProcAddress(ntdll, "RtlGetVersion")) : nullptr;
  if (!getVersion)
    return false;
  ZeroMemory(&info, sizeof(info));
  info.dwOSVersionInfoSize = sizeof(info);
  return getVersion(&info) == 0;
}
