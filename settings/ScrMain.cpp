// ScrMain.cpp: entry point of the screensaver module.
#include <windows.h>

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR commandLine, int)
{
  return 0;
}
