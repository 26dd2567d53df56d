// The frame limiter against a clock the test moves, the limit chosen from
// the refresh rate, the CustomFPSLimit rule and the testing switch.
#include "FrameworkFixtures.h"
#include "Engine/Framework/FrameLimiter.h"
#include "Engine/Framework/MonitorPower.h"
#include "Engine/Framework/WallpaperOutput.h"

#include <math.h>

TEST(FramePacing, LimitFollowsTheRefreshRate)
{
  struct
  {
    UINT rate;
    float limit;
  } cases[] = {{60, 30.0f}, {50, 25.0f}, {100, 25.0f}, {0, 25.0f}, {75, 25.0f}, {144, 30.0f}, {59, 30.0f}};
  for (const auto &c : cases)
    EXPECT_EQ(c.limit, FrameRateLimitForRefreshRate(c.rate)) << c.rate << " Hz";
}

TEST(FramePacing, CustomLimitRule)
{
  // A refresh rate of 0 (Wine, some displays) is unknown: the framework's
  // limit stays rather than becoming a limit of 0.
  struct
  {
    const char *value;
    float refreshRate;
    float limit;
  } cases[] = {{"45", 60.0f, 45.0f},  {"0", 60.0f, 60.0f},  {"-5", 60.0f, 60.0f}, {"abc", 60.0f, 60.0f},
               {"120", 60.0f, 120.0f}, {"0", 0.0f, 25.0f},  {"-5", 0.0f, 25.0f},  {"45", 0.0f, 45.0f},
               {"0", -1.0f, 25.0f}};
  for (const auto &c : cases)
    EXPECT_EQ(c.limit, CustomFrameRateLimit(c.value, c.refreshRate, 25.0f)) << c.value << " at " << c.refreshRate;
}

TEST(FramePacing, LimitSetterTakesTheRefreshRateForNoLimit)
{
  // The limit's one setter: above 0 taken as it is; 0, below 0 or not a
  // number ask for the refresh rate, and with the rate unknown (0 Hz) the
  // limit stays, so no request can leave a limit that stops the picture.
  struct
  {
    float refreshRate;
    float requested;
    float limit;
  } cases[] = {{60.0f, 45.0f, 45.0f}, {60.0f, 0.0f, 60.0f},  {60.0f, -30.0f, 60.0f}, {60.0f, NAN, 60.0f},
               {0.0f, 45.0f, 45.0f},  {0.0f, 0.0f, 25.0f},   {0.0f, -30.0f, 25.0f},  {0.0f, NAN, 25.0f},
               {-1.0f, 0.0f, 25.0f},  {144.0f, 1000.0f, 1000.0f}};
  for (const auto &c : cases)
  {
    CFrameLimiter limiter;
    EXPECT_EQ(CFrameLimiter::kUnlimited, limiter.GetLimit()) << "no limit until one is set";
    limiter.SetLimit(25.0f);
    limiter.SetRefreshRate(c.refreshRate);
    limiter.SetLimit(c.requested);
    EXPECT_EQ(c.limit, limiter.GetLimit()) << c.requested << " at " << c.refreshRate << " Hz";
  }
}

TEST(FramePacing, LimitOfZeroStillLetsFramesThrough)
{
  // A request of 0 or less must never freeze the picture: with the refresh
  // rate unknown, over 1000 simulated seconds at 1 ms a pass, frames go out
  // at the unknown monitor's 25 a second.
  for (float limit : {0.0f, -30.0f, NAN})
  {
    CFrameLimiter limiter;
    CFakeClock clock;
    limiter.UseClock(&clock);
    limiter.SetRefreshRate(0.0f);
    limiter.SetLimit(FrameRateLimitForRefreshRate(0));
    limiter.SetLimit(limit);
    int frames = 0;
    for (int pass = 0; pass < 1000 * 1000; ++pass)
    {
      clock.m_fTime += 0.001;
      if (limiter.IsFrameDue())
        ++frames;
    }
    EXPECT_NEAR(25000, frames, 50) << limit;
  }
}

TEST(FramePacing, FrameIsDueAfterOnePeriodAndKeepsOnlyTheFraction)
{
  CFrameLimiter limiter;
  CFakeClock clock;
  limiter.UseClock(&clock);
  limiter.SetLimit(25.0f);

  clock.m_fTime = 0.039;
  EXPECT_FALSE(limiter.IsFrameDue());
  EXPECT_DOUBLE_EQ(0.039, clock.m_fTime) << "a frame not due leaves the clock";

  // 2.5 periods: one frame, the missed periods are dropped, half a period
  // carries over, so the next frame is due half a period later.
  clock.m_fTime = 0.1;
  EXPECT_TRUE(limiter.IsFrameDue());
  EXPECT_NEAR(0.02, clock.m_fTime, 1e-6);
  clock.m_fTime += 0.019;
  EXPECT_FALSE(limiter.IsFrameDue());
  clock.m_fTime += 0.002;
  EXPECT_TRUE(limiter.IsFrameDue());
}

