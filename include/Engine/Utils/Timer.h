// Timer.h
//
// The engine's clocks. One process-wide frame clock, the global timer, is
// advanced once per frame by the main loop; everything animated reads it,
// directly or through a local timer running at a speed of its own. In the
// testing mode the global timer is a fixed-step clock and the Global* time
// functions answer from it, starting at 2022-08-01 01:35:25.000, so that a
// testing run renders the same pictures every time.
#pragma once

#include <windows.h>
#include <time.h>

class CTimer
{
public:
  virtual ~CTimer() {}
  virtual void SetSpeed(float /*speed*/) {}
  virtual float GetSpeed() { return 0.0f; }
  virtual void Update() {}
  virtual double GetTime() = 0;
  virtual void SetTime(float /*time*/) {}
  virtual double GetElapsed() { return 0.0; }
  virtual double GetAverageElapsed() { return 0.0; }
  virtual void SetElapsed(float /*elapsed*/) {}
  virtual void Pause() {}
  virtual void Resume() {}
};

// Raw clock on the multimedia timer (milliseconds).
class CMultimediaTimer : public CTimer
{
public:
  CMultimediaTimer();
  void SetSpeed(float speed) override;
  double GetTime() override;
  void SetTime(float time) override;

  // The tick count this clock reads (the fixed-step clock in testing mode).
  DWORD ReadTicks() const;

private:
  DWORD m_dwBase;
  UINT m_uPeriod;
  float m_fOffset;
  float m_fSpeed;
};

// Raw clock on the performance counter.
class CQueryPerformanceTimer : public CTimer
{
public:
  CQueryPerformanceTimer();
  double GetTime() override;
  void SetTime(float time) override;

private:
  LONGLONG ReadCount() const;

  LONGLONG m_nBase;
  LONGLONG m_nFrequency;
  double m_fSecondsPerCount;
  float m_fOffset;
};

// The real frame clock over a raw clock T.
template <class T>
class CGlobalRealTimer : public CTimer
{
public:
  CGlobalRealTimer()
    : m_fSpeed(1.0), m_fTime(0.0), m_fLastRaw(0.0), m_fElapsed(0.0), m_fPausedAt(0.0),
      m_bPaused(false), m_nFrames(0), m_fAverageBase(0.0)
  {
    m_fLastRaw = m_Raw.GetTime();
  }

  void SetSpeed(float speed) override { m_fSpeed = speed; }
  float GetSpeed() override { return (float)m_fSpeed; }

  void Update() override
  {
    if (m_bPaused)
      return;
    double raw = m_Raw.GetTime();
    ++m_nFrames;
    m_fElapsed = (raw - m_fLastRaw) * m_fSpeed;
    m_fLastRaw = raw;
    m_fTime += m_fElapsed;
  }

  double GetTime() override { return m_fTime; }

  void SetTime(float time) override
  {
    m_fTime = time;
    m_fAverageBase = time;
    m_fElapsed = 0.0;
    m_fLastRaw = m_Raw.GetTime();
    m_nFrames = 0;
    m_fPausedAt = 0.0;
  }

  double GetElapsed() override { return m_fElapsed; }

  double GetAverageElapsed() override
  {
    return m_nFrames ? (m_fTime - m_fAverageBase) / m_nFrames : 0.0;
  }

  void SetElapsed(float elapsed) override { m_fElapsed = elapsed; }

  void Pause() override
  {
    m_bPaused = true;
    m_fElapsed = 0.0;
    m_fPausedAt = m_Raw.GetTime();
  }

  // The time stands still while paused and no frames are counted, so the
  // average needs no correction for the paused span.
  void Resume() override
  {
    m_bPaused = false;
    m_fLastRaw = m_Raw.GetTime();
  }

  bool IsPaused() const { return m_bPaused; }
  T &Raw() { return m_Raw; }

private:
  double m_fSpeed;
  double m_fTime;
  double m_fLastRaw;
  double m_fElapsed;
  T m_Raw;
  double m_fPausedAt;
  bool m_bPaused;
  unsigned int m_nFrames;
  double m_fAverageBase;
};

// The fixed-step frame clock of the testing mode.
class CGlobalDebugTimer : public CTimer
{
public:
  CGlobalDebugTimer();
  void SetSpeed(float step) override { m_fStep = step; }
  void Update() override { m_fTime += m_fStep; }
  double GetTime() override { return m_fTime; }
  void SetTime(float time) override { m_fTime = time; }
  double GetElapsed() override { return m_fStep; }

private:
  double m_fStep;
  double m_fTime;
};

// What both local timers are: a time of their own that follows a parent
// clock at a speed, advanced by the parent's progress at each reading.
class CFollowingTimer : public CTimer
{
public:
  float GetSpeed() override { return m_fSpeed; }
  double GetTime() override;
  void SetTime(float time) override;
  // The parent's frame time at this timer's speed.
  double GetElapsed() override;

protected:
  CFollowingTimer(float speed, double time, CTimer *parent);

  float m_fSpeed;
  double m_fTime;
  double m_fLastParentTime;
  CTimer *m_pParent;
};

// Follows a parent clock at a speed of its own; a new speed counts from the
// moment it is set.
class CLocalTimer : public CFollowingTimer
{
public:
  CLocalTimer(float speed, float time, CTimer *parent);
  void SetSpeed(float speed) override;
  double GetAverageElapsed() override;
};

// The clock of the music player's fades: a new speed also counts for the
// span since the last reading, and time can be added.
class CAdjustableLocalTimer : public CFollowingTimer
{
public:
  explicit CAdjustableLocalTimer(CTimer *parent);
  void SetSpeed(float speed) override { m_fSpeed = speed; }
  double GetAverageElapsed() override { return 0.0; }
  void AddTime(float seconds) { m_fTime += seconds; }
};

CTimer *GetGlobalTimer();
void EnableFixedStepTime();
int IsFixedStepTime();

// Frees the global timer of the current kind (the framework's destructor);
// the next GetGlobalTimer creates a new one.
void ReleaseGlobalTimer(CTimer *timer);

// Time functions that the testing mode answers from the fixed-step clock.
void GlobalGetLocalTime(SYSTEMTIME *time);
void GlobalGetSystemTime(SYSTEMTIME *time);
void GlobalGetSystemTimeAsFileTime(FILETIME *time);
time_t GlobalTime(time_t *result);
DWORD GlobalTimeGetTime();
BOOL GlobalQueryPerformanceCounter(LARGE_INTEGER *count);
BOOL GlobalQueryPerformanceFrequency(LARGE_INTEGER *frequency);

// The start of the fixed-step calendar: Monday 2022-08-01 01:35:25.000.
void GetFixedStepEpoch(SYSTEMTIME *time);
