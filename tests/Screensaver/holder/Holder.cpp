// Holder.cpp: stands for a running engine in the single-instance tests.
//   Holder MUTEX QUITEVENT MODE [PAUSEEVENT]
// Creates the mutex (owned) and the quit event, signals the ready event
// "OrvaneTest holder ready", then by MODE:
//   quit    ends with code 0 once the quit event is set (a well-behaved engine)
//   ignore  never ends by itself (an engine that hangs)
//   pause   creates PAUSEEVENT, ends with 5 once it is set (within 10 s), else 6
#include <windows.h>
#include <string.h>

int main(int argc, char **argv)
{
  if (argc < 4)
    return 100;
  HANDLE mutex = CreateMutexA(nullptr, TRUE, argv[1]);
  HANDLE quit = CreateEventA(nullptr, FALSE, FALSE, argv[2]);
  HANDLE pause = nullptr;
  if (strcmp(argv[3], "pause") == 0 && argc > 4)
    pause = CreateEventA(nullptr, FALSE, FALSE, argv[4]);
  HANDLE ready = CreateEventA(nullptr, TRUE, FALSE, "OrvaneTest holder ready");
  SetEvent(ready);
  int code = 0;
  if (strcmp(argv[3], "quit") == 0)
    WaitForSingleObject(quit, 20000);
  else if (strcmp(argv[3], "pause") == 0)
    code = WaitForSingleObject(pause, 10000) == WAIT_OBJECT_0 ? 5 : 6;
  else
    Sleep(30000);
  CloseHandle(ready);
  CloseHandle(quit);
  if (pause)
    CloseHandle(pause);
  ReleaseMutex(mutex);
  CloseHandle(mutex);
  return code;
}
