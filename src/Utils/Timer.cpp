// Timer.cpp: the global frame clock, local timers and the time functions of
// the testing mode.
#include "Engine/Utils/Timer.h"

#include <mmsystem.h>

static int g_nFixedStepTime = 0;
static CTimer *g_pRealTimer = nullptr;
static CTimer *g_pFixedStepTimer = nullptr;

// ---------------------------------------------------------------------------

CMultimediaTimer::CMultimediaTimer() : m_dwBase(0), m_uPeriod(1), m_fOffset(0.0f), m_fSpeed(1.0f)
{
  TIMECAPS caps;
  if (timeGetDevCaps(&caps, sizeof(caps)) == TIMERR_NOERROR)
    m_uPeriod = caps.wPeriodMin;
  m_dwBase = ReadTicks();
}

DWORD CMultimediaTimer::ReadTicks() const
{
  if (IsFixedStepTime())
    return (DWORD)(GetGlobalTimer()->GetTime() * 1000.0);
  timeBeginPeriod(m_uPeriod);
  DWORD ticks = timeGetTime();
  timeEndPeriod(m_uPeriod);
  return ticks;
}

double CMultimediaTimer::GetTime()
{
  // A signed difference stays right across the wrap of the tick count.
  LONG difference = (LONG)(ReadTicks() - m_dwBase);
  return difference * 0.001 * m_fSpeed + m_fOffset;
}

void CMultimediaTimer::SetTime(float time)
{
  m_dwBase = ReadTicks();
  m_fOffset = time;
}

void CMultimediaTimer::SetSpeed(float speed)
{
  SetTime((float)GetTime());
  m_fSpeed = speed;
}

// ---------------------------------------------------------------------------

CQueryPerformanceTimer::CQueryPerformanceTimer() : m_nBase(0), m_nFrequency(1000), m_fOffset(0.0f)
{
  LARGE_INTEGER frequency;
  if (!IsFixedStepTime() && QueryPerformanceFrequency(&frequency) && frequency.QuadPart > 0)
    m_nFrequency = frequency.QuadPart;
  m_fSecondsPerCount = 1.0 / (double)m_nFrequency;
  m_nBase = ReadCount();
}

LONGLONG CQueryPerformanceTimer::ReadCount() const
{
  if (IsFixedStepTime())
    return (LONGLONG)(GetGlobalTimer()->GetTime() * 1000.0);
  LARGE_INTEGER count;
  QueryPerformanceCounter(&count);
  return count.QuadPart;
}

double CQueryPerformanceTimer::GetTime()
{
  return (double)(ReadCount() - m_nBase) * m_fSecondsPerCount + m_fOffset;
}

void CQueryPerformanceTimer::SetTime(float time)
{
  m_nBase = ReadCount();
  m_fOffset = time;
}

// ---------------------------------------------------------------------------

CGlobalDebugTimer::CGlobalDebugTimer() : m_fStep((double)0.01f), m_fTime(0.0)
{
}

// ---------------------------------------------------------------------------

CFollowingTimer::CFollowingTimer(float speed, double time, CTimer *parent)
  : m_fSpeed(speed), m_fTime(time), m_fLastParentTime(0.0), m_pParent(parent)
{
  m_fLastParentTime = m_pParent->GetTime();
}

double CFollowingTimer::GetTime()
{
  double parentTime = m_pParent->GetTime();
  m_fTime += (parentTime - m_fLastParentTime) * m_fSpeed;
  m_fLastParentTime = parentTime;
  return m_fTime;
}

void CFollowingTimer::SetTime(float time)
{
  m_fTime = time;
  m_fLastParentTime = m_pParent->GetTime();
}

double CFollowingTimer::GetElapsed()
{
  return m_pParent->GetElapsed() * m_fSpeed;
}

// ---------------------------------------------------------------------------

CLocalTimer::CLocalTimer(float speed, float time, CTimer *parent) : CFollowingTimer(speed, time, parent)
{
}

void CLocalTimer::SetSpeed(float speed)
{
  // The time reached at the old speed is taken first.
  GetTime();
  m_fSpeed = speed;
}

double CLocalTimer::GetAverageElapsed()
{
  return m_pParent->GetAverageElapsed() * m_fSpeed;
}

// ---------------------------------------------------------------------------

CAdjustableLocalTimer::CAdjustableLocalTimer(CTimer *parent) : CFollowingTimer(1.0f, 0.0, parent)
{
}

