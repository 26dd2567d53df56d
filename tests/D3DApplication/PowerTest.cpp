// Monitor power and sleep time-outs through a recording power system: no
// test switches a monitor off or suspends the machine it runs on.
#include "FrameworkFixtures.h"

#include "Engine/Utils/Log.h"

namespace
{
  // The monitor's power-setting broadcast as Windows sends it.
  struct TMonitorSetting
  {
    GUID PowerSetting;
    DWORD DataLength;
    DWORD Data;
  };
  const GUID kMonitorPowerOn = {0x02731015, 0x4510, 0x4526, {0x99, 0xE6, 0xE5, 0xA1, 0x7E, 0xBD, 0x1A, 0xEA}};

  LRESULT SendMonitorSetting(CD3DApplication &app, DWORD on)
  {
    TMonitorSetting setting = {kMonitorPowerOn, sizeof(DWORD), on};
    return app.MsgProc(nullptr, WM_POWERBROADCAST, 0x8013, (LPARAM)&setting);
  }
}

TEST(Power, FailingMonitorTimeoutQueryMeansNoTimeout)
{
  CTestFramework app;
  app.m_nMonitorPowerOffTimeOut = 12345; // whatever was there before
  app.m_Power.bPowerOffTimeoutWorks = FALSE;
  app.SetUpPowerManagement(10.0f);
  EXPECT_EQ(0, app.m_nMonitorPowerOffTimeOut);
  EXPECT_EQ(0.0f, app.m_fMonitorCountdown);
  EXPECT_EQ(0, app.m_nIdleTimeOut) << "no policies, no idle countdown";
}

TEST(Power, TimeoutsFromThePolicyAndThePowerSource)
{
  struct
  {
    BOOL statusWorks;
    BYTE acLine;
    int monitor, idle;
  } cases[] = {
    {TRUE, 1, 600, 1800},  // on mains: AC values
    {TRUE, 0, 120, 300},   // on battery: DC values
    {FALSE, 0, 600, 1800}, // status unknown: AC values
  };
  for (const auto &c : cases)
  {
    CTestFramework app;
    app.m_Power.bPowerOffTimeoutWorks = TRUE;
    app.m_Power.nPowerOffTimeout = 900;
    app.m_Power.bPoliciesWork = TRUE;
    app.m_Power.User.VideoTimeoutAc = 600;
    app.m_Power.User.IdleTimeoutAc = 1800;
    app.m_Power.User.VideoTimeoutDc = 120;
    app.m_Power.User.IdleTimeoutDc = 300;
    app.m_Power.bPowerStatusWorks = c.statusWorks;
    app.m_Power.nACLineStatus = c.acLine;
    app.SetUpPowerManagement(100.0f);
    EXPECT_EQ(c.monitor, app.m_nMonitorPowerOffTimeOut);
    EXPECT_EQ(c.idle, app.m_nIdleTimeOut);
    EXPECT_FLOAT_EQ(c.monitor - 100.0f, app.m_fMonitorCountdown);
    EXPECT_FLOAT_EQ(c.idle - 100.0f, app.m_fIdleCountdown);
  }
}

TEST(Power, MonitorGoesOffWhenTheCountdownRunsOut)
{
  // 600 s time-out, 120 s idle before the start: off 480 s after the start.
  CTestFramework app;
  app.m_Power.bPowerOffTimeoutWorks = TRUE;
  app.m_Power.nPowerOffTimeout = 600;
  app.SetUpPowerManagement(120.0f);
  app.m_bAppActive = 1;

  app.StepMonitorCountdown(1000.0f);
  app.StepMonitorCountdown(1479.9f);
  EXPECT_EQ(0, app.m_bMonitorOff);
  EXPECT_EQ(0, app.m_Power.nMonitorOffBroadcasts);
  app.StepMonitorCountdown(1480.1f);
  EXPECT_EQ(1, app.m_bMonitorOff);
  EXPECT_EQ(0, app.m_bAppActive);
  EXPECT_EQ(1, app.m_Power.nMonitorOffBroadcasts);
  app.StepMonitorCountdown(1500.0f);
  EXPECT_EQ(1, app.m_Power.nMonitorOffBroadcasts) << "switched off once";

  // Input brings the picture back and restarts both countdowns.
  app.MsgProc(nullptr, WM_KEYDOWN, 'A', 0);
  EXPECT_EQ(0, app.m_bMonitorOff);
  EXPECT_EQ(1, app.m_bAppActive);
  EXPECT_FLOAT_EQ(600.0f, app.m_fMonitorCountdown);
}

TEST(Power, DisabledMonitorSleepStillSuspends)
{
  CTestFramework app;
  app.m_bDisableMonitorSleep = 1;
  app.m_Power.bPowerOffTimeoutWorks = TRUE;
  app.m_Power.nPowerOffTimeout = 60;
  app.m_Power.bPoliciesWork = TRUE;
  app.m_Power.User.VideoTimeoutAc = 60;
  app.m_Power.User.IdleTimeoutAc = 120;
  app.SetUpPowerManagement(0.0f);
  EXPECT_EQ(0, app.m_nMonitorPowerOffTimeOut);
  EXPECT_EQ(120, app.m_nIdleTimeOut);

  app.StepIdleCountdown(10000);
  app.StepIdleCountdown(10000 + 119000);
  EXPECT_EQ(0, app.m_Power.nSuspendCalls);
  app.StepIdleCountdown(10000 + 121000);
  EXPECT_EQ(1, app.m_Power.nSuspendCalls);
  EXPECT_EQ(0, app.m_Power.nSystemPowerStateCalls);
  EXPECT_EQ(0, app.m_bAppActive);
}

