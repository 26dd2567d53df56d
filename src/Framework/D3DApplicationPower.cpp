// D3DApplicationPower.cpp: what the application does when the monitor power
// part decides: the picture off and on, the close and the suspend, and the
// power broadcasts of the window.
#include "Engine/Framework/D3DApplication.h"

#include <mmsystem.h>

#include "Engine/Utils/Log.h"
#include "Framework/PowerSystem.h"
#include "Engine/Utils/Timer.h"
#include "Engine/Graphics/DXUtil.h"
#include "Engine/Framework/MonitorPower.h"
#include "Engine/Framework/DisplayDevice.h"
#include "Engine/Framework/DisplayList.h"
#include "Engine/Framework/WallpaperOutput.h"

// The monitor power setting, {02731015-4510-4526-99E6-E5A17EBD1AEA}.
static const GUID kMonitorPowerOn = {0x02731015, 0x4510, 0x4526, {0x99, 0xE6, 0xE5, 0xA1, 0x7E, 0xBD, 0x1A, 0xEA}};

// The power-setting broadcast (not in every set of headers).
static const WPARAM kPbtPowerSettingChange = 0x8013;
struct TPowerBroadcastSetting
{
  GUID PowerSetting;
  DWORD DataLength;
  UCHAR Data[1];
};

void CD3DApplication::SetUpPowerManagement(float idleSeconds)
{
  if (WallpaperOutput().IsWallpaperMode())
  {
    m_pMonitorPower->InitForWallpaper(m_hMainWindow);
    return;
  }
  SystemParametersInfoA(SPI_SETSCREENSAVERRUNNING, TRUE, nullptr, 0);
  m_pMonitorPower->InitForScreensaver(idleSeconds);
}

void CD3DApplication::StepMonitorCountdown(float now)
{
  if (m_pMonitorPower->StepMonitorCountdown(now))
    SwitchMonitorOff();
}

void CD3DApplication::SwitchMonitorOff()
{
  LogPrintf(MainLog, "PM: sending SC_MONITORPOWER\n");
  m_pMonitorPower->MarkMonitorOff();
  if (Device().GetDevice())
  {
    Device().GetDevice()->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.0f, 0);
    if (Displays().IsMultiMonitor())
      Device().CopyToOtherMonitors();
    IDirect3DSwapChain9 *chain = nullptr;
    if (SUCCEEDED(Device().GetDevice()->GetSwapChain(0, &chain)))
    {
      while (chain->Present(nullptr, nullptr, nullptr, nullptr, D3DPRESENT_DONOTWAIT) == D3DERR_WASSTILLDRAWING)
        PreciseSleep(1);
      chain->Release();
    }
  }
  if (m_hMainWindow)
    SendMessageA(m_hMainWindow, WM_USER, 1, 0);
  DXUtil::AppTimer(DXUtil::TIMER_STOP);
  m_pGlobalTimer->Pause();
  GetPowerSystem()->BroadcastMonitorOff();
  m_bAppActive = 0;
  m_pMonitorPower->TellManagerTimerStopped();
  OnMonitorPowerChanged(false);
}

void CD3DApplication::StepIdleCountdown(DWORD now)
{
  if (m_pMonitorPower->IsMonitorOff())
    PreciseSleep(500);
  if (!m_pMonitorPower->StepIdleCountdown(now))
    return;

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
      m_pMonitorPower->GiveUpSuspending();
    }
  }
}

void CD3DApplication::OnUserInput()
{
  if (!m_pMonitorPower->OnUserInput())
    return;
  m_bAppActive = 1;
  if (m_hMainWindow)
    SendMessageA(m_hMainWindow, WM_USER, 0, 0);
  DXUtil::AppTimer(DXUtil::TIMER_START);
  m_pGlobalTimer->Resume();
}

void CD3DApplication::ApplyMonitorPower(bool on)
{
  DXUtil::AppTimer(on ? DXUtil::TIMER_START : DXUtil::TIMER_STOP);
  if (on)
    m_pGlobalTimer->Resume();
  else
    m_pGlobalTimer->Pause();
  m_bAppActive = on ? 1 : 0;
}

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
    if (setting && IsEqualGUID(setting->PowerSetting, kMonitorPowerOn) && setting->DataLength >= sizeof(DWORD))
    {
      CMonitorPower::EChange change = m_pMonitorPower->OnMonitorPowerSetting(*(const DWORD *)setting->Data);
      if (change != CMonitorPower::kUnchanged)
      {
        ApplyMonitorPower(change == CMonitorPower::kTurnedOn);
        OnMonitorPowerChanged(change == CMonitorPower::kTurnedOn);
      }
    }
    return DefWindowProcA(window, WM_POWERBROADCAST, wParam, lParam);
  }
  default:
    return DefWindowProcA(window, WM_POWERBROADCAST, wParam, lParam);
  }
}

void CD3DApplication::PollMonitorPower()
{
  CMonitorPower::EChange change = m_pMonitorPower->PollLcd();
  if (change != CMonitorPower::kUnchanged)
    ApplyMonitorPower(change == CMonitorPower::kTurnedOn);
}
