// OggStream.cpp: Ogg Vorbis streaming into a DirectSound ring.
#include "Sound/OggStream.h"
#include "Engine/Sound/DirectSoundLayer.h"
#include "Engine/Utils/Log.h"
#include "Engine/Utils/TextFormat.h"

#include <stdlib.h>

// The streaming thread's idle wait.
static const DWORD kIdleWaitMs = 10;

// The state stays OGG_NONE, and no lock exists, until Init succeeds.
COggStream::COggStream()
  : m_pReader(NULL), m_pRing(NULL), m_pFillBlock(NULL), m_hFillBlock(NULL), m_bLockReady(false),
    m_nState(OGG_NONE)
{
}

COggStream::~COggStream()
{
  if (m_bLockReady)
  {
    // Stopping under the lock sets OGG_STOPPED, so the thread parks before the ring and reader it
    // uses are freed below.
    EnterCriticalSection(&m_Lock);
    if (m_pRing)
      m_pRing->Stop();
    if (m_pReader)
      ResetReader();
    m_nState = OGG_STOPPED;
    LeaveCriticalSection(&m_Lock);
  }
  // The thread finishes the step it is in (never inside a fill) and ends.
  EndThread();
  // The reader, ring and fill block are freed only after EndThread, because the thread's Fill uses
  // them.
  if (m_pReader)
  {
    m_pReader->Close();
    delete m_pReader;
    m_pReader = NULL;
  }
  delete m_pRing;
  m_pRing = NULL;
  if (m_hFillBlock)
  {
    LocalUnlock(m_hFillBlock);
    LocalFree(m_hFillBlock);
    m_hFillBlock = NULL;
    m_pFillBlock = NULL;
  }
  // The lock is deleted last; the flag tells whether Init ever created it.
  if (m_bLockReady)
    DeleteCriticalSection(&m_Lock);
  m_nState = OGG_NONE;
}

bool COggStream::Init()
{
  // Init can be called again: the block and the lock are made once, and each successful call sets
  // OGG_STOPPED.
  if (!m_hFillBlock)
  {
    m_hFillBlock = LocalAlloc(LMEM_FIXED, kFillBlock);
    if (!m_hFillBlock)
    {
      LogPrintf(MainLog, "m_pOggStream->Init FAILED, LocalAlloc returned NULL\n");
      return false;
    }
    // With LMEM_FIXED the lock returns the block's own address. The block holds one read of
    // kFillBlock, 40960 bytes.
    m_pFillBlock = (char *)LocalLock(m_hFillBlock);
    if (!m_pFillBlock)
    {
      LogPrintf(MainLog, "m_pOggStream->Init FAILED, LocalLock returned NULL\n");
      LocalFree(m_hFillBlock);
      m_hFillBlock = NULL;
      return false;
    }
  }
  if (!m_bLockReady)
  {
    InitializeCriticalSection(&m_Lock);
    m_bLockReady = true;
  }
  m_nState = OGG_STOPPED;
  return true;
}

bool COggStream::Open(unsigned short resourceId, const char *name)
{
  // Open needs Init's lock, since Fill and the thread take it.
  if (!m_bLockReady)
    return false;
  // Any earlier reader is replaced; on failure none remains and Fill refuses to run.
  delete m_pReader;
  m_pReader = new COggSoundRead();
  HRESULT hr = m_pReader->Open(resourceId, name);
  if (FAILED(hr))
  {
    LogPrintf(MainLog, "m_pOggStream->Open %u %s FAILED: %x\n", (unsigned)resourceId,
              EscapeAnsiText(name ? name : "").c_str(), (unsigned)hr);
    delete m_pReader;
    m_pReader = NULL;
    return false;
  }
  WAVEFORMATEX format = m_pReader->GetFormat();
  // The ring is rebuilt with the decoder's format, so its bytes match the PCM written into it.
  delete m_pRing;
  m_pRing = new DirectSoundStream();
  // Without a DirectSound device the new ring stays uncreated and Open fails.
  if (!g_pDS)
    return false;
  return m_pRing->Create(format);
}

