// MonitorPower.cpp: the monitor and sleep countdowns, the screensaver
// manager's events and the monitor's power state.
#include "Engine/Framework/MonitorPower.h"

#include "Engine/Utils/Log.h"
#include "Framework/PowerSystem.h"

// The monitor power setting, {02731015-4510-4526-99E6-E5A17EBD1AEA}.
static const GUID kMonitorPowerOn = {0x02731015, 0x4510, 0x4526, {0x99, 0xE6, 0xE5, 0xA1, 0x7E, 0xBD, 0x1A, 0xEA}};

// A time-out of zero stands for "no time-out", so its countdown stays at zero instead of going
// negative; otherwise the idle time already spent counts against it, e.g. 600 s with 45 s idle
// gives 555.
static float CountdownFrom(int timeOut, float idleSeconds)
{
  return timeOut ? (float)timeOut - idleSeconds : 0.0f;
}

CMonitorPower::CMonitorPower()
  : m_nMonitorTimeOut(0), m_fMonitorCountdown(0.0f), m_bMonitorOff(false), m_bMonitorOn(true), m_nIdleTimeOut(0),
    m_fIdleCountdown(0.0f), m_bDisableMonitorSleep(false), m_fLastMonitorStep(0.0f), m_bMonitorStepTaken(false),
    m_dwLastIdleTick(0), m_bIdleStepTaken(false), m_hPowerNotify(nullptr), m_hLcdDevice(INVALID_HANDLE_VALUE),
    m_hTimerStopEvent(nullptr), m_hTimerStartEvent(nullptr), m_hTimerRestartEvent(nullptr),
    m_hPowerOffEvent(nullptr)
{
}

CMonitorPower::~CMonitorPower()
{
  // Shutdown nulls every handle it closes, so running it here after an explicit call closes
  // nothing twice.
  Shutdown();
}

void CMonitorPower::OpenManagerEvents()
{
  // Each open fails with a null handle when the screensaver manager has not created the event;
  // every later use checks for null. The three timer events only need EVENT_MODIFY_STATE for
  // SetEvent.
  m_hTimerStopEvent = OpenEventA(EVENT_MODIFY_STATE, FALSE, "Brantwick screensaver manager event stop timer");
  m_hTimerStartEvent = OpenEventA(EVENT_MODIFY_STATE, FALSE, "Brantwick screensaver manager event start timer");
  m_hTimerRestartEvent = OpenEventA(EVENT_MODIFY_STATE, FALSE, "Brantwick screensaver manager event restart timer");
  // Only waited on, never set, so SYNCHRONIZE is enough.
  m_hPowerOffEvent = OpenEventA(SYNCHRONIZE, FALSE, "Brantwick screensaver manager event monitor power off");
}

void CMonitorPower::Shutdown()
{
  HANDLE *events[] = {&m_hTimerStopEvent, &m_hTimerStartEvent, &m_hTimerRestartEvent, &m_hPowerOffEvent};
  for (HANDLE *event : events)
    if (*event)
    {
      CloseHandle(*event);
      *event = nullptr;
    }
  if (m_hPowerNotify)
  {
    UnregisterPowerSettingNotification(m_hPowerNotify);
    m_hPowerNotify = nullptr;
  }
  if (m_hLcdDevice != INVALID_HANDLE_VALUE)
  {
    CloseHandle(m_hLcdDevice);
    m_hLcdDevice = INVALID_HANDLE_VALUE;
  }
}

