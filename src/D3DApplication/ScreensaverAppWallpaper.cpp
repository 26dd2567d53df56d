// ScreensaverAppWallpaper.cpp: the screensaver layer's wallpaper operations,
// carried out by its CWallpaperMode, and the sounds and music it lends the
// wallpaper (IWallpaperHost).
#include "Engine/D3DApplication/ScreensaverApp.h"

#include "D3DApplication/DesktopWindows.h"
#include "Engine/Sound/MusicPlayer.h"
#include "D3DApplication/RenderToDesktop.h"
#include "Engine/Sound/SoundObject.h"

void CScreensaverApp::ShowBalloon(const std::string &text, float seconds)
{
  m_Wallpaper.ShowBalloon(text, seconds);
}

void CScreensaverApp::StartWallpaper()
{
  m_Wallpaper.StartWallpaper();
}

void CScreensaverApp::StopWallpaper()
{
  m_Wallpaper.StopWallpaper();
}

void CScreensaverApp::RestartWallpaper()
{
  m_Wallpaper.RestartWallpaper();
}

void CScreensaverApp::ExitWallpaper()
{
  m_Wallpaper.ExitWallpaper();
}

void CScreensaverApp::OpenSettingsDialog()
{
  m_Wallpaper.OpenSettingsDialog();
}

void CScreensaverApp::WriteAutorun()
{
  m_Wallpaper.GetAutorun().WriteAutorun();
}

void CScreensaverApp::ReadAutorun()
{
  m_Wallpaper.GetAutorun().ReadAutorun();
}

bool CScreensaverApp::CheckWallpaperChanged()
{
  return m_Wallpaper.GetWatcher().CheckWallpaperChanged();
}

LRESULT CScreensaverApp::HandleWallpaperMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
  return m_Wallpaper.HandleWallpaperMessage(window, message, wParam, lParam);
}

void CScreensaverApp::ApplyDesktopWallpaper()
{
  RenderToDesktop *swap = GetWallpaperOutput().GetDesktop();
  if (swap && swap->IsReady())
    swap->ApplyWallpaper();
}

void CScreensaverApp::RestoreDesktopAfterWallpaper()
{
  m_Wallpaper.RestoreDesktop();
}

void CScreensaverApp::RefreshDesktopWorker()
{
  ::RefreshDesktopWorker();
}

void CScreensaverApp::ToggleMuteAllSounds()
{
  ::ToggleMuteAllSounds();
}

void CScreensaverApp::ToggleMuteMusicTracks()
{
  m_Sound.ToggleMuteMusicTracks();
}

void CScreensaverApp::ToggleMuteMusicPlayer()
{
  m_Sound.ToggleMuteMusic();
}
