// Tests of the timers and the global frame clock.
#include "support/FakeClock.h"
#include "support/GTest.h"

#include "Engine/Utils/Timer.h"

namespace
{
  // A parent clock whose time the test sets, at frames of 0.5 s that
  // average 0.25 s.
  TestSupport::CFakeClock ParentClock()
  {
    TestSupport::CFakeClock clock;
    clock.m_fElapsed = 0.5;
    clock.m_fAverageElapsed = 0.25;
    return clock;
  }

  // A raw clock the test moves by hand, for the real frame clock.
  class ManualRaw : public CTimer
  {
  public:
    double GetTime() override { return s_fNow; }
    static double s_fNow;
  };
  double ManualRaw::s_fNow = 0.0;
}

TEST(CGlobalRealTimer, AdvancesBySpeedAndAveragesFrames)
{
  ManualRaw::s_fNow = 10.0;
  CGlobalRealTimer<ManualRaw> timer;
  EXPECT_EQ(0.0, timer.GetAverageElapsed());
  ManualRaw::s_fNow = 10.5;
  timer.Update();
  EXPECT_DOUBLE_EQ(0.5, timer.GetElapsed());
  timer.SetSpeed(2.0f);
  ManualRaw::s_fNow = 11.0;
  timer.Update();
  EXPECT_DOUBLE_EQ(1.0, timer.GetElapsed());
  EXPECT_DOUBLE_EQ(1.5, timer.GetTime());
  EXPECT_DOUBLE_EQ(0.75, timer.GetAverageElapsed());

  timer.SetTime(5.0f);
  EXPECT_EQ(0.0, timer.GetAverageElapsed());
  EXPECT_EQ(0.0, timer.GetElapsed());
}

TEST(CGlobalRealTimer, PauseStopsTimeAndResumeKeepsTheAverage)
{
  ManualRaw::s_fNow = 0.0;
  CGlobalRealTimer<ManualRaw> timer;
  for (int i = 1; i <= 4; ++i)
  {
    ManualRaw::s_fNow = i * 0.1;
    timer.Update();
  }
  double average = timer.GetAverageElapsed();
  double time = timer.GetTime();

  timer.Pause();
  EXPECT_EQ(0.0, timer.GetElapsed());
  ManualRaw::s_fNow = 100.0;  // a long pause
  timer.Update();
  EXPECT_EQ(time, timer.GetTime());
  EXPECT_EQ(0.0, timer.GetElapsed());

  timer.Resume();
  EXPECT_DOUBLE_EQ(average, timer.GetAverageElapsed());
  ManualRaw::s_fNow = 100.1;
  timer.Update();
  EXPECT_NEAR(0.1, timer.GetElapsed(), 1e-9);
  EXPECT_NEAR(time + 0.1, timer.GetTime(), 1e-9);
  EXPECT_NEAR(0.1, timer.GetAverageElapsed(), 1e-9);
}

TEST(CLocalTimer, FollowsItsParentAtItsOwnSpeed)
{
  TestSupport::CFakeClock parent = ParentClock();
  parent.m_fTime = 3.0;
  CLocalTimer local(1.0f, 0.0f, &parent);
  parent.m_fTime = 4.0;
  EXPECT_DOUBLE_EQ(1.0, local.GetTime());
  local.SetSpeed(0.0f);
  parent.m_fTime = 10.0;
  EXPECT_DOUBLE_EQ(1.0, local.GetTime());
  local.SetSpeed(1.0f);
  parent.m_fTime = 10.5;
  EXPECT_DOUBLE_EQ(1.5, local.GetTime());
  local.SetSpeed(2.0f);
  EXPECT_DOUBLE_EQ(1.0, local.GetElapsed());
  EXPECT_DOUBLE_EQ(0.5, local.GetAverageElapsed());
}

// A speed change keeps the time reached so far, also when nobody read the
// time since the last change: the span before the change runs at the old
// speed, the span after it at the new one.
TEST(CLocalTimer, SpeedChangeKeepsTheTimeReachedWithoutAReading)
{
  TestSupport::CFakeClock parent = ParentClock();
  parent.m_fTime = 1.0;
  CLocalTimer local(2.0f, 10.0f, &parent);
  struct TStep
  {
    double parentNow;
    float newSpeed;
  } steps[] = {{3.0, 0.5f}, {7.0, 0.0f}, {9.0, 4.0f}};
  for (const TStep &step : steps)
  {
    parent.m_fTime = step.parentNow;
    local.SetSpeed(step.newSpeed);
  }
  parent.m_fTime = 10.0;
  // 10 + 2 x 2 + 4 x 0.5 + 2 x 0 + 1 x 4
  EXPECT_DOUBLE_EQ(20.0, local.GetTime());
}

