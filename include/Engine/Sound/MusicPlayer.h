// MusicPlayer.h
//
// The system's music: an ordered list of tracks, each bound to one playback
// back end (BASS when the library is present and opens the track, else by
// kind: a streamed Ogg Vorbis track, a DirectShow graph, or a sound held
// whole in a static buffer), driven by a queue of small commands that the
// player works off once per frame in Update. Playing is a sequence (set the
// volume low, start, fade in, wait, fade out, stop, next track) queued
// behind an interrupt that cuts short whatever sequence still runs.
//
// A track is only a description until its turn comes: the play command opens
// its back end then, and closes the back end of the track that played before,
// so a playlist of any length costs one open file and one set of worker
// threads, and nothing at start. A track that cannot be opened when its turn
// comes is logged once, left out of the cycle from then on, and the next one
// is tried; when none can be opened the music stops.
//
// The player runs on the main thread only; its back ends have worker threads
// of their own. Volumes are percent 0..100.
#pragma once

#include "Engine/Utils/Timer.h"

#include <windows.h>
#include <string>
#include <vector>

class SoundObject;
class DirectShowObject;
class COggStream;

enum MusicCommand
{
  MC_STOP = 0,
  MC_PLAY_ONCE = 1,
  MC_PLAY_LOOPED = 2,
  MC_LOW_VOLUME = 4,
  MC_NORMAL_VOLUME = 5,
  MC_FADE_OUT = 6,
  MC_FADE_IN = 7,
  MC_NEXT_TRACK = 8,
  MC_WAIT_STOPPED = 9,
  MC_WAIT_FADE_POINT = 10,
  MC_IDLE = 11
};

class MusicCommandQueue
{
public:
  struct TEntry
  {
    int command;
    int argument;
  };

  MusicCommandQueue() : m_bPending(false) {}
  // Argument 1 is an interrupt: ordinary entries queued before it are dropped.
  void Push(int command, int argument);
  // Appends without the interrupt rule.
  void Append(int command, int argument);
  // Takes the front entry's command (MC_IDLE when empty).
  int Pop();
  bool IsEmpty() const { return m_Entries.empty(); }
  bool IsPending() const { return m_bPending; }
  const std::vector<TEntry> &GetEntries() const { return m_Entries; }

private:
  std::vector<TEntry> m_Entries;
  bool m_bPending;
};

class MusicTrack
{
public:
  MusicTrack();
  ~MusicTrack();

  void Play(bool loop);
  void Stop();
  // Stops and releases the back end; the description, volume and mute stay.
  void Close();
  bool IsPlaying();
  // Maps the percentage through the track's range, then sets it.
  void SetVolume(int percent);
  void ToggleMute();
  float GetPosition();
  float GetDuration();

  void SetVolumeRange(int min, int max)
  {
    m_nVolumeMin = min;
    m_nVolumeMax = max;
  }
  int GetVolume() const { return m_nVolume; }
  int GetVolumeMin() const { return m_nVolumeMin; }
  int GetVolumeMax() const { return m_nVolumeMax; }
  bool HasBackEnd() const { return m_pSound || m_pDirectShow || m_pOggStream || m_hBassStream; }

  SoundObject *m_pSound;
  DirectShowObject *m_pDirectShow;
  COggStream *m_pOggStream;
  DWORD m_hBassStream;
  int m_nSavedVolume;
  bool m_bMuted;
  int m_nVolumeMin;
  int m_nVolumeMax;
  int m_nVolume;

  // What the back end is opened from (see CMusicPlayer::TTrackInfo).
  std::string m_strName;
  unsigned short m_nResourceId;
  int m_nKind;
  // Set when opening failed: the track is not tried again.
  bool m_bUnplayable;
  // The mute asked for, kept while no back end is open and given to the next one.
  bool m_bMuteWanted;

  // Gives a back end just opened the volume and the mute the track was given
  // while it had none.
  void SyncBackEnd();

private:
  void SetBackEndVolume(int volume);
  void ToggleBackEndMute();
};

class CMusicPlayer
{
public:
  struct TTrackInfo
  {
    std::string name;
    unsigned short resourceId;
    // 1 streamed Ogg Vorbis, 2 DirectShow, any other a static sound of that
    // reader kind.
    int kind;
    int volumeMin;
    int volumeMax;
  };

  // The track kind of a playlist entry: 1 (Ogg stream) when its name ends in
  // "ogg" in any case, else 2 (DirectShow).
  static int KindForPath(const std::string &path);

  // bassLibrary: the optional library to look for; clock: the frame clock
  // the fades follow (the global timer when null).
  explicit CMusicPlayer(const char *bassLibrary = "bass.dll", CTimer *clock = NULL);
  ~CMusicPlayer();

  // Keeps the description; nothing is opened until the track's turn comes.
  // False only for a description that names nothing.
  bool AddTrack(const TTrackInfo &info);
  bool AddTrack(const char *name, int kind, int volumeMin, int volumeMax);
  bool AddPlaylistFile(const char *path, int volumeMin, int volumeMax);
  void Play(bool loop, bool fade);
  void Stop(bool fade);
  void Next(bool loop, bool fade);
  void Update();
  void SetVolume(unsigned percent);
  void ToggleMute();
  void SetFadeInTime(float seconds) { m_fFadeInTime = seconds; }
  void SetFadeOutTime(float seconds) { m_fFadeOutTime = seconds; }
  // While a wait runs: interrupts it with a stop; then restarts the fade-in clock.
  void Interrupt();

  MusicTrack *GetFirstTrack() { return m_Tracks.empty() ? NULL : m_Tracks[0]; }
  MusicTrack *GetTrack(int index)
  {
    return index >= 0 && index < (int)m_Tracks.size() ? m_Tracks[index] : NULL;
  }
  MusicTrack *GetCurrentTrack() { return GetTrack(m_nCurrentIndex); }
  int GetTrackCount() const { return (int)m_Tracks.size(); }
  int GetCurrentIndex() const { return m_nCurrentIndex; }
  int GetNextIndex() const { return m_nNextIndex; }
  int GetCurrentCommand() const { return m_nCurrentCommand; }
  unsigned GetVolume() const { return m_nNormalVolume; }
  unsigned GetLowVolume() const { return m_nLowVolume; }
  bool IsBassUsable() const { return m_bBassUsable; }
  const MusicCommandQueue &GetQueue() const { return m_Queue; }
  // How many back ends were opened (tried) since the player was made.
  int GetOpenCount() const { return m_nOpenCount; }

private:
  void Execute(int command);
  void Advance();
  // Builds the track's back end (BASS, else by kind); false when none could be built.
  bool OpenTrack(MusicTrack *track);
  // From the given index on, wrapping once around the list: the first track
  // that is open or opens now; the track open before is closed. -1 when no
  // track can be played.
  int OpenPlayableFrom(int index);

  HMODULE m_hBass;
  bool m_bBassUsable;
  MusicCommandQueue m_Queue;
  int m_nCurrentCommand;
  std::vector<MusicTrack *> m_Tracks;
  int m_nNextIndex;
  int m_nCurrentIndex;
  bool m_bLoop;
  bool m_bFade;
  CAdjustableLocalTimer m_FadeInClock;
  CAdjustableLocalTimer m_FadeOutClock;
  float m_fFadeInTime;
  float m_fFadeOutTime;
  unsigned m_nNormalVolume;
  unsigned m_nLowVolume;
  // The track whose back end is open (-1: none), and the opens so far.
  int m_nOpenIndex;
  int m_nOpenCount;
  // True while Update works off the queue (see Update).
  bool m_bUpdating;
};
