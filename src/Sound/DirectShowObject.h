// DirectShowObject.h
//
// Plays one media file through a DirectShow filter graph. A completion
// thread of its own waits for the end of the file and either rewinds the
// graph (looping) or stops it. Volume and mute use the same percent scale as
// the rest of the audio.
#pragma once

#include "Sound/ThreadImpl.h"

#include <windows.h>
#include <dshow.h>

class DirectShowObject : public CThreadImpl<DirectShowObject, CThreadT<1>>
{
public:
  enum
  {
    STATE_NONE = 0,
    STATE_STOPPED = 1,
    STATE_RUNNING = 2,
    STATE_PAUSED = 3
  };

  // Makes the filter graph that Init asks its interfaces from. Null (the
  // default) creates the system's filter graph; tests put a graph of their
  // own here.
  typedef HRESULT (*GraphFactory)(IGraphBuilder **graph);
  static void SetGraphFactory(GraphFactory factory);

  DirectShowObject();
  ~DirectShowObject() override;

  bool Init();
  bool Open(const char *name);
  bool Play(bool loop);
  bool Stop();
  bool Pause();
  bool Run_();
  bool IsPlaying() const { return m_nState == STATE_RUNNING; }
  int GetState() const { return m_nState; }
  float GetPosition();
  float GetDuration();
  bool SetVolume(int percent);
  int GetVolume();
  void ToggleMute();
  bool IsMuted() const { return m_bMuted; }

  // The completion thread.
  DWORD Run();

  IGraphBuilder *m_pGraphBuilder;
  IMediaControl *m_pMediaControl;
  IMediaPosition *m_pMediaPosition;
  IMediaEvent *m_pMediaEvent;
  IBasicAudio *m_pBasicAudio;

private:
  void Rewind();
  // On the completion thread: the graph failed or aborted; it is stopped and
  // the object counts as stopped so that a waiting player moves on.
  void StopAfterFailure();
  int ReadVolume(bool &ok);

  int m_nSavedVolume;
  // The last volume asked for (what a failed read falls back to).
  int m_nVolume;
  bool m_bMuted;
  volatile bool m_bLoop;
  volatile int m_nState;
  CRITICAL_SECTION m_Lock;
};
