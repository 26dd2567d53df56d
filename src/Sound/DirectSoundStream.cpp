// DirectSoundStream.cpp: the DirectSound ring of the streamed music.
#include "Sound/DirectSoundStream.h"
#include "Engine/Sound/DirectSoundLayer.h"
#include "Engine/Utils/Log.h"

#include <stdlib.h>
#include <string.h>

// The watcher's period.
static const DWORD kWatchPeriodMs = 50;

DirectSoundStream::DirectSoundStream()
  : m_pSoundBuffer(NULL), m_nWriteCursor(0), m_nSavedVolume(0), m_bMuted(false), m_bEnded(false),
    m_nBytesWritten(0), m_nBytesPlayed(0), m_nLastPlayCursor(0), m_dwPlayStart(0),
    m_nState(STATE_NONE)
{
  memset(&m_Caps, 0, sizeof(m_Caps));
  memset(&m_Desc, 0, sizeof(m_Desc));
  memset(&m_Format, 0, sizeof(m_Format));
  InitializeCriticalSection(&m_Lock);
}

DirectSoundStream::~DirectSoundStream()
{
  EndThread();
  if (m_pSoundBuffer)
  {
    m_pSoundBuffer->Stop();
    m_pSoundBuffer->Release();
    m_pSoundBuffer = NULL;
  }
  m_nState = STATE_NONE;
  DeleteCriticalSection(&m_Lock);
}

bool DirectSoundStream::Create(const WAVEFORMATEX &format)
{
  if (!g_pDS)
    return false;
  m_Format = format;
  m_Format.cbSize = 0;
  memset(&m_Desc, 0, sizeof(m_Desc));
  m_Desc.dwSize = sizeof(DSBUFFERDESC);
  m_Desc.dwFlags =
    DSBCAPS_GETCURRENTPOSITION2 | DSBCAPS_CTRLPOSITIONNOTIFY | DSBCAPS_CTRLVOLUME | DSBCAPS_STATIC;
  m_Desc.dwBufferBytes = 3 * m_Format.nAvgBytesPerSec;
  m_Desc.lpwfxFormat = &m_Format;
  m_Desc.guid3DAlgorithm = GUID_NULL;
  HRESULT hr = g_pDS->CreateSoundBuffer(&m_Desc, &m_pSoundBuffer, NULL);
  if (FAILED(hr))
  {
    m_pSoundBuffer = NULL;
    LogPrintf(MainLog, "pDirectSound->CreateSoundBuffer FAILED: %x\n", (unsigned)hr);
    return false;
  }
  memset(&m_Caps, 0, sizeof(m_Caps));
  m_Caps.dwSize = sizeof(DSBCAPS);
  hr = m_pSoundBuffer->GetCaps(&m_Caps);
  if (FAILED(hr))
  {
    LogPrintf(MainLog, "m_pSoundBuffer->GetCaps FAILED: %x\n", (unsigned)hr);
    return false;
  }
  m_nState = STATE_STOPPED;
  return true;
}

unsigned DirectSoundStream::GetAvailableSize()
{
  if (!m_pSoundBuffer)
    return 0;
  DWORD play = 0, write = 0;
  HRESULT hr = m_pSoundBuffer->GetCurrentPosition(&play, &write);
  if (FAILED(hr))
  {
    LogPrintf(MainLog, "m_pSoundBuffer->GetCurrentPosition FAILED: %x\n", (unsigned)hr);
    return 0;
  }
  unsigned size = m_Caps.dwBufferBytes;
  if (play < m_nWriteCursor)
    return size + play - m_nWriteCursor;
  if (play > m_nWriteCursor)
    return play - m_nWriteCursor;
  return size;
}

