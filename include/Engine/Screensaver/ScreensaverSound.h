// ScreensaverSound.h
//
// CScreensaverSound: the sounds and the music of the screensaver layer. It
// opens DirectSound for the sounds (scaling the 3D listener by the scene's
// two reference objects) and for the music, owns the sounds the layer
// loads and the music player, sets their volumes and keeps the marks of
// what the wallpaper muted when it stopped.
//
// Steps: both kinds are wanted when it is made; the layer takes each
// request once at device objects (TakeSoundsRequest, TakeMusicRequest) and
// starts what its settings allow (StartSounds, MakeMusicPlayer,
// StartMusic); LoadSound while the scene loads; Shutdown (also the
// destructor) stops and frees the sounds and the player.
//
// The layer reads the settings and passes the values; this part reads none.
// Main thread only.
#pragma once

#include <windows.h>

#include <vector>

class CMusicPlayer;
class Scene;
class SoundObject;

class CScreensaverSound
{
public:
  CScreensaverSound();
  ~CScreensaverSound();
  CScreensaverSound(const CScreensaverSound &) = delete;
  CScreensaverSound &operator=(const CScreensaverSound &) = delete;

  // What the next device objects start (both at first). A product or a
  // test that wants no sound clears them.
  void SetWanted(bool sounds, bool music);
  bool IsSoundsWanted() const { return m_bSoundsWanted; }
  bool IsMusicWanted() const { return m_bMusicWanted; }
  // true once for a request: the request is then taken.
  bool TakeSoundsRequest();
  bool TakeMusicRequest();

  // DirectSound for the sounds on window; the listener's distance factor
  // from the scene's "Dummy_meter01" and "Dummy_meter02" (both needed, at
  // two places). false when DirectSound could not be opened.
  bool StartSounds(HWND window, Scene *scene);
  // The music player, made once whatever the music settings say.
  void MakeMusicPlayer();
  // Music on the device the sounds opened, else on its own. false when
  // DirectSound could not be opened.
  bool StartMusic(HWND window);

  bool AreSoundsActive() const { return m_bSoundsActive; }
  bool IsMusicActive() const { return m_bMusicActive; }
  // Null when none was made. Valid until Shutdown: don't store it.
  CMusicPlayer *GetMusicPlayer() const { return m_pMusicPlayer; }
  // Tests: a player of their own (owned from now on, replacing any other).
  void UseMusicPlayer(CMusicPlayer *player);

  // A sound of the scene at volumePercentage (a file name ending ".wav" is
  // a wave file, any other an Ogg file). Without active sounds an empty
  // object, kept all the same. The first sound primes the device silently.
  SoundObject *LoadSound(const char *name, bool positional, bool frequencyControl, int volumePercentage);
  // The sounds loaded so far (an entry is null after Shutdown).
  const std::vector<SoundObject *> &GetSounds() const { return m_Sounds; }
  // Every sound (or only the positional ones) at level % of percentage.
  void ApplyVolume(int level, bool onlyPositional, int percentage);
  // Music to volume (the player and its current track); nothing without a
  // player.
  void SetMusicVolume(int volume);
  void ToggleMuteMusic();
  // MusicTrack::ToggleMute on every track (their start).
  void ToggleMuteMusicTracks();
  void StopMusic();
  void Shutdown();

  // What the wallpaper muted when it stopped.
  bool IsSoundsMutedByWallpaper() const { return m_bSoundsMutedByWallpaper; }
  void SetSoundsMutedByWallpaper(bool muted) { m_bSoundsMutedByWallpaper = muted; }
  bool IsMusicMutedByWallpaper() const { return m_bMusicMutedByWallpaper; }
  void SetMusicMutedByWallpaper(bool muted) { m_bMusicMutedByWallpaper = muted; }

private:
  void ScaleListener(Scene *scene);

  CMusicPlayer *m_pMusicPlayer;
  std::vector<SoundObject *> m_Sounds;
  bool m_bMusicWanted, m_bMusicActive, m_bSoundsWanted, m_bSoundsActive;
  bool m_bSoundsMutedByWallpaper, m_bMusicMutedByWallpaper;
};
