// D3DApplicationPower.cpp: monitor power and the sleep time-out while the
// screensaver runs, and the monitor's power state in wallpaper mode.
#include "Engine/D3DApplication/D3DApplication.h"

#include <mmsystem.h>

#include "Engine/Utils/Log.h"
#include "D3DApplication/PowerSystem.h"
#include "Engine/Utils/Timer.h"
#include "Engine/Platform/DXErrorText.h"
#include "Engine/Graphics/DXUtil.h"
#include "Engine/Graphics/StateManager.h"

// The monitor power setting, {02731015-4510-4526-99E6-E5A17EBD1AEA}.
static const GUID kMonitorPowerOn = {0x02731015, 0x4510, 0x4526, {0x99, 0xE6, 0xE5, 0xA1, 0x7E, 0xBD, 0x1A, 0xEA}};

// The power-setting broadcast (not in every set of headers).
static const WPARAM kPbtPowerSettingChange = 0x8013;
// Layout of the power-setting broadcast payload that OnPowerBroadcast reads from lParam. Data[1]
// only marks where a variable-length block starts, and DataLength gives its real size, which is
// why the reader checks DataLength before taking a DWORD from Data.
struct TPowerBroadcastSetting
{
  GUID PowerSetting;
  DWORD DataLength;
  UCHAR Data[1];
};

// Gives the seconds left before a time-out fires, after idleSeconds have already passed. For
// example, a time-out of 600 with 45.5 idle seconds gives 554.5. The result goes negative once
// idle time exceeds the time-out, and a zero time-out yields 0 whatever the idle time.
static float CountdownFrom(int timeOut, float idleSeconds)
{
  return timeOut ? (float)timeOut - idleSeconds : 0.0f;
}

// In wallpaper mode this only arranges how monitor on/off changes will be seen, then returns.
// Otherwise it marks a screensaver as running and derives the monitor and idle countdowns, first
// from GetPowerOffTimeout and then, if available, from the active power policy.
void CD3DApplication::SetUpPowerManagement(float idleSeconds)
{
  CPowerSystem *power = GetPowerSystem();
  if (IsWallpaperMode())
  {
    // PollMonitorPower checks this handle: when it is nonzero, changes arrive through
    // OnPowerBroadcast and polling is skipped.
    m_hPowerNotify = RegisterPowerSettingNotification(m_hMainWindow, &kMonitorPowerOn, DEVICE_NOTIFY_WINDOW_HANDLE);
    LogPrintf(MainLog, m_hPowerNotify ? "Register power setting notifications SUCCESSFUL\n"
                                      : "Register power setting notifications FAILED\n");
    if (!m_hPowerNotify)
    {
      // Opened only when registration failed. PollMonitorPower queries it with
      // GetDevicePowerState, and INVALID_HANDLE_VALUE here turns polling off.
      m_hLcdDevice = CreateFileA("\\\\.\\LCD", GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
      LogPrintf(MainLog, m_hLcdDevice != INVALID_HANDLE_VALUE ? "Get monitor device handle SUCCESSFUL\n"
                                                              : "Get monitor device handle FAILED\n");
    }
    return;
  }

  SystemParametersInfoA(SPI_SETSCREENSAVERRUNNING, TRUE, nullptr, 0);

  // The query fails on some systems: no time-out then, not an undefined one.
  int powerOffTimeOut = 0;
  if (!power->GetPowerOffTimeout(&powerOffTimeOut))
    powerOffTimeOut = 0;
  m_nMonitorPowerOffTimeOut = powerOffTimeOut;
  // This is a first estimate; if the policy query below succeeds it replaces both the time-out and
  // this countdown.
  m_fMonitorCountdown = CountdownFrom(m_nMonitorPowerOffTimeOut, idleSeconds);
  LogPrintf(MainLog, "PM: current idle timeout: %f\n", idleSeconds);
  LogPrintf(MainLog, "PM: MonitorPowerOffTimeOut: %i\n", m_nMonitorPowerOffTimeOut);

  if (m_hMonitorPowerTimerStopEvent)
    LogPrintf(MainLog, "PM: Found m_hMonitorPowerTimerStopEvent\n");
  if (m_hMonitorPowerTimerStartEvent)
    LogPrintf(MainLog, "PM: Found m_hMonitorPowerTimerStartEvent\n");
  if (m_hMonitorPowerTimerRestartEvent)
    LogPrintf(MainLog, "PM: Found m_hMonitorPowerTimerRestartEvent\n");
  if (m_hMonitorPowerOffEvent)
    LogPrintf(MainLog, "PM: Found m_hMonitorPowerOffEvent\n");

  GLOBAL_POWER_POLICY global;
  POWER_POLICY policy;
  memset(&global, 0, sizeof(global));
  memset(&policy, 0, sizeof(policy));
  // Policy values take priority over the time-out read above. AC values are used unless the power
  // status reports the AC line as offline (0), so an unknown status keeps the AC values.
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
    // These must be in the same seconds unit as idleSeconds, because CountdownFrom subtracts one
    // from the other.
    m_nMonitorPowerOffTimeOut = (int)user.VideoTimeoutAc;
    m_nIdleTimeOut = (int)user.IdleTimeoutAc;
    SYSTEM_POWER_STATUS status;
    memset(&status, 0, sizeof(status));
    if (power->GetSystemPowerStatus(&status))
    {
      LogPrintf(MainLog, "PM: ACLineStatus: %u\n", (unsigned)status.ACLineStatus);
      if (status.ACLineStatus == 0)
      {
        m_nMonitorPowerOffTimeOut = (int)user.VideoTimeoutDc;
        m_nIdleTimeOut = (int)user.IdleTimeoutDc;
      }
    }
    else
      LogPrintf(MainLog, "PM: GetSystemPowerStatus call failed! Error code: %u\n", (unsigned)GetLastError());
    // Recomputed because either time-out may have changed. In this method the idle countdown is
    // set only here, so a failed policy query leaves it as it was.
    m_fMonitorCountdown = CountdownFrom(m_nMonitorPowerOffTimeOut, idleSeconds);
    m_fIdleCountdown = CountdownFrom(m_nIdleTimeOut, idleSeconds);
  }
  else
    LogPrintf(MainLog, "PM: GetCurrentPowerPolicies call failed! Error code: %u\n", (unsigned)GetLastError());

  // Applied last so it overrides both sources of the time-out. The stored time-out is zeroed too,
  // because OnUserInput reloads the countdown from it.
  if (m_bDisableMonitorSleep)
  {
    m_fMonitorCountdown = 0.0f;
    m_nMonitorPowerOffTimeOut = 0;
    LogPrintf(MainLog, "PM: Disabling monitor sleep mode\n");
  }
}