bool DirectSoundStream::AddSoundData(const void *data, unsigned size)
{
  if (!m_pSoundBuffer || !data || !size)
    return false;
  EnterCriticalSection(&m_Lock);
  if (size > GetAvailableSize())
  {
    LeaveCriticalSection(&m_Lock);
    LogPrintf(MainLog, "DirectSoundStream::AddSoundData: GetAvailableSize() < dwSize\n");
    return false;
  }
  void *part1 = NULL, *part2 = NULL;
  DWORD bytes1 = 0, bytes2 = 0;
  HRESULT hr = m_pSoundBuffer->Lock(m_nWriteCursor, size, &part1, &bytes1, &part2, &bytes2, 0);
  if (hr == DSERR_BUFFERLOST)
  {
    m_pSoundBuffer->Restore();
    hr = m_pSoundBuffer->Lock(m_nWriteCursor, size, &part1, &bytes1, &part2, &bytes2,
                              DSBLOCK_FROMWRITECURSOR);
  }
  if (FAILED(hr))
  {
    LeaveCriticalSection(&m_Lock);
    LogPrintf(MainLog, "m_pSoundBuffer->Lock FAILED: %x\n", (unsigned)hr);
    return false;
  }
  const char *source = (const char *)data;
  unsigned copy1 = bytes1 < size ? bytes1 : size;
  memcpy(part1, source, copy1);
  if (part2 && copy1 < size)
  {
    unsigned copy2 = bytes2 < size - copy1 ? bytes2 : size - copy1;
    memcpy(part2, source + copy1, copy2);
  }
  hr = m_pSoundBuffer->Unlock(part1, bytes1, part2, bytes2);
  if (FAILED(hr))
  {
    LeaveCriticalSection(&m_Lock);
    LogPrintf(MainLog, "m_pSoundBuffer->Unlock FAILED: %x\n", (unsigned)hr);
    return false;
  }
  m_nBytesWritten += size;
  m_nWriteCursor = (m_nWriteCursor + size) % m_Caps.dwBufferBytes;
  LeaveCriticalSection(&m_Lock);
  return true;
}

bool DirectSoundStream::AddSilence()
{
  unsigned size = (unsigned)((float)m_Format.nAvgBytesPerSec * 0.1f);
  void *block = calloc(1, size ? size : 1);
  if (!block)
  {
    LogPrintf(MainLog, "AddSilence::malloc FAILED\n");
    return false;
  }
  bool added = AddSoundData(block, size);
  free(block);
  return added;
}

bool DirectSoundStream::Play()
{
  if (!m_pSoundBuffer)
  {
    LogPrintf(MainLog, "DirectSoundStream == Can't play!\n");
    return false;
  }
  EnterCriticalSection(&m_Lock);
  HRESULT hr = m_pSoundBuffer->Play(0, 0, DSBPLAY_LOOPING);
  if (FAILED(hr))
  {
    LeaveCriticalSection(&m_Lock);
    LogPrintf(MainLog, "m_pSoundBuffer->Play FAILED: %x\n", (unsigned)hr);
    return false;
  }
  DWORD play = 0, write = 0;
  if (FAILED(m_pSoundBuffer->GetCurrentPosition(&play, &write)))
    play = 0;
  m_nLastPlayCursor = play;
  m_nBytesPlayed = 0;
  m_bEnded = false;
  m_dwPlayStart = timeGetTime();
  m_nState = STATE_PLAYING;
  LeaveCriticalSection(&m_Lock);
  Wake();
  return true;
}

bool DirectSoundStream::StopLocked()
{
  if (!m_pSoundBuffer || m_nState != STATE_PLAYING)
    return false;
  HRESULT hr = m_pSoundBuffer->Stop();
  if (FAILED(hr))
  {
    LogPrintf(MainLog, "m_pSoundBuffer->Stop FAILED: %x\n", (unsigned)hr);
    return false;
  }
  hr = m_pSoundBuffer->SetCurrentPosition(0);
  if (FAILED(hr))
  {
    LogPrintf(MainLog, "m_pSoundBuffer->SetCurrentPosition FAILED: %x\n", (unsigned)hr);
    return false;
  }
  m_nWriteCursor = 0;
  m_nBytesWritten = 0;
  m_nBytesPlayed = 0;
  m_nLastPlayCursor = 0;
  m_nState = STATE_STOPPED;
  return true;
}