void COggStream::ResetReader()
{
  HRESULT hr = m_pReader->Reset();
  if (FAILED(hr))
    LogPrintf(MainLog, "m_pOggStream->Reset FAILED: %x\n", (unsigned)hr);
}

bool COggStream::Reset()
{
  if (!m_pReader)
    return false;
  EnterCriticalSection(&m_Lock);
  ResetReader();
  LeaveCriticalSection(&m_Lock);
  return true;
}

bool COggStream::Fill()
{
  if (!m_pReader || !m_pRing || !m_pFillBlock)
    return false;
  EnterCriticalSection(&m_Lock);
  bool result = false;
  // A stopped or paused stream keeps its ring as it is.
  if (m_nState == OGG_STOPPED || m_nState == OGG_PAUSED || m_nState == OGG_PAUSED_LOOPING ||
      m_pRing->GetAvailableSize() < kFillBlock)
  {
    LeaveCriticalSection(&m_Lock);
    return false;
  }
  // When the decoder has nothing left, a single play adds silence and turns to OGG_ENDING so the
  // ring watcher can end it. A looping play rewinds and reads from the start in the same call.
  if (m_pReader->GetRemaining() == 0)
  {
    if (m_nState != OGG_LOOPING)
    {
      m_pRing->AddSilence();
      m_nState = OGG_ENDING;
      LeaveCriticalSection(&m_Lock);
      return true;
    }
    ResetReader();
  }
  unsigned got = 0;
  // got may be less than a block near the end; zero bytes add nothing and the call returns false.
  HRESULT hr = m_pReader->Read(kFillBlock, m_pFillBlock, &got);
  if (FAILED(hr))
    LogPrintf(MainLog, "m_pOggStream->Read FAILED: %x\n", (unsigned)hr);
  else if (m_pRing->m_pSoundBuffer && got > 0)
    result = m_pRing->AddSoundData(m_pFillBlock, got);
  LeaveCriticalSection(&m_Lock);
  return result;
}

bool COggStream::Play(bool loop)
{
  if (!m_pReader || !m_bLockReady)
    return false;
  EnterCriticalSection(&m_Lock);
  // A critical section lets its owning thread enter again, so the Fill calls below take the lock
  // they already hold.
  if (m_pRing)
    m_pRing->Stop();
  m_nState = OGG_STOPPED;
  ResetReader();
  // A looping stream shorter than the pre-fill wraps inside it.
  m_nState = loop ? OGG_LOOPING : OGG_PLAYING;
  // Two fills put up to two blocks, 81920 bytes, in the ring before it plays, as much as the
  // refill threshold.
  Fill();
  Fill();
  m_nState = loop ? OGG_LOOPING : OGG_PLAYING;
  if (m_pRing)
    m_pRing->Play();
  LeaveCriticalSection(&m_Lock);
  // Waking after unlocking lets the parked thread keep the ring filled.
  Wake();
  return true;
}

bool COggStream::Stop()
{
  if (!m_bLockReady)
    return true;
  EnterCriticalSection(&m_Lock);
  if (m_pRing)
    m_pRing->Stop();
  // Stop rewinds the decoder, so the next Play starts from the beginning; it reports success even
  // before Init.
  if (m_pReader)
    ResetReader();
  m_nState = OGG_STOPPED;
  LeaveCriticalSection(&m_Lock);
  return true;
}

bool COggStream::Pause()
{
  if (!m_bLockReady)
    return false;
  EnterCriticalSection(&m_Lock);
  if (m_pRing)
    m_pRing->Stop();
  // Pause keeps the decoder position and remembers whether the track looped, so Resume continues
  // where it was.
  m_nState = m_nState == OGG_LOOPING ? OGG_PAUSED_LOOPING : OGG_PAUSED;
  LeaveCriticalSection(&m_Lock);
  return true;
}

bool COggStream::Resume()
{
  if (!m_bLockReady)
    return false;
  EnterCriticalSection(&m_Lock);
  if (m_pRing)
    m_pRing->Play();
  m_nState = m_nState == OGG_PAUSED_LOOPING ? OGG_LOOPING : OGG_PLAYING;
  LeaveCriticalSection(&m_Lock);
  Wake();
  return true;
}

