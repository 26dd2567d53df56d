// DirectSoundStream.h
//
// A looping DirectSound secondary buffer of three seconds used as a ring with
// a write cursor of our own. Data is added behind the write cursor; the
// watcher thread follows the play cursor and stops the ring once everything
// written has been played.
#pragma once

#include "Sound/ThreadImpl.h"

#include <windows.h>
#include <mmsystem.h>
#include <dsound.h>

class DirectSoundStream : public CThreadImpl<DirectSoundStream, CThreadT<1>>
{
public:
  enum
  {
    STATE_NONE = 0,
    STATE_STOPPED = 1,
    STATE_PLAYING = 2
  };

  DirectSoundStream();
  ~DirectSoundStream() override;

  bool Create(const WAVEFORMATEX &format);
  unsigned GetAvailableSize();
  bool AddSoundData(const void *data, unsigned size);
  bool AddSilence();
  bool Play();
  bool Stop();
  bool SetVolume(int percent);
  int GetVolume();
  void ToggleMute();

  WAVEFORMATEX GetFormat();
  unsigned GetSize() const { return m_Caps.dwBufferBytes; }
  bool IsPlaying() const { return m_pSoundBuffer && m_nState == STATE_PLAYING; }
  bool IsEnded() const { return m_bEnded && !IsPlaying(); }
  bool IsMuted() const { return m_bMuted; }
  int GetState() const { return m_nState; }
  // Bytes added since the ring last started, and of those the bytes played.
  unsigned GetBytesWritten() const { return m_nBytesWritten; }
  unsigned GetBytesPlayed() const { return m_nBytesPlayed; }
  unsigned GetWriteCursor() const { return m_nWriteCursor; }

  // The watcher thread.
  DWORD Run();

  IDirectSoundBuffer *m_pSoundBuffer;

private:
  bool StopLocked();
  // Follows the play cursor; true when everything written has played.
  bool UpdatePlayedLocked();

  DSBCAPS m_Caps;
  DSBUFFERDESC m_Desc;
  WAVEFORMATEX m_Format;
  unsigned m_nWriteCursor;
  int m_nSavedVolume;
  bool m_bMuted;
  volatile bool m_bEnded;
  volatile unsigned m_nBytesWritten;
  volatile unsigned m_nBytesPlayed;
  DWORD m_nLastPlayCursor;
  DWORD m_dwPlayStart;
  volatile int m_nState;
  CRITICAL_SECTION m_Lock;
};
