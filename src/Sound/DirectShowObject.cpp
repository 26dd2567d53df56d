// DirectShowObject.cpp: media files played through a DirectShow graph.
#include "Sound/DirectShowObject.h"
#include "Engine/Sound/DirectSoundLayer.h"
#include "Engine/Utils/Log.h"

#include <objbase.h>
#include <evcode.h>

// The DirectShow class and interface ids, defined here: the import library
// that carries them repeats the DirectX ids and cannot be linked with them.
static const GUID kClsidFilterGraph = {0xe436ebb3, 0x524f, 0x11ce,
                                       {0x9f, 0x53, 0x00, 0x20, 0xaf, 0x0b, 0xa7, 0x70}};
#define DSHOW_IID(name, first)                                                                   \
  static const GUID name = {first, 0x0ad4, 0x11ce, {0xb0, 0x3a, 0x00, 0x20, 0xaf, 0x0b, 0xa7, 0x70}}
DSHOW_IID(kIidGraphBuilder, 0x56a868a9);
DSHOW_IID(kIidMediaControl, 0x56a868b1);
DSHOW_IID(kIidMediaPosition, 0x56a868b2);
DSHOW_IID(kIidBasicAudio, 0x56a868b3);
DSHOW_IID(kIidVideoWindow, 0x56a868b4);
DSHOW_IID(kIidMediaEvent, 0x56a868b6);

// How long one wait for completion lasts before the thread looks at its state.
static const long kCompletionPollMs = 100;

static DirectShowObject::GraphFactory s_pfnGraphFactory = NULL;

void DirectShowObject::SetGraphFactory(GraphFactory factory)
{
  s_pfnGraphFactory = factory;
}

DirectShowObject::DirectShowObject()
  : m_pGraphBuilder(NULL), m_pMediaControl(NULL), m_pMediaPosition(NULL), m_pMediaEvent(NULL),
    m_pBasicAudio(NULL), m_nSavedVolume(100), m_nVolume(100), m_bMuted(false), m_bLoop(false),
    m_nState(STATE_NONE)
{
  InitializeCriticalSection(&m_Lock);
}

DirectShowObject::~DirectShowObject()
{
  if (m_nState == STATE_RUNNING)
    Stop();
  EndThread();
  if (m_pBasicAudio)
    m_pBasicAudio->Release();
  if (m_pMediaPosition)
    m_pMediaPosition->Release();
  if (m_pMediaEvent)
    m_pMediaEvent->Release();
  if (m_pMediaControl)
    m_pMediaControl->Release();
  if (m_pGraphBuilder)
    m_pGraphBuilder->Release();
  m_pBasicAudio = NULL;
  m_pMediaPosition = NULL;
  m_pMediaEvent = NULL;
  m_pMediaControl = NULL;
  m_pGraphBuilder = NULL;
  m_nState = STATE_NONE;
  DeleteCriticalSection(&m_Lock);
}

bool DirectShowObject::Init()
{
  if (m_nState != STATE_NONE)
    return true;
  HRESULT hr = s_pfnGraphFactory ? s_pfnGraphFactory(&m_pGraphBuilder)
                                 : CoCreateInstance(kClsidFilterGraph, NULL, CLSCTX_INPROC_SERVER,
                                                    kIidGraphBuilder, (void **)&m_pGraphBuilder);
  if (FAILED(hr))
  {
    m_pGraphBuilder = NULL;
    LogPrintf(MainLog, "CoCreateInstance(CLSID_FilterGraph) FAILED: %x\n", (unsigned)hr);
    return false;
  }
  hr = m_pGraphBuilder->QueryInterface(kIidMediaControl, (void **)&m_pMediaControl);
  if (FAILED(hr))
  {
    m_pMediaControl = NULL;
    LogPrintf(MainLog, "m_pGraphBuilder->QueryInterface(IID_IMediaControl) FAILED: %x\n",
              (unsigned)hr);
  }
  hr = m_pGraphBuilder->QueryInterface(kIidMediaEvent, (void **)&m_pMediaEvent);
  if (FAILED(hr))
  {
    m_pMediaEvent = NULL;
    LogPrintf(MainLog, "m_pGraphBuilder->QueryInterface(IID_IMediaEvent) FAILED: %x\n",
              (unsigned)hr);
  }
  hr = m_pGraphBuilder->QueryInterface(kIidMediaPosition, (void **)&m_pMediaPosition);
  if (FAILED(hr))
  {
    m_pMediaPosition = NULL;
    LogPrintf(MainLog, "m_pGraphBuilder->QueryInterface(IID_IMediaPosition) FAILED: %x\n",
              (unsigned)hr);
  }
  hr = m_pGraphBuilder->QueryInterface(kIidBasicAudio, (void **)&m_pBasicAudio);
  if (FAILED(hr))
  {
    m_pBasicAudio = NULL;
    LogPrintf(MainLog, "m_pGraphBuilder->QueryInterface(IID_IBasicAudio) FAILED: %x\n",
              (unsigned)hr);
  }
  m_nState = STATE_STOPPED;
  return true;
}