TEST(Power, SuspendFallsBackAndGivesUp)
{
  CTestFramework app;
  app.m_nIdleTimeOut = 1;
  app.m_fIdleCountdown = 1.0f;
  app.m_Power.bSuspendWorks = FALSE;
  app.m_Power.bSystemPowerStateWorks = FALSE;
  app.StepIdleCountdown(0);
  app.StepIdleCountdown(2000);
  EXPECT_EQ(1, app.m_Power.nSuspendCalls);
  EXPECT_EQ(1, app.m_Power.nSystemPowerStateCalls);
  EXPECT_EQ(0, app.m_nIdleTimeOut) << "no further tries";
}

TEST(Power, MouseMovesResetOnlyWhenThePositionChanges)
{
  CTestFramework app;
  app.m_nIdleTimeOut = 300;
  app.m_nMonitorPowerOffTimeOut = 200;
  app.MsgProc(nullptr, WM_MOUSEMOVE, 0, MAKELPARAM(10, 20)); // first move: position only
  app.m_fIdleCountdown = 5.0f;
  app.m_fMonitorCountdown = 5.0f;
  app.MsgProc(nullptr, WM_MOUSEMOVE, 0, MAKELPARAM(10, 20));
  EXPECT_EQ(5.0f, app.m_fIdleCountdown);
  EXPECT_EQ(5.0f, app.m_fMonitorCountdown);
  app.MsgProc(nullptr, WM_MOUSEMOVE, 0, MAKELPARAM(11, 20));
  EXPECT_EQ(300.0f, app.m_fIdleCountdown);
  EXPECT_EQ(200.0f, app.m_fMonitorCountdown);
  // Negative coordinates (a monitor left of the primary) count as positions.
  app.m_fIdleCountdown = 5.0f;
  app.MsgProc(nullptr, WM_MOUSEMOVE, 0, MAKELPARAM((WORD)(SHORT)-5, 20));
  EXPECT_EQ(300.0f, app.m_fIdleCountdown);
}

TEST(Power, ManagerEventDecidesWhenPresent)
{
  HANDLE powerOff = CreateEventA(nullptr, TRUE, FALSE, "Brantwick screensaver manager event monitor power off");
  HANDLE stop = CreateEventA(nullptr, TRUE, FALSE, "Brantwick screensaver manager event stop timer");
  ASSERT_TRUE(powerOff && stop);
  {
    CTestFramework app;
    ASSERT_TRUE(app.m_hMonitorPowerOffEvent != nullptr);
    app.m_nMonitorPowerOffTimeOut = 1;
    app.m_fMonitorCountdown = 1.0f;
    app.m_bAppActive = 1;
    for (float t = 0.0f; t < 10000.0f; t += 1000.0f)
      app.StepMonitorCountdown(t);
    EXPECT_EQ(0, app.m_bMonitorOff) << "time alone never switches off";
    SetEvent(powerOff);
    app.StepMonitorCountdown(10000.0f);
    EXPECT_EQ(1, app.m_bMonitorOff);
    EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(stop, 0)) << "the manager is told";
  }
  CloseHandle(powerOff);
  CloseHandle(stop);
}

TEST(Power, SystemMonitorPowerCommandSwitchesOffAtTheNextPass)
{
  CTestFramework app;
  app.m_nMonitorPowerOffTimeOut = 600;
  app.m_fMonitorCountdown = 600.0f;
  app.MsgProc(nullptr, WM_SYSCOMMAND, SC_MONITORPOWER, 2);
  EXPECT_EQ(-1.0f, app.m_fMonitorCountdown);
  app.StepMonitorCountdown(5.0f);
  EXPECT_EQ(1, app.m_bMonitorOff);
}

TEST(Power, WallpaperFollowsTheMonitorNotifications)
{
  CTestFramework app;
  app.GetWallpaperOutput().SetWallpaperMode(true);
  SystemParametersInfoA(SPI_SETSCREENSAVERRUNNING, FALSE, nullptr, 0); // no screen saver runs
  app.m_bAppActive = 1;
  SendMonitorSetting(app, 0);
  EXPECT_FALSE(app.m_bMonitorOn);
  EXPECT_EQ(0, app.m_bAppActive);
  EXPECT_FALSE(app.IsRenderingAllowed());
  SendMonitorSetting(app, 1);
  EXPECT_TRUE(app.m_bMonitorOn);
  EXPECT_EQ(1, app.m_bAppActive);
  EXPECT_TRUE(app.IsRenderingAllowed());
  EXPECT_EQ(TRUE, app.MsgProc(nullptr, WM_POWERBROADCAST, PBT_APMQUERYSUSPEND, 0));
}
