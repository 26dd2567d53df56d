// Monitor power and sleep time-outs through a recording power system: no
// test switches a monitor off or suspends the machine it runs on.
#include "FrameworkFixtures.h"

#include "Engine/Utils/Log.h"
#include "Engine/Framework/MonitorPower.h"
#include "Engine/Framework/WallpaperOutput.h"

namespace
{
  // The monitor's power-setting broadcast as Windows sends it.
  struct TMonitorSetting
  {
    GUID PowerSetting;
    DWORD DataLength;
    // Data carries the monitor state the framework reads: 0 turns it off and 1 turns it on. The
    // notification test below shows that 2 leaves the on state as it was.
    DWORD Data;
  };
  const GUID kMonitorPowerOn = {0x02731015, 0x4510, 0x4526, {0x99, 0xE6, 0xE5, 0xA1, 0x7E, 0xBD, 0x1A, 0xEA}};

  // Hands the setting's address to MsgProc as lParam and returns MsgProc's answer. The struct
  // lives on this stack frame only for the call.
  LRESULT SendMonitorSetting(CD3DApplication &app, DWORD on)
  {
    TMonitorSetting setting = {kMonitorPowerOn, sizeof(DWORD), on};
    return app.MsgProc(nullptr, WM_POWERBROADCAST, 0x8013, (LPARAM)&setting);
  }
}

// A second set-up whose time-out query fails must clear the 12345 s left by the first. The
// countdown then reads 0, and with no policies the idle time-out is 0 too.
TEST(Power, FailingMonitorTimeoutQueryMeansNoTimeout)
{
  CTestFramework app;
  // Whatever was there before (an earlier set-up) goes.
  app.m_Power.bPowerOffTimeoutWorks = TRUE;
  app.m_Power.nPowerOffTimeout = 12345;
  app.SetUpPowerManagement(10.0f);
  ASSERT_EQ(12345, app.MonitorPower().GetMonitorTimeOut());
  app.m_Power.bPowerOffTimeoutWorks = FALSE;
  app.SetUpPowerManagement(10.0f);
  EXPECT_EQ(0, app.MonitorPower().GetMonitorTimeOut());
  EXPECT_EQ(0.0f, app.MonitorPower().GetMonitorCountdown());
  EXPECT_EQ(0, app.MonitorPower().GetIdleTimeOut()) << "no policies, no idle countdown";
}

// The policy's video time-out replaces the queried 900 s. The power status picks AC or DC values,
// and a failed status query counts as mains.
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
    // The argument is the seconds already idle, taken off each time-out; for example, 600 - 100
    // gives a monitor countdown of 500.
    app.SetUpPowerManagement(100.0f);
    EXPECT_EQ(c.monitor, app.MonitorPower().GetMonitorTimeOut());
    EXPECT_EQ(c.idle, app.MonitorPower().GetIdleTimeOut());
    EXPECT_FLOAT_EQ(c.monitor - 100.0f, app.MonitorPower().GetMonitorCountdown());
    EXPECT_FLOAT_EQ(c.idle - 100.0f, app.MonitorPower().GetIdleCountdown());
  }
}

