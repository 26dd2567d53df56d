// ScreensaverAppWallpaperPending.cpp: the screensaver layer's wallpaper
// operations (tray icon and menu, autorun, desktop swap, pause and resume).
// Their real bodies belong to the wallpaper work; until those are part of
// the engine these stand-ins keep the layer whole and do nothing. They are
// weak, so the real definitions take their place when linked in.
#include "Engine/ScreensaverApp.h"

__attribute__((weak)) void CScreensaverApp::ShowBalloon(const std::string &, float) {}
__attribute__((weak)) void CScreensaverApp::StartWallpaper() {}
__attribute__((weak)) void CScreensaverApp::StopWallpaper() {}
__attribute__((weak)) void CScreensaverApp::RestartWallpaper() {}
__attribute__((weak)) void CScreensaverApp::ExitWallpaper()
{
  RequestClose();
}
__attribute__((weak)) void CScreensaverApp::OpenSettingsDialog() {}
__attribute__((weak)) void CScreensaverApp::WriteAutorun() {}
__attribute__((weak)) void CScreensaverApp::ReadAutorun() {}
__attribute__((weak)) bool CScreensaverApp::CheckWallpaperChanged()
{
  return false;
}
__attribute__((weak)) LRESULT CScreensaverApp::HandleWallpaperMessage(HWND, UINT, WPARAM, LPARAM)
{
  return -1;
}
__attribute__((weak)) void CScreensaverApp::PollWallpaperEvents() {}
__attribute__((weak)) void CScreensaverApp::ApplyDesktopWallpaper() {}
__attribute__((weak)) void CScreensaverApp::RestoreDesktopAfterWallpaper() {}
__attribute__((weak)) void CScreensaverApp::RefreshDesktopWorker() {}
