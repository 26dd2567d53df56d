// ScreensaverAppWallpaper.cpp: the sounds and music the screensaver layer
// lends its wallpaper mode (IWallpaperHost).
#include "Engine/Screensaver/ScreensaverApp.h"

#include "Engine/Framework/DesktopWindows.h"
#include "Engine/Sound/MusicPlayer.h"
#include "Engine/Framework/RenderToDesktop.h"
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
