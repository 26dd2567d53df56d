// OggStream.h
//
// A streamed Ogg Vorbis music track: the decoder feeds 16-bit PCM, one
// 40960-byte block at a time, into a DirectSoundStream ring. The stream's own
// thread keeps the ring filled; the ring's watcher stops it once everything
// written has played. The main thread starts, stops, sets the volume, mutes.
#pragma once

#include "Sound/DirectSoundStream.h"
#include "Sound/SoundRead.h"
#include "Sound/ThreadImpl.h"

enum
{
  OGG_NONE = 0,
  OGG_STOPPED = 1,
  OGG_PLAYING = 2,
  OGG_ENDING = 3,
  OGG_LOOPING = 4,
  OGG_PAUSED = 5,
  OGG_PAUSED_LOOPING = 6
};

class COggStream : public CThreadImpl<COggStream, CThreadT<1>>
{
public:
  static const unsigned kFillBlock = 40960;
  // The thread fills while more than this is free in the ring.
  static const unsigned kRefillThreshold = 81920;
  // Failed fills in a row after which the stream stops and starts over.
  static const int kMaxFails = 10;

  COggStream();
  ~COggStream() override;

  bool Init();
  bool Open(unsigned short resourceId, const char *name);
  bool Fill();
  bool Play(bool loop);
  bool Stop();
  bool Pause();
  bool Resume();
  bool Reset();

  bool SetVolume(int percent);
  int GetVolume();
  void ToggleMute();
  float GetDuration();
  float GetPosition();
  bool IsPlaying() const
  {
    return m_nState == OGG_PLAYING || m_nState == OGG_ENDING || m_nState == OGG_LOOPING;
  }
  int GetState() const { return m_nState; }
  DirectSoundStream *GetRing() { return m_pRing; }
  COggSoundRead *GetReader() { return m_pReader; }

  // The streaming thread.
  DWORD Run();

private:
  void ResetReader();

  COggSoundRead *m_pReader;
  DirectSoundStream *m_pRing;
  char *m_pFillBlock;
  HLOCAL m_hFillBlock;
  CRITICAL_SECTION m_Lock;
  bool m_bLockReady;
  volatile int m_nState;
};
