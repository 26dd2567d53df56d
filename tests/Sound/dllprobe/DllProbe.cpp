// DllProbe.cpp: starts the way both programs start (the DLL search without
// the current folder), lets the music player look for BASS the way the engine
// does, and loads a DLL by its bare name. The exit code tells what was loaded:
//   bit 1  bass.dll, from this program's own folder
//   bit 2  bass.dll, from anywhere else
//   bit 4  orvplant.dll (named bare; only the current folder has one)
// The loaded modules' paths go to standard output.
#include <windows.h>
#include <stdio.h>
#include <string.h>

#include "Engine/Utils/LibraryLoading.h"
#include "Engine/Sound/MusicPlayer.h"

static bool SameFolder(const char *path, const char *other)
{
  const char *slash = strrchr(path, '\\');
  const char *otherSlash = strrchr(other, '\\');
  return slash && otherSlash && slash - path == otherSlash - other &&
         CompareStringA(LOCALE_INVARIANT, NORM_IGNORECASE, path, (int)(slash - path), other, (int)(slash - path)) == CSTR_EQUAL;
}

int main()
{
  RestrictLibrarySearch();
  char program[MAX_PATH] = "";
  GetModuleFileNameA(NULL, program, sizeof(program));

  int result = 0;
  {
    CMusicPlayer player; // looks for "bass.dll" as the engine's player does
    HMODULE bass = GetModuleHandleA("bass.dll");
    if (bass)
    {
      char path[MAX_PATH] = "";
      GetModuleFileNameA(bass, path, sizeof(path));
      printf("bass.dll: %s\n", path);
      result |= SameFolder(path, program) ? 1 : 2;
    }
  }
  HMODULE planted = LoadLibraryA("orvplant.dll");
  if (planted)
  {
    char path[MAX_PATH] = "";
    GetModuleFileNameA(planted, path, sizeof(path));
    printf("orvplant.dll: %s\n", path);
    result |= 4;
  }
  fflush(stdout);
  return result;
}
