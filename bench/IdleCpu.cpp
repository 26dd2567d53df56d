// IdleCpu.cpp: the process's CPU while the framework's main loop may not
// render: a wallpaper whose monitor is off, and a wallpaper while a screen
// saver runs. Each state runs the real loop for 10 s (or the seconds given
// as the first argument) and prints the CPU time used as a share of one core.
#include <windows.h>
#include <stdio.h>
#include <stdlib.h>

#include "CpuTime.h"
#include "Engine/Framework/D3DApplication.h"
#include "Engine/Framework/MonitorPower.h"
#include "Engine/Framework/WallpaperOutput.h"

namespace
{
  // The framework with its loop ready to render but no device: what a frame
  // would draw does not matter, only what the loop does while it may not.
  class CIdleApp : public CD3DApplication
  {
  public:
    CIdleApp() : CD3DApplication(std::string()) {}
  };

  struct TQuitAfter
  {
    DWORD nThread;
    DWORD nMilliseconds;
  };

  DWORD WINAPI QuitAfter(void *context)
  {
    TQuitAfter *quit = (TQuitAfter *)context;
    Sleep(quit->nMilliseconds);
    PostThreadMessageA(quit->nThread, WM_QUIT, 0, 0);
    return 0;
  }

  void Measure(const char *state, bool monitorOn, bool saverRunning, DWORD seconds)
  {
    CIdleApp app;
    app.WallpaperOutput().SetWallpaperMode(true);
    app.SetAppActive(true);
    app.SetDeviceReady(true);
    app.MonitorPower().OnMonitorPowerSetting(monitorOn ? 1 : 0);
    SystemParametersInfoA(SPI_SETSCREENSAVERRUNNING, saverRunning, nullptr, 0);

    MSG message;
    PeekMessageA(&message, nullptr, 0, 0, PM_NOREMOVE); // the thread's message queue
    TQuitAfter quit = {GetCurrentThreadId(), seconds * 1000};
    HANDLE quitter = CreateThread(nullptr, 0, QuitAfter, &quit, 0, nullptr);
    double cpu = ProcessCpuSeconds();
    DWORD start = GetTickCount();
    app.Run();
    double used = ProcessCpuSeconds() - cpu;
    double wall = (GetTickCount() - start) / 1000.0;
    WaitForSingleObject(quitter, INFINITE);
    CloseHandle(quitter);
    SystemParametersInfoA(SPI_SETSCREENSAVERRUNNING, FALSE, nullptr, 0);
    printf("%-34s wall %5.1f s  CPU %6.3f s  = %6.2f %% of one core\n", state, wall, used,
           wall > 0 ? 100.0 * used / wall : 0.0);
    fflush(stdout);
  }
}

int main(int argc, char **argv)
{
  DWORD seconds = argc > 1 ? (DWORD)atoi(argv[1]) : 10;
  if (seconds == 0)
    seconds = 10;
  printf("main loop while rendering is not allowed, %u s each:\n", (unsigned)seconds);
  Measure("wallpaper, monitor off", false, false, seconds);
  Measure("wallpaper, a screen saver runs", true, true, seconds);
  return 0;
}