bool DirectShowObject::Open(const char *name)
{
  if (!m_pGraphBuilder)
    return false;
  WCHAR wide[MAX_PATH + 1];
  if (!name || !MultiByteToWideChar(CP_ACP, 0, name, -1, wide, MAX_PATH + 1))
  {
    LogPrintf(MainLog, "DirectShowObject::Open: the name does not fit in %u characters\n",
              (unsigned)MAX_PATH);
    return false;
  }
  HRESULT hr = m_pGraphBuilder->RenderFile(wide, NULL);
  if (FAILED(hr))
  {
    LogPrintf(MainLog, "m_pGraphBuilder->RenderFile FAILED: %x\n", (unsigned)hr);
    return false;
  }
  IVideoWindow *window = NULL;
  if (SUCCEEDED(m_pGraphBuilder->QueryInterface(kIidVideoWindow, (void **)&window)) && window)
  {
    window->put_AutoShow(OAFALSE);
    window->Release();
  }
  return true;
}

void DirectShowObject::Rewind()
{
  if (!m_pMediaPosition)
    return;
  HRESULT hr = m_pMediaPosition->put_CurrentPosition(0);
  if (FAILED(hr))
    LogPrintf(MainLog, "m_pMediaPosition->put_CurrentPosition FAILED: %x\n", (unsigned)hr);
}

bool DirectShowObject::Play(bool loop)
{
  if (!m_pMediaControl)
    return false;
  if (m_nState == STATE_RUNNING)
    Stop();
  EnterCriticalSection(&m_Lock);
  HRESULT hr = m_pMediaControl->Run();
  if (FAILED(hr))
  {
    LeaveCriticalSection(&m_Lock);
    LogPrintf(MainLog, "m_pMediaControl->Run FAILED: %x\n", (unsigned)hr);
    return false;
  }
  m_bLoop = loop;
  m_nState = STATE_RUNNING;
  LeaveCriticalSection(&m_Lock);
  Wake();
  return true;
}

bool DirectShowObject::Stop()
{
  if (!m_pMediaControl)
    return false;
  EnterCriticalSection(&m_Lock);
  if (m_nState == STATE_STOPPED)
  {
    LeaveCriticalSection(&m_Lock);
    return true;
  }
  HRESULT hr = m_pMediaControl->Stop();
  if (FAILED(hr))
  {
    LeaveCriticalSection(&m_Lock);
    LogPrintf(MainLog, "m_pMediaControl->Stop FAILED: %x\n", (unsigned)hr);
    return false;
  }
  Rewind();
  // The completion thread sees the state and waits for the next Play; it is
  // never suspended inside the graph.
  m_nState = STATE_STOPPED;
  LeaveCriticalSection(&m_Lock);
  return true;
}

bool DirectShowObject::Pause()
{
  if (!m_pMediaControl)
    return false;
  HRESULT hr = m_pMediaControl->Pause();
  if (FAILED(hr))
  {
    LogPrintf(MainLog, "m_pMediaControl->Pause FAILED: %x\n", (unsigned)hr);
    return false;
  }
  m_nState = STATE_PAUSED;
  return true;
}

bool DirectShowObject::Run_()
{
  if (!m_pMediaControl)
    return false;
  HRESULT hr = m_pMediaControl->Run();
  if (FAILED(hr))
  {
    LogPrintf(MainLog, "m_pMediaControl->Run FAILED: %x\n", (unsigned)hr);
    return false;
  }
  m_nState = STATE_RUNNING;
  return true;
}

float DirectShowObject::GetPosition()
{
  if (!m_pMediaPosition)
    return 0.0f;
  REFTIME time = 0.0;
  HRESULT hr = m_pMediaPosition->get_CurrentPosition(&time);
  if (FAILED(hr))
  {
    LogPrintf(MainLog, "m_pMediaPosition->get_CurrentPosition FAILED: %x\n", (unsigned)hr);
    return 0.0f;
  }
  return (float)time;
}

