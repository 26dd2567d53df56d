// ScreensaverAppWallpaper.cpp: the sounds and music the screensaver layer
// lends its wallpaper mode (IWallpaperHost).
#include "Engine/D3DApplication/ScreensaverApp.h"

#include "D3DApplication/DesktopWindows.h"
#include "Engine/Sound/MusicPlayer.h"
#include "D3DApplication/RenderToDesktop.h"
#include "Engine/Sound/SoundObject.h"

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
