// ExactAnsi.h
//
// A name read wide (the user's name, the profile folder) turned into the
// ANSI code page for the ANSI file calls, only when every letter survives:
// a letter the code page lacks would become '?' (a wildcard) or a look-alike
// ("best fit": 'Ł' as 'L'), and the path would name another user's folder or
// none. Such a name is refused, and the caller takes its fallback.
//
// Steps: on an ordinary code page the conversion asks for no best fit and
// for the flag that says a default letter was used. A system set to UTF-8
// for its ANSI code page (GetACP() == CP_UTF8) holds every letter, and
// WideCharToMultiByte refuses both of those for it (ERROR_INVALID_FLAGS,
// ERROR_INVALID_PARAMETER): there the conversion asks only that invalid
// text (a lone surrogate) fail, and its result is exact.
//
// Thread rule: none; any thread may convert.
#pragma once

#include <windows.h>

#include <string>

typedef int(WINAPI *TWideToMultiByte)(UINT codePage, DWORD flags, LPCWCH text, int length, LPSTR result,
                                      int size, LPCCH defaultLetter, LPBOOL usedDefault);

// How the system converts: its ANSI code page and the conversion call.
struct TAnsiConversion
{
  UINT codePage;            // GetACP()
  TWideToMultiByte convert; // WideCharToMultiByte
};

TAnsiConversion SystemAnsiConversion();

// The first length letters of text in the code page of how (the system's
// when not given); false, with result empty, when a letter would be lost or
// the conversion fails. Empty text converts to empty.
bool ToExactAnsi(const WCHAR *text, int length, std::string &result,
                 const TAnsiConversion &how = SystemAnsiConversion());