// now is in seconds. The first call only records a baseline, so it subtracts nothing. When a
// power-off event handle exists, its state replaces the countdown: signalled gives -1, which
// switches off; not yet signalled gives 1; a failed wait leaves the value unchanged. Otherwise
// elapsed time is subtracted, e.g. countdown 2.0, last 10.0, now 10.5 gives 1.5.
void CD3DApplication::StepMonitorCountdown(float now)
{
  if (!m_bMonitorStepTaken)
  {
    m_fLastMonitorStep = now;
    m_bMonitorStepTaken = true;
  }
  if (m_hMonitorPowerOffEvent)
  {
    DWORD wait = WaitForSingleObject(m_hMonitorPowerOffEvent, 0);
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

  // The m_bMonitorOff check stops SwitchMonitorOff from repeating on every step once the monitor
  // is off; OnUserInput clears it.
  if (!m_bMonitorOff && m_fMonitorCountdown < 0.0f)
    SwitchMonitorOff();
}

void CD3DApplication::SwitchMonitorOff()
{
  LogPrintf(MainLog, "PM: sending SC_MONITORPOWER\n");
  m_bMonitorOff = 1;
  if (m_pd3dDevice)
  {
    // Clears to black and keeps presenting without blocking, retrying every millisecond while the
    // device is still drawing. This puts the black frame on screen before the power-off broadcast
    // below.
    m_pd3dDevice->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.0f, 0);
    if (m_bMultiMonitor)
      CopyToOtherMonitors();
    IDirect3DSwapChain9 *chain = nullptr;
    if (SUCCEEDED(m_pd3dDevice->GetSwapChain(0, &chain)))
    {
      while (chain->Present(nullptr, nullptr, nullptr, nullptr, D3DPRESENT_DONOTWAIT) == D3DERR_WASSTILLDRAWING)
        PreciseSleep(1);
      chain->Release();
    }
  }
  if (m_hMainWindow)
    SendMessageA(m_hMainWindow, WM_USER, m_bMonitorOff, 0);
  // Both timers stop here and are restarted in OnUserInput, in the same order.
  DXUtil::AppTimer(DXUtil::TIMER_STOP);
  m_pGlobalTimer->Pause();
  GetPowerSystem()->BroadcastMonitorOff();
  m_bAppActive = 0;
  if (m_hMonitorPowerTimerStopEvent)
    SetEvent(m_hMonitorPowerTimerStopEvent);
  OnMonitorPowerChanged(false);
}

// now is a millisecond tick count, scaled by 0.001 to seconds. The DWORD subtraction happens
// before conversion, so a wrapped counter still gives the right span: last 0xFFFFFF00 and now
// 0x100 give 0x200, which is 512 ms or 0.512 s. While the monitor is off, each call also sleeps
// 500 ms.
void CD3DApplication::StepIdleCountdown(DWORD now)
{
  if (m_bMonitorOff)
    PreciseSleep(500);
  if (!m_bIdleStepTaken)
  {
    m_dwLastIdleTick = now;
    m_bIdleStepTaken = true;
  }
  m_fIdleCountdown -= (float)((DWORD)(now - m_dwLastIdleTick)) * 0.001f;
  m_dwLastIdleTick = now;
  if (m_fIdleCountdown >= 0.0f)
    return;

  // On expiry the app goes inactive and the main window is asked to close, then the system is
  // suspended. If SetSuspendState fails, SetSystemPowerState is tried next. If both fail, the
  // stored time-out is zeroed, and OnUserInput copies that into the countdown on the next input.
  m_bAppActive = 0;
  if (m_hMainWindow)
    PostMessageA(m_hMainWindow, WM_CLOSE, 0, 0);
  LogPrintf(MainLog, "PM: executing SetSuspendState\n");
  CPowerSystem *power = GetPowerSystem();
  if (!power->SetSuspendState(FALSE, FALSE, FALSE))
  {
    LogPrintf(MainLog, "PM: SetSuspendState call failed! Error code: %u\n", (unsigned)GetLastError());
    if (!power->SetSystemPowerState(TRUE, FALSE))
    {
      LogPrintf(MainLog, "PM: SetSystemPowerState call failed! Error code: %u\n", (unsigned)GetLastError());
      m_nIdleTimeOut = 0;
    }
  }
}

