// ScreensaverAppSound.cpp: DirectSound for the sounds, the music player, the
// sounds this layer loads, the 3D listener that follows the active camera,
// the sound volumes and the wallpaper's sound and music switches.
#include "Engine/D3DApplication/ScreensaverApp.h"

#include <math.h>

#include <algorithm>

#include "Engine/Scene/Camera.h"
#include "Engine/Sound/DirectSoundLayer.h"
#include "Engine/Utils/Log.h"
#include "Engine/Sound/MusicPlayer.h"
#include "Engine/Scene/Object.h"

void CScreensaverApp::InitSound()
{
  // m_bSoundsWanted and m_bMusicWanted are cleared before the work, so each setup is tried once
  // per request, even when it fails; later calls do nothing until a flag is set again.
  if (m_bSoundsWanted)
  {
    m_bSoundsWanted = false;
    if (GetSettingInt("DisableSound") == 0)
    {
      if (SUCCEEDED(InitDirectSound(m_hMainWindow)))
      {
        m_bSoundsActive = true;
        Object *first = nullptr, *second = nullptr;
        if (m_pMainScene)
        {
          // Both reference objects are looked up by name in the main scene; if either is missing,
          // the listener's distance factor is not set here.
          auto &objects = m_pMainScene->m_objects;
          auto a = objects.find("Dummy_meter01");
          auto b = objects.find("Dummy_meter02");
          first = a != objects.end() ? a->second : nullptr;
          second = b != objects.end() ? b->second : nullptr;
        }
        if (first && second)
        {
          const D3DXVECTOR3 *p = first->GetPosition();
          const D3DXVECTOR3 *q = second->GetPosition();
          D3DXVECTOR3 d = *q - *p;
          float distance = D3DXVec3Length(&d);
          // Two reference objects at one place give no scale.
          if (distance > 0.0f)
          {
            // The factor is one over the objects' separation, so that separation counts as one
            // distance unit: objects 4 units apart give 0.25.
            float factor = 1.0f / distance;
            if (SUCCEEDED(SetListenerDistanceFactor(factor)))
              LogPrintf(MainLog, " SetDistanceFactor: %f\n", factor);
            else
              LogPrintf(MainLog, "Error in %s, line %u\n", "ScreensaverAppSound.cpp", (unsigned)__LINE__);
          }
        }
      }
      else
      {
        LogPrintf(MainLog, "Warning: DirectSound init failed!\n");
        // Storing 1 in the setting means later reads of DisableSound see sound as switched off.
        m_Settings.GetValue("DisableSound") = NodeValue(1);
      }
    }
  }

  if (m_bMusicWanted)
  {
    m_bMusicWanted = false;
    // The player is created even when music is disabled, so m_pMusicPlayer is non-null after this
    // block runs; ToggleMusicInWallpaper returns early without it.
    if (!m_pMusicPlayer)
      m_pMusicPlayer = new CMusicPlayer();
    if (GetSettingInt("DisableMusic") == 0)
    {
      // Music reuses DirectSound when the sounds block already started it; otherwise it starts
      // DirectSound itself and marks music as disabled if that fails.
      if (m_bSoundsActive)
        m_bMusicActive = true;
      else if (SUCCEEDED(InitDirectSound(m_hMainWindow)))
        m_bMusicActive = true;
      else
      {
        LogPrintf(MainLog, "Warning: DirectSound init failed!\n");
        m_Settings.GetValue("DisableMusic") = NodeValue(1);
      }
    }
  }
}

SoundObject *CScreensaverApp::LoadSound(const std::string &name, bool positional, bool frequencyControl)
{
  return LoadSound(name.c_str(), positional, frequencyControl);
}

SoundObject *CScreensaverApp::LoadSound(const char *name, bool positional, bool frequencyControl)
{
  // A null name becomes an empty file name.
  std::string fileName = name ? name : "";
  // A SoundObject is made and stored even when sounds are inactive or creation fails, so the
  // caller always gets a non-null pointer, which ReleaseSounds later deletes.
  SoundObject *sound = new SoundObject();
  if (m_bSoundsActive)
  {
    LogPrintf(MainLog, "Loading sound %s\n", fileName.c_str());
    size_t n = fileName.size();
    // Only names longer than four characters that end in exactly ".wav" or ".WAV" pass 0 as the
    // third argument; every other name passes 1.
    bool wave = n > 4 && (fileName.compare(n - 4, 4, ".wav") == 0 || fileName.compare(n - 4, 4, ".WAV") == 0);
    HRESULT hr = sound->Create(0, fileName.c_str(), wave ? 0 : 1, positional, frequencyControl);
    if (SUCCEEDED(hr))
      hr = sound->SetVolume((unsigned)std::max(GetSettingInt("SoundsVolumePercentage"), 0));
    if (FAILED(hr))
      LogPrintf(MainLog, "Error in %s, line %u\n", "ScreensaverAppSound.cpp", (unsigned)__LINE__);
  }

  // Only the first sound stored is primed: its current volume is read, it plays and stops at
  // volume 0, and the read volume is put back. If there is no buffer or GetVolume fails, the
  // volume put back is 0.
  if (m_Sounds.empty())
  {
    // Prime the sound device with the first sound, silently.
    unsigned volume = 0;
    if (sound->m_pDSBuffer)
    {
      LONG value = 0;
      HRESULT hr = sound->m_pDSBuffer->GetVolume(&value);
      if (SUCCEEDED(hr))
        volume = (unsigned)VolumeFromDirectSound((int)value);
      else
        LogPrintf(MainLog, "  SoundObject::GetVolume error: GetVolume for %s returned %s\n", fileName.c_str(),
                  SoundErrorName(hr));
    }
    sound->SetVolume(0);
    if (sound->m_pDSBuffer)
    {
      sound->PlayBuffer(false);
      sound->Stop();
    }
    sound->SetVolume(volume);
  }

  m_Sounds.push_back(sound);
  return sound;
}