bool DirectSoundStream::Stop()
{
  EnterCriticalSection(&m_Lock);
  bool stopped = StopLocked();
  LeaveCriticalSection(&m_Lock);
  return stopped;
}

bool DirectSoundStream::SetVolume(int percent)
{
  if (!m_pSoundBuffer)
    return false;
  if (m_bMuted)
  {
    m_nSavedVolume = percent;
    return true;
  }
  HRESULT hr = m_pSoundBuffer->SetVolume(VolumeToDirectSound(percent));
  if (FAILED(hr))
  {
    LogPrintf(MainLog, "m_pSoundBuffer->SetVolume FAILED: %x\n", (unsigned)hr);
    return false;
  }
  return true;
}

int DirectSoundStream::GetVolume()
{
  if (!m_pSoundBuffer)
    return 0;
  LONG value = 0;
  HRESULT hr = m_pSoundBuffer->GetVolume(&value);
  if (FAILED(hr))
  {
    LogPrintf(MainLog, "m_pSoundBuffer->GetVolume FAILED: %x\n", (unsigned)hr);
    return 0;
  }
  return VolumeFromDirectSound(value);
}

void DirectSoundStream::ToggleMute()
{
  if (m_bMuted)
  {
    m_bMuted = false;
    if (m_pSoundBuffer)
      SetVolume(m_nSavedVolume);
    return;
  }
  m_nSavedVolume = GetVolume();
  if (m_pSoundBuffer)
  {
    HRESULT hr = m_pSoundBuffer->SetVolume(DSBVOLUME_MIN);
    if (FAILED(hr))
      LogPrintf(MainLog, "m_pSoundBuffer->SetVolume FAILED: %x\n", (unsigned)hr);
  }
  m_bMuted = true;
}

WAVEFORMATEX DirectSoundStream::GetFormat()
{
  WAVEFORMATEX format;
  memset(&format, 0, sizeof(format));
  if (!m_pSoundBuffer)
    return format;
  HRESULT hr = m_pSoundBuffer->GetFormat(&format, sizeof(format), NULL);
  if (FAILED(hr))
  {
    LogPrintf(MainLog, "m_pSoundBuffer->GetFormat FAILED: %x\n", (unsigned)hr);
    memset(&format, 0, sizeof(format));
  }
  return format;
}

bool DirectSoundStream::UpdatePlayedLocked()
{
  DWORD play = 0, write = 0;
  if (SUCCEEDED(m_pSoundBuffer->GetCurrentPosition(&play, &write)))
  {
    unsigned size = m_Caps.dwBufferBytes;
    unsigned advanced = play >= m_nLastPlayCursor ? play - m_nLastPlayCursor
                                                  : size + play - m_nLastPlayCursor;
    m_nLastPlayCursor = play;
    m_nBytesPlayed += advanced;
  }
  return m_nBytesPlayed >= m_nBytesWritten;
}

DWORD DirectSoundStream::Run()
{
  if (!m_pSoundBuffer)
    return 1;
  while (m_pSoundBuffer && !IsEnding())
  {
    if (m_nState == STATE_PLAYING)
    {
      // The play cursor, not the wall clock, tells what has been heard: the
      // device may start late or run slow.
      EnterCriticalSection(&m_Lock);
      if (m_nState == STATE_PLAYING && !m_bEnded && UpdatePlayedLocked())
      {
        m_bEnded = true;
        StopLocked();
      }
      LeaveCriticalSection(&m_Lock);
    }
    if (m_nState != STATE_PLAYING)
      WaitForWake(INFINITE);
    else
      WaitForWake(kWatchPeriodMs);
  }
  return 0;
}