// Input resets both countdowns to the full stored time-outs, not through CountdownFrom, since idle
// time is now zero. If the monitor had been switched off, this undoes SwitchMonitorOff's state
// changes and signals the start event. Otherwise only the restart event is signalled.
void CD3DApplication::OnUserInput()
{
  m_fIdleCountdown = (float)m_nIdleTimeOut;
  m_fMonitorCountdown = (float)m_nMonitorPowerOffTimeOut;
  if (m_bMonitorOff)
  {
    LogPrintf(MainLog, "PM: monitor power on\n");
    m_bAppActive = 1;
    m_bMonitorOff = 0;
    if (m_hMainWindow)
      SendMessageA(m_hMainWindow, WM_USER, 0, 0);
    DXUtil::AppTimer(DXUtil::TIMER_START);
    m_pGlobalTimer->Resume();
    if (m_hMonitorPowerTimerStartEvent)
      SetEvent(m_hMonitorPowerTimerStartEvent);
  }
  else if (m_hMonitorPowerTimerRestartEvent)
    SetEvent(m_hMonitorPowerTimerRestartEvent);
}

// Suspend queries are approved, and a resume calls OnResumeFromSuspend. A monitor power-setting
// change updates state only on a real transition (0 for off, 1 for on); other values are ignored.
// The message still goes on to DefWindowProcA.
LRESULT CD3DApplication::OnPowerBroadcast(HWND window, WPARAM wParam, LPARAM lParam)
{
  switch (wParam)
  {
  case PBT_APMQUERYSUSPEND:
    return TRUE;
  case PBT_APMRESUMESUSPEND:
    OnResumeFromSuspend();
    return TRUE;
  case kPbtPowerSettingChange:
  {
    const TPowerBroadcastSetting *setting = (const TPowerBroadcastSetting *)lParam;
    // These checks guard against a null lParam, a different setting, and a payload too short to
    // hold the DWORD read next.
    if (setting && IsEqualGUID(setting->PowerSetting, kMonitorPowerOn) && setting->DataLength >= sizeof(DWORD))
    {
      DWORD state = *(const DWORD *)setting->Data;
      // Comparing with m_bMonitorOn means repeated notices of the same state do not pause or
      // resume the timers twice.
      if (state == 0 && m_bMonitorOn)
      {
        LogPrintf(MainLog, "PBT_POWERSETTINGCHANGE received: Monitor Off\n");
        m_bMonitorOn = false;
        DXUtil::AppTimer(DXUtil::TIMER_STOP);
        m_pGlobalTimer->Pause();
        m_bAppActive = 0;
        OnMonitorPowerChanged(false);
      }
      else if (state == 1 && !m_bMonitorOn)
      {
        LogPrintf(MainLog, "PBT_POWERSETTINGCHANGE received: Monitor On\n");
        m_bMonitorOn = true;
        DXUtil::AppTimer(DXUtil::TIMER_START);
        m_pGlobalTimer->Resume();
        m_bAppActive = 1;
        OnMonitorPowerChanged(true);
      }
    }
    return DefWindowProcA(window, WM_POWERBROADCAST, wParam, lParam);
  }
  default:
    return DefWindowProcA(window, WM_POWERBROADCAST, wParam, lParam);
  }
}

// Used only when notification registration failed and the LCD handle opened. It mirrors
// OnPowerBroadcast's transitions but does not call OnMonitorPowerChanged. A failed query leaves
// the state unchanged.
void CD3DApplication::PollMonitorPower()
{
  if (m_hPowerNotify || m_hLcdDevice == INVALID_HANDLE_VALUE)
    return;
  BOOL on = FALSE;
  if (!GetDevicePowerState(m_hLcdDevice, &on))
    return;
  if (on && !m_bMonitorOn)
  {
    m_bMonitorOn = true;
    DXUtil::AppTimer(DXUtil::TIMER_START);
    m_pGlobalTimer->Resume();
    m_bAppActive = 1;
    LogPrintf(MainLog, "GetDevicePowerState: Monitor On\n");
  }
  else if (!on && m_bMonitorOn)
  {
    m_bMonitorOn = false;
    DXUtil::AppTimer(DXUtil::TIMER_STOP);
    m_pGlobalTimer->Pause();
    m_bAppActive = 0;
    LogPrintf(MainLog, "GetDevicePowerState: Monitor Off\n");
  }
}