// SetUpPowerManagement(120) leaves 480 s. The first step, at 1000 s, sets the time base, so the
// countdown runs out between 1479.9 and 1480.1.
TEST(Power, MonitorGoesOffWhenTheCountdownRunsOut)
{
  // 600 s time-out, 120 s idle before the start: off 480 s after the start.
  CTestFramework app;
  app.m_Power.bPowerOffTimeoutWorks = TRUE;
  app.m_Power.nPowerOffTimeout = 600;
  app.SetUpPowerManagement(120.0f);
  // The app starts active so the test can see switching off make it inactive.
  app.SetAppActive(true);

  app.StepMonitorCountdown(1000.0f);
  app.StepMonitorCountdown(1479.9f);
  EXPECT_EQ(0, app.MonitorPower().IsMonitorOff());
  EXPECT_EQ(0, app.m_Power.nMonitorOffBroadcasts);
  app.StepMonitorCountdown(1480.1f);
  EXPECT_EQ(1, app.MonitorPower().IsMonitorOff());
  EXPECT_FALSE(app.IsAppActive());
  EXPECT_EQ(1, app.m_Power.nMonitorOffBroadcasts);
  // A later step past the time-out must not broadcast again while the monitor is already off.
  app.StepMonitorCountdown(1500.0f);
  EXPECT_EQ(1, app.m_Power.nMonitorOffBroadcasts) << "switched off once";

  // Input brings the picture back and restarts both countdowns.
  app.MsgProc(nullptr, WM_KEYDOWN, 'A', 0);
  EXPECT_EQ(0, app.MonitorPower().IsMonitorOff());
  EXPECT_TRUE(app.IsAppActive());
  // The countdown is back at the full 600 s time-out, not at the 480 s left at set-up.
  EXPECT_FLOAT_EQ(600.0f, app.MonitorPower().GetMonitorCountdown());
}

// DisableMonitorSleep, called before set-up, makes the monitor time-out 0 even though the query
// and the policy both give 60 s. The 120 s idle time-out stays.
TEST(Power, DisabledMonitorSleepStillSuspends)
{
  CTestFramework app;
  app.MonitorPower().DisableMonitorSleep();
  app.m_Power.bPowerOffTimeoutWorks = TRUE;
  app.m_Power.nPowerOffTimeout = 60;
  app.m_Power.bPoliciesWork = TRUE;
  app.m_Power.User.VideoTimeoutAc = 60;
  app.m_Power.User.IdleTimeoutAc = 120;
  app.SetUpPowerManagement(0.0f);
  EXPECT_EQ(0, app.MonitorPower().GetMonitorTimeOut());
  EXPECT_EQ(120, app.MonitorPower().GetIdleTimeOut());

  // StepIdleCountdown takes milliseconds. The first call at 10000 is the base, so 119 s later
  // nothing happens and 121 s later the machine suspends.
  app.StepIdleCountdown(10000);
  app.StepIdleCountdown(10000 + 119000);
  EXPECT_EQ(0, app.m_Power.nSuspendCalls);
  app.StepIdleCountdown(10000 + 121000);
  EXPECT_EQ(1, app.m_Power.nSuspendCalls);
  // SetSuspendState succeeded, so SetSystemPowerState is never tried.
  EXPECT_EQ(0, app.m_Power.nSystemPowerStateCalls);
  EXPECT_FALSE(app.IsAppActive());
}

TEST(Power, SuspendFallsBackAndGivesUp)
{
  CTestFramework app;
  app.m_Power.bPoliciesWork = TRUE;
  app.m_Power.User.IdleTimeoutAc = 1;
  app.SetUpPowerManagement(0.0f);
  app.m_Power.bSuspendWorks = FALSE;
  app.m_Power.bSystemPowerStateWorks = FALSE;
  // The 1 s idle time-out runs out 2000 ms after the base step. SetSuspendState fails, so
  // SetSystemPowerState is tried once, and when both fail the idle time-out is dropped.
  app.StepIdleCountdown(0);
  app.StepIdleCountdown(2000);
  EXPECT_EQ(1, app.m_Power.nSuspendCalls);
  EXPECT_EQ(1, app.m_Power.nSystemPowerStateCalls);
  EXPECT_EQ(0, app.MonitorPower().GetIdleTimeOut()) << "no further tries";
}