// ---------------------------------------------------------------------------

CTimer *GetGlobalTimer()
{
  if (g_nFixedStepTime == 1)
  {
    if (!g_pFixedStepTimer)
      g_pFixedStepTimer = new CGlobalDebugTimer();
    return g_pFixedStepTimer;
  }
  if (!g_pRealTimer)
  {
    LARGE_INTEGER frequency;
    if (QueryPerformanceFrequency(&frequency) && frequency.QuadPart > 0)
      g_pRealTimer = new CGlobalRealTimer<CQueryPerformanceTimer>();
    else
      g_pRealTimer = new CGlobalRealTimer<CMultimediaTimer>();
  }
  return g_pRealTimer;
}

void ReleaseGlobalTimer(CTimer *timer)
{
  if (!timer)
    return;
  if (timer == g_pRealTimer)
    g_pRealTimer = nullptr;
  else if (timer == g_pFixedStepTimer)
    g_pFixedStepTimer = nullptr;
  delete timer;
}

void EnableFixedStepTime()
{
  g_nFixedStepTime = 1;
}

int IsFixedStepTime()
{
  return g_nFixedStepTime;
}

// ---------------------------------------------------------------------------

void GetFixedStepEpoch(SYSTEMTIME *time)
{
  ZeroMemory(time, sizeof(*time));
  time->wYear = 2022;
  time->wMonth = 8;
  time->wDay = 1;
  time->wDayOfWeek = 1;
  time->wHour = 1;
  time->wMinute = 35;
  time->wSecond = 25;
}

static const LONGLONG kFileTimeTicksPerSecond = 10000000;

void GlobalGetLocalTime(SYSTEMTIME *time)
{
  if (!IsFixedStepTime())
  {
    GetLocalTime(time);
    return;
  }
  SYSTEMTIME epoch;
  GetFixedStepEpoch(&epoch);
  FILETIME file;
  SystemTimeToFileTime(&epoch, &file);
  ULARGE_INTEGER value;
  value.LowPart = file.dwLowDateTime;
  value.HighPart = file.dwHighDateTime;
  double t = GetGlobalTimer()->GetTime();
  if (t > 0.0)
    value.QuadPart += (ULONGLONG)(t * (double)kFileTimeTicksPerSecond);
  file.dwLowDateTime = value.LowPart;
  file.dwHighDateTime = value.HighPart;
  FileTimeToSystemTime(&file, time);
}

void GlobalGetSystemTime(SYSTEMTIME *time)
{
  if (!IsFixedStepTime())
    GetSystemTime(time);
  else
    GlobalGetLocalTime(time);
}

void GlobalGetSystemTimeAsFileTime(FILETIME *time)
{
  if (!IsFixedStepTime())
  {
    GetSystemTimeAsFileTime(time);
    return;
  }
  SYSTEMTIME now;
  GlobalGetLocalTime(&now);
  SystemTimeToFileTime(&now, time);
}

time_t GlobalTime(time_t *result)
{
  if (!IsFixedStepTime())
    return time(result);
  // The fixed-step calendar's start read as local time, plus the whole
  // seconds of the fixed-step clock.
  SYSTEMTIME epoch;
  GetFixedStepEpoch(&epoch);
  struct tm start = {};
  start.tm_year = epoch.wYear - 1900;
  start.tm_mon = epoch.wMonth - 1;
  start.tm_mday = epoch.wDay;
  start.tm_hour = epoch.wHour;
  start.tm_min = epoch.wMinute;
  start.tm_sec = epoch.wSecond;
  start.tm_isdst = 0;
  time_t value = mktime(&start) + (time_t)GetGlobalTimer()->GetTime();
  if (result)
    *result = value;
  return value;
}

DWORD GlobalTimeGetTime()
{
  if (!IsFixedStepTime())
    return timeGetTime();
  return (DWORD)(GetGlobalTimer()->GetTime() * 1000.0);
}

BOOL GlobalQueryPerformanceCounter(LARGE_INTEGER *count)
{
  if (!IsFixedStepTime())
    return QueryPerformanceCounter(count);
  count->QuadPart = (LONGLONG)(GetGlobalTimer()->GetTime() * 1000.0);
  return TRUE;
}

BOOL GlobalQueryPerformanceFrequency(LARGE_INTEGER *frequency)
{
  if (!IsFixedStepTime())
    return QueryPerformanceFrequency(frequency);
  frequency->QuadPart = 1000;
  return TRUE;
}
