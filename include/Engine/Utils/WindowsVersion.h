// WindowsVersion.h
//
// The version Windows reports of itself, read in one place for the system
// report, the usage reports and the desktop's window handling.
#pragma once

#include <windows.h>

// The version from ntdll's RtlGetVersion, which no compatibility setting
// lowers as it can GetVersionEx's answer; false when ntdll lacks it or it
// fails.
bool ReadRealWindowsVersion(OSVERSIONINFOEXW &info);