TEST(Power, MouseMovesResetOnlyWhenThePositionChanges)
{
  // Time-outs of 300 and 200 s, 5 s of each left.
  CTestFramework app;
  app.m_Power.bPoliciesWork = TRUE;
  app.m_Power.User.IdleTimeoutAc = 300;
  app.m_Power.User.VideoTimeoutAc = 200;
  // SetUpPowerManagement(195) leaves 105 s idle and 5 s monitor. Stepping 100000 ms uses up 100 s
  // of idle time, leaving 5 s of each.
  app.SetUpPowerManagement(195.0f);
  app.StepIdleCountdown(0);
  app.StepIdleCountdown(100000);
  const float idleLeft = app.MonitorPower().GetIdleCountdown();
  ASSERT_NEAR(5.0f, idleLeft, 1e-3f);
  ASSERT_EQ(5.0f, app.MonitorPower().GetMonitorCountdown());
  app.MsgProc(nullptr, WM_MOUSEMOVE, 0, MAKELPARAM(10, 20)); // first move: position only
  // The same position again is not a move, so neither countdown changes.
  app.MsgProc(nullptr, WM_MOUSEMOVE, 0, MAKELPARAM(10, 20));
  EXPECT_EQ(idleLeft, app.MonitorPower().GetIdleCountdown());
  EXPECT_EQ(5.0f, app.MonitorPower().GetMonitorCountdown());
  // A changed x resets both countdowns to their full time-outs.
  app.MsgProc(nullptr, WM_MOUSEMOVE, 0, MAKELPARAM(11, 20));
  EXPECT_EQ(300.0f, app.MonitorPower().GetIdleCountdown());
  EXPECT_EQ(200.0f, app.MonitorPower().GetMonitorCountdown());
  // Negative coordinates (a monitor left of the primary) count as positions.
  app.StepIdleCountdown(100000 + 295000);
  ASSERT_NEAR(5.0f, app.MonitorPower().GetIdleCountdown(), 1e-3f);
  // The cast packs -5 into MAKELPARAM's low word. Read back as signed it is a position different
  // from (11, 20), so it resets the idle countdown.
  app.MsgProc(nullptr, WM_MOUSEMOVE, 0, MAKELPARAM((WORD)(SHORT)-5, 20));
  EXPECT_EQ(300.0f, app.MonitorPower().GetIdleCountdown());
}

TEST(Power, ManagerEventDecidesWhenPresent)
{
  // Manual-reset named events are made before the framework, so the framework finds the manager's
  // power-off event. They keep their state, so a zero-time wait reads each signal.
  HANDLE powerOff = CreateEventA(nullptr, TRUE, FALSE, "Brantwick screensaver manager event monitor power off");
  HANDLE stop = CreateEventA(nullptr, TRUE, FALSE, "Brantwick screensaver manager event stop timer");
  ASSERT_TRUE(powerOff && stop);
  {
    CTestFramework app;
    ASSERT_TRUE(app.MonitorPower().HasManagerPowerOffEvent());
    app.m_Power.bPowerOffTimeoutWorks = TRUE;
    app.m_Power.nPowerOffTimeout = 1;
    app.SetUpPowerManagement(0.0f);
    app.SetAppActive(true);
    // The time-out is only 1 s, yet 10 s of steps leave the monitor on, because the manager's
    // event decides.
    for (float t = 0.0f; t < 10000.0f; t += 1000.0f)
      app.StepMonitorCountdown(t);
    EXPECT_EQ(0, app.MonitorPower().IsMonitorOff()) << "time alone never switches off";
    SetEvent(powerOff);
    app.StepMonitorCountdown(10000.0f);
    EXPECT_EQ(1, app.MonitorPower().IsMonitorOff());
    EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(stop, 0)) << "the manager is told";
  }
  CloseHandle(powerOff);
  CloseHandle(stop);
}

TEST(Power, SystemMonitorPowerCommandSwitchesOffAtTheNextPass)
{
  CTestFramework app;
  app.m_Power.bPowerOffTimeoutWorks = TRUE;
  app.m_Power.nPowerOffTimeout = 600;
  app.SetUpPowerManagement(0.0f);
  // The command does not switch off inside the message: it sets the countdown to -1, and the next
  // step switches the monitor off.
  app.MsgProc(nullptr, WM_SYSCOMMAND, SC_MONITORPOWER, 2);
  EXPECT_EQ(-1.0f, app.MonitorPower().GetMonitorCountdown());
  app.StepMonitorCountdown(5.0f);
  EXPECT_EQ(1, app.MonitorPower().IsMonitorOff());
}