void CScreensaverApp::UpdateSounds()
{
  // Every sound in SoundObjectList updates first; without an active camera the listener keeps its
  // last orientation.
  for (SoundObject *sound : SoundObjectList)
    if (sound)
      sound->Update();

  Camera *camera = m_pMainScene ? m_pMainScene->m_activeCamera : nullptr;
  if (!camera)
    return;
  camera->UpdateViewMatrix();
  const D3DXMATRIX &view = camera->GetViewMatrix();
  // In a Direct3D view matrix the third column holds the camera's forward direction in world
  // space; with m_exchangeYZ set its y and z are swapped, while the up vector is taken from the
  // camera unchanged.
  D3DXVECTOR3 front(view._13, view._23, view._33);
  D3DXVECTOR3 top = camera->GetUpVector();
  if (camera->m_exchangeYZ)
    std::swap(front.y, front.z);
  SetListenerParameters((const float *)&front, (const float *)&top, 0.0f);
}

void CScreensaverApp::ApplySoundsVolume(int level, bool onlyPositional)
{
  int percentage = GetSettingInt("SoundsVolumePercentage");
  for (SoundObject *sound : m_Sounds)
  {
    // With onlyPositional set, sounds without a 3D buffer keep their volume.
    if (!sound || (onlyPositional && !sound->Has3DBuffer()))
      continue;
    // The level is scaled by the sounds percentage: level 50 with 80 percent gives 40, and a
    // negative result becomes 0.
    int volume = (int)((float)level / 100.0f * (float)percentage);
    sound->SetVolume((unsigned)std::max(volume, 0));
  }
}

void CScreensaverApp::ReleaseSounds()
{
  // Entries are deleted and set to null but stay in m_Sounds, so later loops over it skip them.
  for (SoundObject *&sound : m_Sounds)
  {
    if (!sound)
      continue;
    sound->Stop();
    delete sound;
    sound = nullptr;
  }
  // The player is stopped before deletion and then nulled, so the wallpaper music switch does
  // nothing until InitSound makes a new one.
  if (m_pMusicPlayer)
  {
    m_pMusicPlayer->Stop(false);
    delete m_pMusicPlayer;
    m_pMusicPlayer = nullptr;
  }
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
  // When the application is active the mute state flips at once; otherwise only
  // m_bSoundsMutedByWallpaper is set, true when the setting turns on and false when it turns off.
  // The new value goes into m_Settings and is written out.
  unsigned value;
  if (GetSettingInt("SoundsInWallpaper") > 0)
  {
    value = 0;
    if (m_bAppActive)
      ToggleMuteAllSounds();
    else
      m_bSoundsMutedByWallpaper = false;
  }
  else
  {
    value = 1;
    if (m_bAppActive)
      ToggleMuteAllSounds();
    else
      m_bSoundsMutedByWallpaper = true;
  }
  m_Settings.GetValue("SoundsInWallpaper") = NodeValue((int)value);
  WriteProductInt("SoundsInWallpaper", value);
}

void CScreensaverApp::ToggleMusicInWallpaper()
{
  // Without a music player the setting is left unchanged.
  if (!m_pMusicPlayer)
    return;
  unsigned value;
  if (GetSettingInt("MusicInWallpaper") > 0)
  {
    value = 0;
    if (m_bAppActive)
      m_pMusicPlayer->ToggleMute();
    else
      m_bMusicMutedByWallpaper = false;
  }
  else
  {
    value = 1;
    if (m_bAppActive)
      m_pMusicPlayer->ToggleMute();
    else
      m_bMusicMutedByWallpaper = true;
  }
  m_Settings.GetValue("MusicInWallpaper") = NodeValue((int)value);
  WriteProductInt("MusicInWallpaper", value);
}