void CMonitorPower::InitForWallpaper(HWND window)
{
  // Power setting changes for the monitor go as messages to this window and reach
  // OnMonitorPowerSetting.
  m_hPowerNotify = RegisterPowerSettingNotification(window, &kMonitorPowerOn, DEVICE_NOTIFY_WINDOW_HANDLE);
  LogPrintf(MainLog, m_hPowerNotify ? "Register power setting notifications SUCCESSFUL\n"
                                    : "Register power setting notifications FAILED\n");
  // Without notifications the LCD device handle is opened instead, for PollLcd to ask its power
  // state.
  if (!m_hPowerNotify)
  {
    m_hLcdDevice = CreateFileA("\\\\.\\LCD", GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    LogPrintf(MainLog, m_hLcdDevice != INVALID_HANDLE_VALUE ? "Get monitor device handle SUCCESSFUL\n"
                                                            : "Get monitor device handle FAILED\n");
  }
}

void CMonitorPower::InitForScreensaver(float idleSeconds)
{
  CPowerSystem *power = GetPowerSystem();
  // The query fails on some systems: no time-out then, not an undefined one.
  int powerOffTimeOut = 0;
  // The value is only read on success, so a failed query is forced back to zero.
  if (!power->GetPowerOffTimeout(&powerOffTimeOut))
    powerOffTimeOut = 0;
  m_nMonitorTimeOut = powerOffTimeOut;
  m_fMonitorCountdown = CountdownFrom(m_nMonitorTimeOut, idleSeconds);
  LogPrintf(MainLog, "PM: current idle timeout: %f\n", idleSeconds);
  LogPrintf(MainLog, "PM: MonitorPowerOffTimeOut: %i\n", m_nMonitorTimeOut);

  if (m_hTimerStopEvent)
    LogPrintf(MainLog, "PM: Found m_hMonitorPowerTimerStopEvent\n");
  if (m_hTimerStartEvent)
    LogPrintf(MainLog, "PM: Found m_hMonitorPowerTimerStartEvent\n");
  if (m_hTimerRestartEvent)
    LogPrintf(MainLog, "PM: Found m_hMonitorPowerTimerRestartEvent\n");
  if (m_hPowerOffEvent)
    LogPrintf(MainLog, "PM: Found m_hMonitorPowerOffEvent\n");

  GLOBAL_POWER_POLICY global;
  POWER_POLICY policy;
  memset(&global, 0, sizeof(global));
  memset(&policy, 0, sizeof(policy));
  if (power->GetCurrentPowerPolicies(&global, &policy))
  {
    const USER_POWER_POLICY &user = policy.user;
    LogPrintf(MainLog, "PM: IdleAc.Action: %u\n", (unsigned)user.IdleAc.Action);
    LogPrintf(MainLog, "PM: IdleDc.Action: %u\n", (unsigned)user.IdleDc.Action);
    LogPrintf(MainLog, "PM: IdleAc.Flags: %u\n", (unsigned)user.IdleAc.Flags);
    LogPrintf(MainLog, "PM: IdleDc.Flags: %u\n", (unsigned)user.IdleDc.Flags);
    LogPrintf(MainLog, "PM: IdleAc.EventCode: %u\n", (unsigned)user.IdleAc.EventCode);
    LogPrintf(MainLog, "PM: IdleDc.EventCode: %u\n", (unsigned)user.IdleDc.EventCode);
    LogPrintf(MainLog, "PM: IdleTimeoutAc: %u\n", (unsigned)user.IdleTimeoutAc);
    LogPrintf(MainLog, "PM: IdleTimeoutDc: %u\n", (unsigned)user.IdleTimeoutDc);
    LogPrintf(MainLog, "PM: VideoTimeoutAc: %u\n", (unsigned)user.VideoTimeoutAc);
    LogPrintf(MainLog, "PM: VideoTimeoutDc: %u\n", (unsigned)user.VideoTimeoutDc);
    // The policy's video time-out replaces the one read above; the AC values are the default.
    m_nMonitorTimeOut = (int)user.VideoTimeoutAc;
    m_nIdleTimeOut = (int)user.IdleTimeoutAc;
    SYSTEM_POWER_STATUS status;
    memset(&status, 0, sizeof(status));
    if (power->GetSystemPowerStatus(&status))
    {
      LogPrintf(MainLog, "PM: ACLineStatus: %u\n", (unsigned)status.ACLineStatus);
      // ACLineStatus 0 means the machine is on battery, so the DC time-outs apply; if the status
      // query fails the AC values stay.
      if (status.ACLineStatus == 0)
      {
        m_nMonitorTimeOut = (int)user.VideoTimeoutDc;
        m_nIdleTimeOut = (int)user.IdleTimeoutDc;
      }
    }
    else
      LogPrintf(MainLog, "PM: GetSystemPowerStatus call failed! Error code: %u\n", (unsigned)GetLastError());
    // When the policy query fails, these two lines are skipped and the idle countdown keeps its
    // earlier value.
    m_fMonitorCountdown = CountdownFrom(m_nMonitorTimeOut, idleSeconds);
    m_fIdleCountdown = CountdownFrom(m_nIdleTimeOut, idleSeconds);
  }
  else
    LogPrintf(MainLog, "PM: GetCurrentPowerPolicies call failed! Error code: %u\n", (unsigned)GetLastError());

  // Disabling wins over every time-out read above, including the policy's.
  if (m_bDisableMonitorSleep)
  {
    m_fMonitorCountdown = 0.0f;
    m_nMonitorTimeOut = 0;
    LogPrintf(MainLog, "PM: Disabling monitor sleep mode\n");
  }
}

bool CMonitorPower::StepMonitorCountdown(float now)
{
  // The first call only seeds the reference time, so it subtracts nothing.
  if (!m_bMonitorStepTaken)
  {
    m_fLastMonitorStep = now;
    m_bMonitorStepTaken = true;
  }
  // When the manager's power-off event exists, it alone decides: signalled forces the countdown to
  // -1 (expired), not signalled to 1; a failed wait leaves it as it was.
  if (m_hPowerOffEvent)
  {
    DWORD wait = WaitForSingleObject(m_hPowerOffEvent, 0);
    if (wait == WAIT_OBJECT_0)
    {
      m_fMonitorCountdown = -1.0f;
      LogPrintf(MainLog, "PM: m_hMonitorPowerOffEvent is signaling\n");
    }
    else if (wait == WAIT_TIMEOUT)
      m_fMonitorCountdown = 1.0f;
  }
  else
    m_fMonitorCountdown -= now - m_fLastMonitorStep;
  m_fLastMonitorStep = now;
  // True only while the monitor is not already marked off, so an expired countdown is reported
  // once per power-off.
  return !m_bMonitorOff && m_fMonitorCountdown < 0.0f;
}

void CMonitorPower::TellManagerTimerStopped()
{
  if (m_hTimerStopEvent)
    SetEvent(m_hTimerStopEvent);
}

bool CMonitorPower::StepIdleCountdown(DWORD now)
{
  if (!m_bIdleStepTaken)
  {
    m_dwLastIdleTick = now;
    m_bIdleStepTaken = true;
  }
  // The unsigned subtraction survives tick wraparound: last 0xFFFFFF00 and now 0x100 give 0x200 =
  // 512 ms, i.e. 0.512 s.
  m_fIdleCountdown -= (float)((DWORD)(now - m_dwLastIdleTick)) * 0.001f;
  m_dwLastIdleTick = now;
  return m_fIdleCountdown < 0.0f;
}

bool CMonitorPower::OnUserInput()
{
  // Any input restarts both countdowns from their full time-outs.
  m_fIdleCountdown = (float)m_nIdleTimeOut;
  m_fMonitorCountdown = (float)m_nMonitorTimeOut;
  if (!m_bMonitorOff)
  {
    // With the monitor still on, the manager is only told to restart its timer and the caller gets
    // false.
    if (m_hTimerRestartEvent)
      SetEvent(m_hTimerRestartEvent);
    return false;
  }
  LogPrintf(MainLog, "PM: monitor power on\n");
  m_bMonitorOff = false;
  // The monitor was off: it is marked on, the manager is told to start its timer again, and true
  // tells the caller the monitor came back.
  if (m_hTimerStartEvent)
    SetEvent(m_hTimerStartEvent);
  return true;
}

CMonitorPower::EChange CMonitorPower::SetMonitorOn(bool on)
{
  // A repeated state reports no change, so callers log and act only on real transitions.
  if (on == m_bMonitorOn)
    return kUnchanged;
  m_bMonitorOn = on;
  return on ? kTurnedOn : kTurnedOff;
}

CMonitorPower::EChange CMonitorPower::OnMonitorPowerSetting(DWORD state)
{
  // 0 means off and 1 means on; any other value, or a state the object already holds, is reported
  // as unchanged.
  if (state == 0 && m_bMonitorOn)
  {
    LogPrintf(MainLog, "PBT_POWERSETTINGCHANGE received: Monitor Off\n");
    return SetMonitorOn(false);
  }
  if (state == 1 && !m_bMonitorOn)
  {
    LogPrintf(MainLog, "PBT_POWERSETTINGCHANGE received: Monitor On\n");
    return SetMonitorOn(true);
  }
  return kUnchanged;
}

CMonitorPower::EChange CMonitorPower::PollLcd()
{
  if (!NeedsPolling())
    return kUnchanged;
  BOOL on = FALSE;
  // A failed query reports no change rather than guessing a state.
  if (!GetDevicePowerState(m_hLcdDevice, &on))
    return kUnchanged;
  EChange change = SetMonitorOn(on != FALSE);
  if (change != kUnchanged)
    LogPrintf(MainLog, change == kTurnedOn ? "GetDevicePowerState: Monitor On\n" : "GetDevicePowerState: Monitor Off\n");
  return change;
}