TEST(Power, WallpaperFollowsTheMonitorNotifications)
{
  CTestFramework app;
  app.WallpaperOutput().SetWallpaperMode(true);
  SystemParametersInfoA(SPI_SETSCREENSAVERRUNNING, FALSE, nullptr, 0); // no screen saver runs
  app.SetAppActive(true);
  // In wallpaper mode a monitor-off notification makes the app inactive and stops rendering;
  // turning it on restores both.
  SendMonitorSetting(app, 0);
  EXPECT_FALSE(app.MonitorPower().IsMonitorOn());
  EXPECT_FALSE(app.IsAppActive());
  EXPECT_FALSE(app.IsRenderingAllowed());
  SendMonitorSetting(app, 1);
  EXPECT_TRUE(app.MonitorPower().IsMonitorOn());
  EXPECT_TRUE(app.IsAppActive());
  EXPECT_TRUE(app.IsRenderingAllowed());
  // A suspend query is answered TRUE, so the wallpaper does not hold the machine awake.
  EXPECT_EQ(TRUE, app.MsgProc(nullptr, WM_POWERBROADCAST, PBT_APMQUERYSUSPEND, 0));
}

TEST(Power, InputTellsTheManagerToRestartOrStartItsTimer)
{
  // Input while the monitor is on restarts the manager's timer; input that
  // brings the monitor back starts it again.
  HANDLE start = CreateEventA(nullptr, TRUE, FALSE, "Brantwick screensaver manager event start timer");
  HANDLE restart = CreateEventA(nullptr, TRUE, FALSE, "Brantwick screensaver manager event restart timer");
  ASSERT_TRUE(start && restart);
  for (bool monitorOff : {false, true})
  {
    // Both events are reset so that each pass reads only its own signals on a fresh CMonitorPower.
    ResetEvent(start);
    ResetEvent(restart);
    CMonitorPower power;
    power.OpenManagerEvents();
    if (monitorOff)
      power.MarkMonitorOff();
    // OnUserInput reports true only when the input brought the monitor back, and afterwards the
    // monitor is on either way.
    EXPECT_EQ(monitorOff, power.OnUserInput());
    EXPECT_FALSE(power.IsMonitorOff());
    EXPECT_EQ(monitorOff ? WAIT_OBJECT_0 : (DWORD)WAIT_TIMEOUT, WaitForSingleObject(start, 0)) << monitorOff;
    EXPECT_EQ(monitorOff ? (DWORD)WAIT_TIMEOUT : WAIT_OBJECT_0, WaitForSingleObject(restart, 0)) << monitorOff;
    // After the shutdown the manager hears nothing more.
    power.Shutdown();
    ResetEvent(restart);
    power.OnUserInput();
    EXPECT_EQ((DWORD)WAIT_TIMEOUT, WaitForSingleObject(restart, 0));
  }
  CloseHandle(start);
  CloseHandle(restart);
}

TEST(Power, MonitorNotificationsReportOnlyChanges)
{
  CMonitorPower power;
  struct
  {
    DWORD state;
    CMonitorPower::EChange change;
    bool on;
  } steps[] = {{1, CMonitorPower::kUnchanged, true},  {0, CMonitorPower::kTurnedOff, false},
               {0, CMonitorPower::kUnchanged, false}, {2, CMonitorPower::kUnchanged, false},
               {1, CMonitorPower::kTurnedOn, true},   {2, CMonitorPower::kUnchanged, true}};
  // The first step, state 1, reports no change because a fresh object already counts the monitor
  // as on. State 2 never changes the on state, whether it was on or off.
  for (const auto &step : steps)
  {
    EXPECT_EQ(step.change, power.OnMonitorPowerSetting(step.state)) << step.state;
    EXPECT_EQ(step.on, power.IsMonitorOn()) << step.state;
  }
}
