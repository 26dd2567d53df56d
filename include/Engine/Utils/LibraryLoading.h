// LibraryLoading.h
//
// Where the programs load DLLs from at run time. A screen saver is started
// from whatever folder Windows or the user happened to be in, so a DLL found
// by its bare name could come from that folder (or any folder on PATH) and
// run its code inside ours. Both programs therefore take the current folder
// and PATH out of the search first thing, and every DLL the code loads by
// itself is named by full path: Windows' own DLLs from the system folder,
// the optional ones that ship with the program from the program's folder.
//
// Thread rule: RestrictLibrarySearch is called once at the start of WinMain,
// before any other thread runs; the loaders may be called from any thread.
#pragma once

#include <windows.h>

#include <string>

// Takes the current folder and PATH out of the search for every DLL the
// process loads from now on (SetDefaultDllDirectories where Windows has it,
// SetDllDirectory("") always). The program's folder and the system folder
// stay searched.
void RestrictLibrarySearch();

// A bare file name ("ddraw.dll") joined to the system folder or to the
// folder of the running program; empty when the name is not a bare file name
// (a folder, a drive or a stream in it) or the folder cannot be had.
std::string SystemLibraryPath(const char *fileName);
std::string ProgramLibraryPath(const char *fileName);

// LoadLibraryA of the paths above; null (with GetLastError set) when the name
// is refused, the folder cannot be had or the file does not load.
HMODULE LoadSystemLibrary(const char *fileName);
HMODULE LoadProgramLibrary(const char *fileName);

// A pointer to a function of one type as a pointer of another: GetProcAddress
// gives every export as FARPROC, and the caller names the type the export was
// declared with (and a fake export goes back into a FARPROC). The step through
// void (WINAPI *)(), which the compiler takes for "a function of any type",
// keeps its warning for the casts between function types made by mistake.
template <typename To, typename From>
To FunctionCast(From function)
{
  return reinterpret_cast<To>(reinterpret_cast<void(WINAPI *)()>(function));
}
