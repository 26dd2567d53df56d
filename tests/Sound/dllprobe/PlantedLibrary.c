/* PlantedLibrary.c: a DLL that does nothing but load. The library search
   tests put it where a stranger could (the current folder) and where the
   program's own optional DLLs belong (beside it), under the names the
   program looks for. */
#include <windows.h>

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved)
{
  (void)instance;
  (void)reason;
  (void)reserved;
  return TRUE;
}

__declspec(dllexport) DWORD WINAPI BASS_GetVersion(void)
{
  return 0;
}
