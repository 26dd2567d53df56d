// PowerSystem.cpp: the Windows power calls behind the framework's power
// management.
#include "Framework/PowerSystem.h"

namespace
{
  CPowerSystem g_WindowsPowerSystem;
  // Points at the Windows implementation until SetPowerSystem changes it.
  CPowerSystem *g_pPowerSystem = &g_WindowsPowerSystem;
}

CPowerSystem *GetPowerSystem()
{
  return g_pPowerSystem;
}

void SetPowerSystem(CPowerSystem *system)
{
  // Null puts the Windows object back, so the pointer is never null.
  g_pPowerSystem = system ? system : &g_WindowsPowerSystem;
}

BOOL CPowerSystem::GetLastInputInfo(LASTINPUTINFO *info)
{
  return ::GetLastInputInfo(info);
}

BOOL CPowerSystem::GetPowerOffTimeout(int *seconds)
{
  // Fills seconds only on success; callers check the result.
  return SystemParametersInfoA(SPI_GETPOWEROFFTIMEOUT, 0, seconds, 0);
}

BOOLEAN CPowerSystem::GetCurrentPowerPolicies(GLOBAL_POWER_POLICY *global, POWER_POLICY *policy)
{
  return ::GetCurrentPowerPolicies(global, policy);
}

BOOL CPowerSystem::GetSystemPowerStatus(SYSTEM_POWER_STATUS *status)
{
  return ::GetSystemPowerStatus(status);
}

void CPowerSystem::BroadcastMonitorOff()
{
  // SendNotifyMessage returns without waiting for windows of other threads to handle the
  // broadcast.
  SendNotifyMessageA(HWND_BROADCAST, WM_SYSCOMMAND, SC_MONITORPOWER, 2);
}

BOOLEAN CPowerSystem::SetSuspendState(BOOLEAN hibernate, BOOLEAN force, BOOLEAN wakeEventsDisabled)
{
  return ::SetSuspendState(hibernate, force, wakeEventsDisabled);
}

BOOL CPowerSystem::SetSystemPowerState(BOOL suspend, BOOL force)
{
  return ::SetSystemPowerState(suspend, force);
}