TEST(FramePacing, PresentsEvenlyAtTheLimitWhateverTheDrawTime)
{
  // A scene that draws in 5 ms and a loop pass of 1 ms while waiting: frames
  // go out every 40 ms at 25 frames a second, every 33.3 ms at 30.
  for (float limit : {25.0f, 30.0f})
  {
    CFrameLimiter limiter;
    CFakeClock clock;
    limiter.UseClock(&clock);
    limiter.SetLimit(limit);
    double now = 0.0, lastPresent = 0.0;
    std::vector<double> presents;
    bool drawn = false;
    while (now < 2.0)
    {
      if (!drawn)
      {
        now += 0.005;
        clock.m_fTime += 0.005;
        drawn = true;
      }
      if (limiter.IsFrameDue())
      {
        presents.push_back(now);
        lastPresent = now;
        drawn = false;
      }
      else
      {
        now += 0.001;
        clock.m_fTime += 0.001;
      }
    }
    (void)lastPresent;
    ASSERT_GE(presents.size(), 3u);
    EXPECT_NEAR(2.0 * limit, (double)presents.size(), 1.0) << limit;
    for (size_t i = 2; i < presents.size(); ++i)
      EXPECT_NEAR(1.0 / limit, presents[i] - presents[i - 1], 0.0015) << limit << " frame " << i;
  }
}

TEST(FramePacing, SlowFramesDoNotCatchUp)
{
  // A frame that took 3.4 periods gives one present, not a burst of four.
  CFrameLimiter limiter;
  CFakeClock clock;
  limiter.UseClock(&clock);
  limiter.SetLimit(25.0f);
  clock.m_fTime = 0.136;
  EXPECT_TRUE(limiter.IsFrameDue());
  EXPECT_FALSE(limiter.IsFrameDue());
  EXPECT_NEAR(0.016, clock.m_fTime, 1e-6);
}

TEST(FramePacing, FrameRateIsMeasuredOverSpansOfASecond)
{
  CFrameRateMeter meter;
  CFakeClock clock;
  meter.UseClock(&clock);
  EXPECT_EQ(0.0f, meter.GetFramesPerSecond());
  // 10 frames within the first second give no figure yet; the 11th, past
  // the second, gives the rate over the whole span.
  for (int frame = 0; frame < 10; ++frame)
  {
    clock.m_fTime = 0.1 * frame;
    meter.CountFrame();
  }
  EXPECT_EQ(0.0f, meter.GetFramesPerSecond());
  clock.m_fTime = 1.25;
  meter.CountFrame();
  EXPECT_FLOAT_EQ(11.0f / 1.25f, meter.GetFramesPerSecond());
  // The next span starts at that frame: one frame two seconds later is half
  // a frame a second.
  clock.m_fTime = 3.25;
  meter.CountFrame();
  EXPECT_FLOAT_EQ(0.5f, meter.GetFramesPerSecond());
}

TEST(FramePacing, TestingSwitch)
{
  const std::string digits(100000, '9'), zeros(100000, '0');
  struct
  {
    std::string commandLine;
    bool found;
    int shots, first, interval;
  } cases[] = {
    {"/w /TESTINGMODE=3,2,1", true, 3, 2, 1},
    {"/TESTINGMODE=12,0,5 /a", true, 12, 0, 5},
    {"/TESTINGMODE=3,2", false, 0, 0, 0},
    {"/testingmode=3,2,1", false, 0, 0, 0},
    {"", false, 0, 0, 0},
    // Anywhere in the text; the first place followed by three numbers counts.
    {"x/TESTINGMODE=4,5,6y", true, 4, 5, 6},
    {"/TESTINGMODE=3,2 /TESTINGMODE=7,8,9", true, 7, 8, 9},
    {"/TESTINGMODE=/TESTINGMODE=1,2,3", true, 1, 2, 3},
    {"/TESTINGMODE=1,,3", false, 0, 0, 0},
    {"/TESTINGMODE=-1,2,3", false, 0, 0, 0},
    {"/TESTINGMODE= 1,2,3", false, 0, 0, 0},
    // The numbers as ints: the largest is taken, a larger one refuses the switch.
    {"/TESTINGMODE=2147483647,0,2147483647", true, 2147483647, 0, 2147483647},
    {"/TESTINGMODE=1,2147483648,1", false, 0, 0, 0},
    {"/TESTINGMODE=" + digits + ",1,1", false, 0, 0, 0},
    {"/TESTINGMODE=1,1," + digits, false, 0, 0, 0},
    {"/TESTINGMODE=" + zeros + "3," + zeros + "2,1", true, 3, 2, 1},
    {"/TESTINGMODE=" + digits, false, 0, 0, 0},
  };
  for (const auto &c : cases)
  {
    int shots = 0, first = 0, interval = 0;
    EXPECT_EQ(c.found, ParseTestingModeSwitch(c.commandLine, &shots, &first, &interval))
        << c.commandLine.substr(0, 40);
    if (c.found)
    {
      EXPECT_EQ(c.shots, shots);
      EXPECT_EQ(c.first, first);
      EXPECT_EQ(c.interval, interval);
    }
  }
  CTestFramework app("/TESTINGMODE=3,2");
  EXPECT_FALSE(app.IsTestingMode());
}

TEST(FramePacing, WallpaperRendersOnlyWhileTheMonitorIsOn)
{
  CTestFramework app;
  EXPECT_TRUE(app.IsRenderingAllowed());
  app.WallpaperOutput().SetWallpaperMode(true);
  SystemParametersInfoA(SPI_SETSCREENSAVERRUNNING, FALSE, nullptr, 0); // no screen saver runs
  app.MonitorPower().OnMonitorPowerSetting(0);
  EXPECT_FALSE(app.IsRenderingAllowed());
  app.MonitorPower().OnMonitorPowerSetting(1);
  EXPECT_TRUE(app.IsRenderingAllowed()) << "no screen saver runs in the test";
}
