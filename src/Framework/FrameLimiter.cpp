// FrameLimiter.cpp: the main loop's frame limiter and frame-rate measurement.
#include "Engine/Framework/FrameLimiter.h"

#include <math.h>
#include <stdio.h>

#include "Engine/Utils/SettingsTable.h"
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

float FrameRateLimitForRefreshRate(UINT refreshRate)
{
  return (refreshRate % 25 == 0) ? 25.0f : 30.0f;
}

float CustomFrameRateLimit(const std::string &value, float refreshRate, float frameworkLimit)
{
  // The number at the start of the text decides (as atoi reads it: "45fps"
  // is 45, "1e308" is 1): above 0 the limit, held to the table's largest;
  // 0 and below, or no number at all, the monitor's refresh rate, or the
  // framework's own limit when the monitor gives none.
  const TSettingInfo *info = FindSettingInfo("CustomFPSLimit");
  std::string shown = value.size() > 64 ? value.substr(0, 64) + "..." : value;
  int limit = 0;
  bool whole = ReadRawInteger(value, limit);
  size_t digit = value.find_first_not_of(" \t\n\v\f\r");
  if (digit != std::string::npos && (value[digit] == '+' || value[digit] == '-'))
    ++digit;
  bool number = digit < value.size() && value[digit] >= '0' && value[digit] <= '9';

  float used;
  std::string usedText;
  char fallbackText[96];
  if (limit > info->nMax)
  {
    used = (float)info->nMax;
    usedText = std::to_string(info->nMax);
  }
  else if (limit >= info->nMin)
  {
    used = (float)limit;
    usedText = std::to_string(limit);
  }
  else
  {
    if (refreshRate > 0.0f)
      snprintf(fallbackText, sizeof(fallbackText), "the refresh rate %g", refreshRate);
    else
      snprintf(fallbackText, sizeof(fallbackText), "the frame-rate limit %g (the monitor gives no refresh rate)",
               frameworkLimit);
    used = refreshRate > 0.0f ? refreshRate : frameworkLimit;
    usedText = fallbackText;
  }

  if (!number)
    LogSettingReplaced("CustomFPSLimit", "\"" + shown + "\"", "which is no number", usedText);
  else if (!whole)
    LogSettingReplaced("CustomFPSLimit", "\"" + shown + "\"",
                       "which reads as the number " + std::to_string(limit) + " at its start", usedText);
  else if (limit < info->nMin || limit > info->nMax)
    LogSettingReplaced("CustomFPSLimit", shown,
                       "outside " + std::to_string(info->nMin) + ".." + std::to_string(info->nMax), usedText);
  return used;
}
