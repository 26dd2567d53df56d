// ScreensaverAppSound.cpp: the layer's side of the sounds and music (its
// settings decide what CScreensaverSound starts and at which volume), the 3D
// listener that follows the active camera and the wallpaper's sound and
// music switches.
#include "Engine/Screensaver/ScreensaverApp.h"

#include <math.h>

#include <algorithm>

#include "Engine/Scene/Camera.h"
#include "Engine/Sound/DirectSoundLayer.h"
#include "Engine/Utils/Log.h"
#include "Engine/Sound/MusicPlayer.h"

void CScreensaverApp::InitSound()
{
  if (m_Sound.TakeSoundsRequest() && GetSettingInt("DisableSound") == 0 &&
      !m_Sound.StartSounds(GetMainWindow(), m_pMainScene.get()))
  {
    LogPrintf(MainLog, "Warning: DirectSound init failed!\n");
    m_Settings.GetValue("DisableSound") = NodeValue(1);
  }

  if (m_Sound.TakeMusicRequest())
  {
    m_Sound.MakeMusicPlayer();
    if (GetSettingInt("DisableMusic") == 0 && !m_Sound.StartMusic(GetMainWindow()))
    {
      LogPrintf(MainLog, "Warning: DirectSound init failed!\n");
      m_Settings.GetValue("DisableMusic") = NodeValue(1);
    }
  }
}

SoundObject *CScreensaverApp::LoadSound(const std::string &name, bool positional, bool frequencyControl)
{
  return LoadSound(name.c_str(), positional, frequencyControl);
}

SoundObject *CScreensaverApp::LoadSound(const char *name, bool positional, bool frequencyControl)
{
  return m_Sound.LoadSound(name, positional, frequencyControl, GetSettingInt("SoundsVolumePercentage"));
}

void CScreensaverApp::UpdateSounds()
{
  for (SoundObject *sound : SoundObjectList)
    if (sound)
      sound->Update();

  Camera *camera = m_pMainScene ? m_pMainScene->GetActiveCamera() : nullptr;
  if (!camera)
    return;
  camera->UpdateViewMatrix();
  const D3DXMATRIX &view = camera->GetViewMatrix();
  D3DXVECTOR3 front(view._13, view._23, view._33);
  D3DXVECTOR3 top = camera->GetUpVector();
  if (camera->GetExchangeYZ())
    std::swap(front.y, front.z);
  SetListenerParameters((const float *)&front, (const float *)&top, 0.0f);
}

void CScreensaverApp::ApplySoundsVolume(int level, bool onlyPositional)
{
  m_Sound.ApplyVolume(level, onlyPositional, GetSettingInt("SoundsVolumePercentage"));
}

void CScreensaverApp::ReleaseSounds()
{
  m_Sound.Shutdown();
}

bool CScreensaverApp::SoundsInWallpaperEnabled()
{
  return GetSettingInt("SoundsInWallpaper") > 0;
}

bool CScreensaverApp::MusicInWallpaperEnabled()
{
  return GetSettingInt("MusicInWallpaper") > 0;
}

void CScreensaverApp::ToggleSoundsInWallpaper()
{
  unsigned value;
  if (GetSettingInt("SoundsInWallpaper") > 0)
  {
    value = 0;
    if (IsAppActive())
      ToggleMuteAllSounds();
    else
      m_Sound.SetSoundsMutedByWallpaper(false);
  }
  else
  {
    value = 1;
    if (IsAppActive())
      ToggleMuteAllSounds();
    else
      m_Sound.SetSoundsMutedByWallpaper(true);
  }
  m_Settings.GetValue("SoundsInWallpaper") = NodeValue((int)value);
  WriteProductInt("SoundsInWallpaper", value);
}

void CScreensaverApp::ToggleMusicInWallpaper()
{
  if (!m_Sound.GetMusicPlayer())
    return;
  unsigned value;
  if (GetSettingInt("MusicInWallpaper") > 0)
  {
    value = 0;
    if (IsAppActive())
      m_Sound.ToggleMuteMusic();
    else
      m_Sound.SetMusicMutedByWallpaper(false);
  }
  else
  {
    value = 1;
    if (IsAppActive())
      m_Sound.ToggleMuteMusic();
    else
      m_Sound.SetMusicMutedByWallpaper(true);
  }
  m_Settings.GetValue("MusicInWallpaper") = NodeValue((int)value);
  WriteProductInt("MusicInWallpaper", value);
}