float DirectShowObject::GetDuration()
{
  if (!m_pMediaPosition)
    return 0.0f;
  REFTIME time = 0.0;
  HRESULT hr = m_pMediaPosition->get_Duration(&time);
  if (FAILED(hr))
  {
    LogPrintf(MainLog, "m_pMediaPosition->get_Duration FAILED: %x\n", (unsigned)hr);
    return 0.0f;
  }
  return (float)time;
}

bool DirectShowObject::SetVolume(int percent)
{
  if (!m_pBasicAudio)
    return false;
  m_nVolume = percent;
  if (m_bMuted)
  {
    m_nSavedVolume = percent;
    return true;
  }
  HRESULT hr = m_pBasicAudio->put_Volume(VolumeToDirectSound(percent));
  if (FAILED(hr))
  {
    LogPrintf(MainLog, "m_pBasicAudio->put_Volume FAILED: %x\n", (unsigned)hr);
    return false;
  }
  return true;
}

int DirectShowObject::ReadVolume(bool &ok)
{
  ok = false;
  if (!m_pBasicAudio)
    return 0;
  LONG value = 0;
  HRESULT hr = m_pBasicAudio->get_Volume(&value);
  if (FAILED(hr))
  {
    LogPrintf(MainLog, "m_pBasicAudio->get_Volume FAILED: %x\n", (unsigned)hr);
    return VolumeFromDirectSound(0);
  }
  ok = true;
  return VolumeFromDirectSound((int)value);
}

int DirectShowObject::GetVolume()
{
  bool ok;
  return ReadVolume(ok);
}

void DirectShowObject::ToggleMute()
{
  if (m_bMuted)
  {
    m_bMuted = false;
    if (m_pBasicAudio)
      SetVolume(m_nSavedVolume);
    return;
  }
  bool ok = false;
  int volume = ReadVolume(ok);
  // A volume that cannot be read is the one last asked for, not full volume.
  m_nSavedVolume = ok ? volume : m_nVolume;
  if (m_pBasicAudio)
  {
    HRESULT hr = m_pBasicAudio->put_Volume(DSBVOLUME_MIN);
    if (FAILED(hr))
      LogPrintf(MainLog, "m_pBasicAudio->put_Volume FAILED: %x\n", (unsigned)hr);
  }
  m_bMuted = true;
}

DWORD DirectShowObject::Run()
{
  if (!m_pMediaEvent)
    return 1;
  CoInitializeEx(NULL, COINIT_MULTITHREADED);
  while (!IsEnding())
  {
    if (m_nState != STATE_RUNNING)
    {
      WaitForWake(INFINITE);
      continue;
    }
    LONG code = 0;
    HRESULT hr = m_pMediaEvent->WaitForCompletion(kCompletionPollMs, &code);
    if (hr == E_ABORT)
      continue;
    if (FAILED(hr))
    {
      // A graph stopped meanwhile is not a failure of the wait.
      if (m_nState != STATE_RUNNING)
        continue;
      LogPrintf(MainLog, "m_pMediaEvent->WaitForCompletion FAILED: %x\n", (unsigned)hr);
      StopAfterFailure();
      continue;
    }
    if (code != EC_COMPLETE)
    {
      // A decode error (EC_ERRORABORT) or another abort: the track cannot
      // play on. Left running, it would hold a waiting player for ever; the
      // thread stays for the next Play.
      LogPrintf(MainLog, "DirectShowObject: the graph ended with event %ld; the track is stopped\n",
                (long)code);
      StopAfterFailure();
      continue;
    }
    EnterCriticalSection(&m_Lock);
    if (m_nState == STATE_RUNNING)
    {
      Rewind();
      if (!m_bLoop && m_pMediaControl)
      {
        hr = m_pMediaControl->Stop();
        if (FAILED(hr))
          LogPrintf(MainLog, "m_pMediaControl->Stop FAILED: %x\n", (unsigned)hr);
        else
        {
          Rewind();
          m_nState = STATE_STOPPED;
        }
      }
    }
    LeaveCriticalSection(&m_Lock);
  }
  CoUninitialize();
  return 0;
}

void DirectShowObject::StopAfterFailure()
{
  EnterCriticalSection(&m_Lock);
  if (m_nState == STATE_RUNNING)
  {
    if (m_pMediaControl)
    {
      HRESULT hr = m_pMediaControl->Stop();
      if (FAILED(hr))
        LogPrintf(MainLog, "m_pMediaControl->Stop FAILED: %x\n", (unsigned)hr);
    }
    Rewind();
    m_nState = STATE_STOPPED;
  }
  LeaveCriticalSection(&m_Lock);
}
