// PowerSystem.h
//
// The power actions and power queries of the framework, behind one object.
// The engine switches monitors off and suspends the computer only through
// it, so that a test can put a harmless stand-in in front of the machine it
// runs on (SetPowerSystem). The default object calls Windows.
#pragma once

#include <windows.h>
#include <winternl.h>
#include <powrprof.h>

class CPowerSystem
{
public:
  virtual ~CPowerSystem() {}

  // Queries.
  virtual BOOL GetLastInputInfo(LASTINPUTINFO *info);
  virtual BOOL GetPowerOffTimeout(int *seconds);
  virtual BOOLEAN GetCurrentPowerPolicies(GLOBAL_POWER_POLICY *global, POWER_POLICY *policy);
  virtual BOOL GetSystemPowerStatus(SYSTEM_POWER_STATUS *status);

  // Actions.
  // Switches every monitor off: broadcast of WM_SYSCOMMAND SC_MONITORPOWER 2.
  virtual void BroadcastMonitorOff();
  virtual BOOLEAN SetSuspendState(BOOLEAN hibernate, BOOLEAN force, BOOLEAN wakeEventsDisabled);
  virtual BOOL SetSystemPowerState(BOOL suspend, BOOL force);
};

// The process-wide power system; the Windows one unless replaced.
CPowerSystem *GetPowerSystem();
// Replaces it (null puts the Windows one back). The caller keeps ownership.
void SetPowerSystem(CPowerSystem *system);
