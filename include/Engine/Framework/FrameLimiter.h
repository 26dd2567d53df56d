// FrameLimiter.h
//
// The frame limiter of the main loop: a frame is presented at most
// GetLimit() times a second, measured on a clock of its own, and the loop's
// frame-rate measurement.
#pragma once

#include <windows.h>

#include <string>

class CTimer;
class CMultimediaTimer;

// Who decides the limit, in the order it happens at start-up:
//   1. the framework starts unlimited (kUnlimited);
//   2. the screensaver layer asks 25 in wallpaper mode at construction;
//   3. the window of the chosen monitor sets 25 or 30 from the monitor's
//      refresh rate (FrameRateLimitForRefreshRate), replacing 1 and 2;
//   4. in screensaver mode the CustomFPSLimit value of the maker key
//      replaces that at device creation (CustomFrameRateLimit reads it).
// All of them go through SetLimit, the limit's only setter.
class CFrameLimiter
{
public:
  static constexpr float kUnlimited = 100000.0f;
  // The refresh rate assumed before the window's monitor is known.
  static constexpr float kAssumedRefreshRate = 30.0f;

  CFrameLimiter();
  ~CFrameLimiter();
  CFrameLimiter(const CFrameLimiter &) = delete;
  CFrameLimiter &operator=(const CFrameLimiter &) = delete;

  // A limit above 0 is taken as it is. Any other (0, below 0, not a
  // number) asks for the monitor's refresh rate; when that is unknown (0 Hz:
  // some displays, and Wine) the limit stays as it was, so the picture never
  // stops.
  void SetLimit(float framesPerSecond);
  float GetLimit() const { return m_fLimit; }

  // The refresh rate of the monitor the window is on, in Hz (0: unknown).
  void SetRefreshRate(float hertz) { m_fRefreshRate = hertz; }
  float GetRefreshRate() const { return m_fRefreshRate; }

  // The clock the limiter reads and winds back. Null (the default) makes it
  // use a multimedia clock of its own, made at the first frame; a test puts
  // in a clock it moves. The limiter does not own a clock put in.
  void UseClock(CTimer *clock);

  // True when a frame period has gone by since the last frame let through.
  // Missed periods are dropped: only the fraction of a period carries over.
  bool IsFrameDue();

private:
  float m_fLimit;
  float m_fRefreshRate;
  CTimer *m_pClock;
  CMultimediaTimer *m_pOwnedClock;
};

// The frames a second the loop reaches, measured over spans of at least one
// second of its own clock.
class CFrameRateMeter
{
public:
  CFrameRateMeter();
  ~CFrameRateMeter();
  CFrameRateMeter(const CFrameRateMeter &) = delete;
  CFrameRateMeter &operator=(const CFrameRateMeter &) = delete;

  // As CFrameLimiter::UseClock.
  void UseClock(CTimer *clock);
  // Counts one drawn frame; the rate is renewed once a second has gone by.
  void CountFrame();
  float GetFramesPerSecond() const { return m_fFramesPerSecond; }

private:
  CTimer *m_pClock;
  CMultimediaTimer *m_pOwnedClock;
  unsigned m_nFrames;
  float m_fSpanStart;
  float m_fFramesPerSecond;
};

// The frame-rate limit a monitor's refresh rate gives: 25 when the rate is a
// multiple of 25 (0 included), else 30.
float FrameRateLimitForRefreshRate(UINT refreshRate);

// The CustomFPSLimit rule: a value above 0 is the limit, any other value
// makes the refresh rate the limit. A refresh rate of 0 or less is unknown
// (some displays, and Wine, report 0 Hz): the framework's limit then stays.
float CustomFrameRateLimit(const std::string &value, float refreshRate, float frameworkLimit);