// The raw multimedia clock: a speed change keeps the time reached so far.
TEST(CMultimediaTimer, SpeedChangeKeepsTheTimeReachedWithoutAReading)
{
  CMultimediaTimer timer;
  timer.SetTime(2.0f);
  Sleep(30);
  timer.SetSpeed(0.0f);
  EXPECT_GE(timer.GetTime(), 2.02);
}

TEST(CAdjustableLocalTimer, NewSpeedCountsForTheSpanSinceTheLastReading)
{
  TestSupport::CFakeClock parent = ParentClock();
  CAdjustableLocalTimer timer(&parent);
  parent.m_fTime = 1.0;
  timer.SetSpeed(3.0f);
  EXPECT_DOUBLE_EQ(3.0, timer.GetTime());
  timer.AddTime(0.5f);
  EXPECT_DOUBLE_EQ(3.5, timer.GetTime());
  EXPECT_EQ(0.0, timer.GetAverageElapsed());
}

TEST(CMultimediaTimer, RunsOnRealTime)
{
  CMultimediaTimer timer;
  timer.SetTime(2.0f);
  Sleep(30);
  double t = timer.GetTime();
  EXPECT_GE(t, 2.02);
  EXPECT_LT(t, 3.0);
  timer.SetSpeed(0.0f);
  double frozen = timer.GetTime();
  Sleep(20);
  EXPECT_NEAR(frozen, timer.GetTime(), 1e-6);
}

TEST(GlobalTimer, RealTimerIsOneObjectUntilReleased)
{
  ASSERT_FALSE(IsFixedStepTime());
  CTimer *timer = GetGlobalTimer();
  EXPECT_EQ(timer, GetGlobalTimer());
  Sleep(5);
  timer->Update();
  EXPECT_GT(timer->GetTime(), 0.0);
  ReleaseGlobalTimer(timer);
  CTimer *fresh = GetGlobalTimer();
  EXPECT_EQ(0.0, fresh->GetTime());
  SYSTEMTIME real, global;
  GetLocalTime(&real);
  GlobalGetLocalTime(&global);
  EXPECT_EQ(real.wYear, global.wYear);
}

// The fixed-step clock changes process-wide state, so its tests run last and
// in one place (gtest runs tests in the order of the file within a suite).
TEST(GlobalTimerZFixedStep, StepsFromTheDocumentedStart)
{
  EnableFixedStepTime();
  ASSERT_TRUE(IsFixedStepTime());
  CTimer *timer = GetGlobalTimer();
  EXPECT_EQ((double)0.01f, timer->GetElapsed());

  for (int i = 0; i < 100; ++i)
    timer->Update();
  EXPECT_DOUBLE_EQ(100 * (double)0.01f, timer->GetTime());

  timer->SetTime(0.0f);
  timer->SetSpeed(0.04f);
  for (int i = 0; i < 25; ++i)
    timer->Update();
  EXPECT_NEAR(1.0, timer->GetTime(), 1e-6);

  timer->SetTime(1.0f);
  SYSTEMTIME now;
  GlobalGetLocalTime(&now);
  EXPECT_EQ(2022, now.wYear);
  EXPECT_EQ(8, now.wMonth);
  EXPECT_EQ(1, now.wDay);
  EXPECT_EQ(1, now.wDayOfWeek);  // Monday
  EXPECT_EQ(1, now.wHour);
  EXPECT_EQ(35, now.wMinute);
  EXPECT_EQ(26, now.wSecond);

  timer->SetTime(86400.0f + 3600.0f);
  GlobalGetLocalTime(&now);
  EXPECT_EQ(2, now.wDay);
  EXPECT_EQ(2, now.wDayOfWeek);
  EXPECT_EQ(2, now.wHour);

  SYSTEMTIME system;
  GlobalGetSystemTime(&system);
  EXPECT_EQ(0, memcmp(&system, &now, sizeof(now)));

  timer->SetTime(2.5f);
  EXPECT_EQ(2500u, GlobalTimeGetTime());
  LARGE_INTEGER count, frequency;
  EXPECT_TRUE(GlobalQueryPerformanceCounter(&count));
  EXPECT_TRUE(GlobalQueryPerformanceFrequency(&frequency));
  EXPECT_EQ(2500, count.QuadPart);
  EXPECT_EQ(1000, frequency.QuadPart);

  time_t base;
  timer->SetTime(0.0f);
  GlobalTime(&base);
  timer->SetTime(61.9f);
  EXPECT_EQ(base + 61, GlobalTime(nullptr));

  // Raw clocks read the fixed-step clock too.
  CMultimediaTimer multimedia;
  CQueryPerformanceTimer performance;
  timer->SetTime(63.9f);
  EXPECT_NEAR(2.0, multimedia.GetTime(), 1e-3);
  EXPECT_NEAR(2.0, performance.GetTime(), 1e-3);
}