bool COggStream::SetVolume(int percent)
{
  return m_pRing ? m_pRing->SetVolume(percent) : false;
}

int COggStream::GetVolume()
{
  return m_pRing ? m_pRing->GetVolume() : 0;
}

void COggStream::ToggleMute()
{
  if (m_pRing)
    m_pRing->ToggleMute();
}

float COggStream::GetDuration()
{
  if (!m_pReader)
    return 0.0f;
  // The decoder is read under the lock because the thread advances it in Fill.
  EnterCriticalSection(&m_Lock);
  float total = m_pReader->GetTotalTime();
  LeaveCriticalSection(&m_Lock);
  return total;
}

float COggStream::GetPosition()
{
  if (!m_pReader)
    return 0.0f;
  EnterCriticalSection(&m_Lock);
  float position = m_pReader->GetTimePosition();
  LeaveCriticalSection(&m_Lock);
  return position;
}

DWORD COggStream::Run()
{
  int fails = 0;
  bool filledSinceRestart = false;
  while (!IsEnding())
  {
    // The state is read without the lock; the steps below that act on it take the lock again.
    int state = m_nState;
    if (state == OGG_STOPPED || state == OGG_PAUSED || state == OGG_PAUSED_LOOPING ||
        !m_pRing || !m_pReader)
    {
      // With nothing to stream, the thread sleeps until Play or Resume wakes it.
      WaitForWake(INFINITE);
      continue;
    }
    // An ending stream only polls every 10 ms until the ring watcher stops the ring.
    if (state == OGG_ENDING)
      WaitForWake(kIdleWaitMs);
    else if (m_pRing->GetAvailableSize() > kRefillThreshold)
    {
      // Fills run while more than 81920 bytes are free, until 10 failures in a row.
      while (!IsEnding() && fails < kMaxFails && IsPlaying() &&
             m_pRing->GetAvailableSize() > kRefillThreshold)
      {
        if (Fill())
        {
          fails = 0;
          filledSinceRestart = true;
        }
        else
          ++fails;
        // A ring that ran dry is restarted once more than 81920 bytes wait in it again, unless a
        // Stop came in between.
        if (m_pRing->IsEnded() &&
            m_pRing->GetSize() - m_pRing->GetAvailableSize() > kRefillThreshold)
        {
          // The ring ran dry before the data did: start it again.
          EnterCriticalSection(&m_Lock);
          if (m_nState != OGG_STOPPED && m_pRing->IsEnded())
            m_pRing->Play();
          LeaveCriticalSection(&m_Lock);
        }
      }
    }
    else
      WaitForWake(kIdleWaitMs);

    // Ten failed fills in a row stop the stream and rewind it.
    if (fails >= kMaxFails)
    {
      LogPrintf(MainLog, "OggStream::Run NumFails >= 10\n");
      EnterCriticalSection(&m_Lock);
      bool looping = m_nState == OGG_LOOPING;
      m_pRing->Stop();
      ResetReader();
      m_nState = OGG_STOPPED;
      LeaveCriticalSection(&m_Lock);
      fails = 0;
      // A looping track starts over, unless nothing could be filled since
      // the last start (then it waits for the next Play).
      if (looping && filledSinceRestart)
      {
        filledSinceRestart = false;
        // Play is called after the lock is left; it rewinds again and pre-fills.
        Play(true);
      }
      continue;
    }

    EnterCriticalSection(&m_Lock);
    state = m_nState;
    // A ring that stopped on its own either ran dry and is left for the fill loop to restart, or
    // played to the end. Running dry means data was left or the track loops. Playing to the end
    // sets OGG_STOPPED, so IsPlaying turns false.
    if ((state == OGG_PLAYING || state == OGG_ENDING || state == OGG_LOOPING) &&
        !m_pRing->IsPlaying())
    {
      bool ranDry = m_pRing->IsEnded() && (m_pReader->GetRemaining() > 0 || state == OGG_LOOPING);
      if (!ranDry)
        m_nState = OGG_STOPPED;
    }
    LeaveCriticalSection(&m_Lock);
  }
  return 0;
}
