// Registry.h
//
// Single registry values, read and written as 8-bit strings or DWORDs. The
// product's settings live in the native (64-bit) view of HKEY_LOCAL_MACHINE;
// IsWindows64 tells whether that view must be asked for explicitly.
// Results: S_OK, or E_FAIL on any failure (the output is then unchanged).
#pragma once

#include <windows.h>
#include <string>

// True when Windows is 64-bit: a 64-bit build, or a 32-bit one under WOW64.
bool IsWindows64();

// HKEY_LOCAL_MACHINE\subkey\name as REG_DWORD.
HRESULT ReadRegistryDword(const char *subkey, const char *name, DWORD &value);

// root\subkey\name as REG_SZ; an empty value leaves the output unchanged.
HRESULT ReadRegistryString(HKEY root, const char *subkey, const char *name, std::string &value,
                           bool view64 = true);

// Creates the key when needed and writes name as REG_SZ.
HRESULT WriteRegistryString(HKEY root, const char *subkey, const char *name,
                            const std::string &value, bool view64 = true);

// The access flags the helpers use for a key: base plus KEY_WOW64_64KEY when
// the 64-bit view is asked for and Windows is 64-bit.
REGSAM RegistryAccess(REGSAM base, bool view64);
