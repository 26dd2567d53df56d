// ScreensaverSound.cpp: the screensaver layer's sounds and music.
#include "Engine/Screensaver/ScreensaverSound.h"

#include <algorithm>
#include <string>

#include "Engine/Sound/DirectSoundLayer.h"
#include "Engine/Utils/Log.h"
#include "Engine/Utils/TextFormat.h"
#include "Engine/Sound/MusicPlayer.h"
#include "Engine/Scene/Object.h"
#include "Engine/Scene/Scene.h"
#include "Engine/Sound/SoundObject.h"

CScreensaverSound::CScreensaverSound()
  : m_pMusicPlayer(nullptr), m_bMusicWanted(true), m_bMusicActive(false), m_bSoundsWanted(true),
    m_bSoundsActive(false), m_bSoundsMutedByWallpaper(false), m_bMusicMutedByWallpaper(false)
{
}

CScreensaverSound::~CScreensaverSound()
{
  Shutdown();
}

void CScreensaverSound::SetWanted(bool sounds, bool music)
{
  m_bSoundsWanted = sounds;
  m_bMusicWanted = music;
}

bool CScreensaverSound::TakeSoundsRequest()
{
  bool wanted = m_bSoundsWanted;
  m_bSoundsWanted = false;
  return wanted;
}

bool CScreensaverSound::TakeMusicRequest()
{
  bool wanted = m_bMusicWanted;
  m_bMusicWanted = false;
  return wanted;
}

bool CScreensaverSound::StartSounds(HWND window, Scene *scene)
{
  if (FAILED(InitDirectSound(window)))
    return false;
  m_bSoundsActive = true;
  ScaleListener(scene);
  return true;
}

void CScreensaverSound::ScaleListener(Scene *scene)
{
  Object *first = nullptr, *second = nullptr;
  if (scene)
  {
    first = scene->FindObject("Dummy_meter01", Object::kTypePlain);
    second = scene->FindObject("Dummy_meter02", Object::kTypePlain);
  }
  if (!first || !second)
    return;
  const D3DXVECTOR3 *p = first->GetPosition();
  const D3DXVECTOR3 *q = second->GetPosition();
  D3DXVECTOR3 d = *q - *p;
  float distance = D3DXVec3Length(&d);
  // Two reference objects at one place give no scale.
  if (distance <= 0.0f)
    return;
  float factor = 1.0f / distance;
  if (SUCCEEDED(SetListenerDistanceFactor(factor)))
    LogPrintf(MainLog, " SetDistanceFactor: %f\n", factor);
  else
    LogPrintf(MainLog, "Error in %s, line %u\n", "ScreensaverAppSound.cpp", (unsigned)__LINE__);
}

void CScreensaverSound::MakeMusicPlayer()
{
  if (!m_pMusicPlayer)
    m_pMusicPlayer = new CMusicPlayer();
}

bool CScreensaverSound::StartMusic(HWND window)
{
  if (!m_bSoundsActive && FAILED(InitDirectSound(window)))
    return false;
  m_bMusicActive = true;
  return true;
}

void CScreensaverSound::UseMusicPlayer(CMusicPlayer *player)
{
  if (player == m_pMusicPlayer)
    return;
  delete m_pMusicPlayer;
  m_pMusicPlayer = player;
}

SoundObject *CScreensaverSound::LoadSound(const char *name, bool positional, bool frequencyControl,
                                          int volumePercentage)
{
  std::string fileName = name ? name : "";
  SoundObject *sound = new SoundObject();
  if (m_bSoundsActive)
  {
    LogPrintf(MainLog, "Loading sound %s\n", EscapeAnsiText(fileName).c_str());
    size_t n = fileName.size();
    bool wave = n > 4 && (fileName.compare(n - 4, 4, ".wav") == 0 || fileName.compare(n - 4, 4, ".WAV") == 0);
    HRESULT hr = sound->Create(0, fileName.c_str(), wave ? 0 : 1, positional, frequencyControl);
    if (SUCCEEDED(hr))
      hr = sound->SetVolume((unsigned)std::max(volumePercentage, 0));
    if (FAILED(hr))
      LogPrintf(MainLog, "Error in %s, line %u\n", "ScreensaverAppSound.cpp", (unsigned)__LINE__);
  }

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
        LogPrintf(MainLog, "  SoundObject::GetVolume error: GetVolume for %s returned %s\n", EscapeAnsiText(fileName).c_str(),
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

void CScreensaverSound::ApplyVolume(int level, bool onlyPositional, int percentage)
{
  for (SoundObject *sound : m_Sounds)
  {
    if (!sound || (onlyPositional && !sound->Has3DBuffer()))
      continue;
    int volume = (int)((float)level / 100.0f * (float)percentage);
    sound->SetVolume((unsigned)std::max(volume, 0));
  }
}

void CScreensaverSound::SetMusicVolume(int volume)
{
  if (!m_pMusicPlayer)
    return;
  m_pMusicPlayer->SetVolume((unsigned)std::max(volume, 0));
  if (MusicTrack *track = m_pMusicPlayer->GetCurrentTrack())
    track->SetVolume(volume);
}

void CScreensaverSound::ToggleMuteMusic()
{
  if (m_pMusicPlayer)
    m_pMusicPlayer->ToggleMute();
}

void CScreensaverSound::ToggleMuteMusicTracks()
{
  if (!m_pMusicPlayer)
    return;
  for (int i = 0; i < m_pMusicPlayer->GetTrackCount(); ++i)
    m_pMusicPlayer->GetTrack(i)->ToggleMute();
}

void CScreensaverSound::StopMusic()
{
  if (m_pMusicPlayer)
    m_pMusicPlayer->Stop(false);
}

void CScreensaverSound::Shutdown()
{
  for (SoundObject *&sound : m_Sounds)
  {
    if (!sound)
      continue;
    sound->Stop();
    delete sound;
    sound = nullptr;
  }
  if (m_pMusicPlayer)
  {
    m_pMusicPlayer->Stop(false);
    delete m_pMusicPlayer;
    m_pMusicPlayer = nullptr;
  }
}
