// FrameLimiter.cpp: the main loop's frame limiter and frame-rate measurement.
#include "Engine/Framework/FrameLimiter.h"

#include <math.h>

#include "Engine/Framework/D3DApplication.h"
#include "Engine/Utils/Timer.h"

CFrameLimiter::CFrameLimiter()
  : m_fLimit(kUnlimited), m_fRefreshRate(kAssumedRefreshRate), m_pClock(nullptr), m_pOwnedClock(nullptr)
{
}

CFrameLimiter::~CFrameLimiter()
{
  delete m_pOwnedClock;
}

void CFrameLimiter::SetLimit(float framesPerSecond)
{
  if (framesPerSecond > 0.0f)
    m_fLimit = framesPerSecond;
  else if (m_fRefreshRate > 0.0f)
    m_fLimit = m_fRefreshRate;
}

void CFrameLimiter::UseClock(CTimer *clock)
{
  m_pClock = clock ? clock : m_pOwnedClock;
}

bool CFrameLimiter::IsFrameDue()
{
  if (!m_pClock)
  {
    if (!m_pOwnedClock)
      m_pOwnedClock = new CMultimediaTimer();
    m_pClock = m_pOwnedClock;
  }
  double t = m_pClock->GetTime();
  // SetLimit lets no limit of 0 or less in; should one be there all the
  // same, the limit a monitor of unknown refresh rate gets applies instead of
  // a limit that would never let a frame through.
  double limit = m_fLimit > 0.0f ? (double)m_fLimit : (double)FrameRateLimitForRefreshRate(0);
  double period = 1.0 / limit;
  if (t < period)
    return false;
  m_pClock->SetTime((float)fmod(t, period));
  return true;
}

CFrameRateMeter::CFrameRateMeter()
  : m_pClock(nullptr), m_pOwnedClock(nullptr), m_nFrames(0), m_fSpanStart(0.0f), m_fFramesPerSecond(0.0f)
{
}

CFrameRateMeter::~CFrameRateMeter()
{
  delete m_pOwnedClock;
}

void CFrameRateMeter::UseClock(CTimer *clock)
{
  m_pClock = clock ? clock : m_pOwnedClock;
}

void CFrameRateMeter::CountFrame()
{
  if (!m_pClock)
  {
    if (!m_pOwnedClock)
      m_pOwnedClock = new CMultimediaTimer();
    m_pClock = m_pOwnedClock;
  }
  float t = (float)m_pClock->GetTime();
  ++m_nFrames;
  if (t - m_fSpanStart > 1.0f)
  {
    m_fFramesPerSecond = (float)m_nFrames / (t - m_fSpanStart);
    m_fSpanStart = t;
    m_nFrames = 0;
  }
}
