// MonitorPower.h
//
// The monitor power part of the application: the monitor and sleep
// countdowns of a running screensaver (from the power policy), the events
// of a screensaver manager that runs beside it, and the monitor's power state
// a wallpaper follows (power-setting notifications, or the LCD device). It
// keeps the state and decides; the application does what a decision asks
// (switching the picture off, closing, suspending).
#pragma once

#include <windows.h>

class CMonitorPower
{
public:
  // What a power notification or a poll of the LCD device changed.
  enum EChange
  {
    kUnchanged,
    kTurnedOff,
    kTurnedOn,
  };

  CMonitorPower();
  ~CMonitorPower();
  CMonitorPower(const CMonitorPower &) = delete;
  CMonitorPower &operator=(const CMonitorPower &) = delete;

  // Opens the events of a screensaver manager that runs (an event that does
  // not exist stays closed).
  void OpenManagerEvents();
  // Wallpaper mode: registers window for the monitor's power-setting
  // notifications or, where that fails, opens the LCD device to poll.
  void InitForWallpaper(HWND window);
  // Screensaver mode: the monitor and sleep time-outs of the power policy,
  // counted down from idleSeconds without input before the start.
  void InitForScreensaver(float idleSeconds);
  // Unregisters the notifications, closes the LCD device and the events.
  void Shutdown();

  // The DisableMonitorSleep setting: the monitor stays on (the sleep
  // time-out still counts). Set before InitForScreensaver.
  void DisableMonitorSleep() { m_bDisableMonitorSleep = true; }

  int GetMonitorTimeOut() const { return m_nMonitorTimeOut; }
  int GetIdleTimeOut() const { return m_nIdleTimeOut; }
  float GetMonitorCountdown() const { return m_fMonitorCountdown; }
  float GetIdleCountdown() const { return m_fIdleCountdown; }
  // The screensaver switched the monitor off (until input).
  bool IsMonitorOff() const { return m_bMonitorOff; }
  // The monitor's power state as the wallpaper last learned it.
  bool IsMonitorOn() const { return m_bMonitorOn; }
  bool HasManagerPowerOffEvent() const { return m_hPowerOffEvent != nullptr; }

  // Steps the monitor countdown to now (seconds); with a manager's power-off
  // event the event alone decides. True when the monitor is to be switched
  // off now.
  bool StepMonitorCountdown(float now);
  // The system asked for the monitor to go off: the next step does it.
  void ExpireMonitorCountdown() { m_fMonitorCountdown = -1.0f; }
  // The monitor has been switched off: first the state, then (at the end of
  // the switching) the manager is told its timer stops.
  void MarkMonitorOff() { m_bMonitorOff = true; }
  void TellManagerTimerStopped();

  // Steps the sleep countdown to now (milliseconds). True when it has run
  // out: the machine is to be suspended.
  bool StepIdleCountdown(DWORD now);
  // Neither way of suspending worked: no further tries.
  void GiveUpSuspending() { m_nIdleTimeOut = 0; }

  // Input restarts both countdowns and tells the manager. True when the
  // monitor was off and counts as on again.
  bool OnUserInput();

  // A power-setting notification of the monitor (0 off, 1 on).
  EChange OnMonitorPowerSetting(DWORD state);
  // Wallpaper mode without notifications: asks the LCD device.
  EChange PollLcd();
  bool NeedsPolling() const { return !m_hPowerNotify && m_hLcdDevice != INVALID_HANDLE_VALUE; }

private:
  EChange SetMonitorOn(bool on);

  int m_nMonitorTimeOut;
  float m_fMonitorCountdown;
  bool m_bMonitorOff;
  bool m_bMonitorOn;
  int m_nIdleTimeOut;
  float m_fIdleCountdown;
  bool m_bDisableMonitorSleep;
  float m_fLastMonitorStep;
  bool m_bMonitorStepTaken;
  DWORD m_dwLastIdleTick;
  bool m_bIdleStepTaken;
  HPOWERNOTIFY m_hPowerNotify;
  HANDLE m_hLcdDevice;
  HANDLE m_hTimerStopEvent;
  HANDLE m_hTimerStartEvent;
  HANDLE m_hTimerRestartEvent;
  HANDLE m_hPowerOffEvent;
};
