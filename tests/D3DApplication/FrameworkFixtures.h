// FrameworkFixtures.h: stand-ins the framework tests put in front of the
// machine: a clock that reads what the test sets, a power system that only
// records, a Direct3D object that answers from a table of adapters, and a
// real device on a window of its own.
#pragma once

#include "support/FakeClock.h"
#include "support/GTest.h"
#include "support/TestDevice.h"

#include <d3d9.h>

#include <map>
#include <set>
#include <vector>

#include "Engine/Framework/D3DApplication.h"
#include "Framework/PowerSystem.h"
#include "Engine/Utils/Timer.h"

// A clock whose time the test sets; SetTime is what the framework does to it.
using TestSupport::CFakeClock;

// Records power actions; answers queries from its fields.
class CFakePowerSystem : public CPowerSystem
{
public:
  BOOL bPowerOffTimeoutWorks = FALSE;
  int nPowerOffTimeout = 0;
  BOOLEAN bPoliciesWork = FALSE;
  USER_POWER_POLICY User = {};
  BOOL bPowerStatusWorks = TRUE;
  BYTE nACLineStatus = 1;
  BOOLEAN bSuspendWorks = TRUE;
  BOOL bSystemPowerStateWorks = TRUE;

  int nMonitorOffBroadcasts = 0;
  int nSuspendCalls = 0;
  int nSystemPowerStateCalls = 0;

  BOOL GetLastInputInfo(LASTINPUTINFO *info) override
  {
    info->dwTime = GetTickCount();
    return TRUE;
  }
  BOOL GetPowerOffTimeout(int *seconds) override
  {
    if (bPowerOffTimeoutWorks)
      *seconds = nPowerOffTimeout;
    return bPowerOffTimeoutWorks;
  }
  BOOLEAN GetCurrentPowerPolicies(GLOBAL_POWER_POLICY *, POWER_POLICY *policy) override
  {
    if (bPoliciesWork)
      policy->user = User;
    return bPoliciesWork;
  }
  BOOL GetSystemPowerStatus(SYSTEM_POWER_STATUS *status) override
  {
    status->ACLineStatus = nACLineStatus;
    return bPowerStatusWorks;
  }
  void BroadcastMonitorOff() override { ++nMonitorOffBroadcasts; }
  BOOLEAN SetSuspendState(BOOLEAN, BOOLEAN, BOOLEAN) override
  {
    ++nSuspendCalls;
    return bSuspendWorks;
  }
  BOOL SetSystemPowerState(BOOL, BOOL) override
  {
    ++nSystemPowerStateCalls;
    return bSystemPowerStateWorks;
  }
};

// One adapter of the fake Direct3D object.
struct TFakeAdapter
{
  std::string strDeviceName = "\\\\.\\DISPLAY1";
  std::string strDescription = "Fake adapter";
  D3DDISPLAYMODE Desktop = {1024, 768, 60, D3DFMT_X8R8G8B8};
  std::map<D3DFORMAT, std::vector<D3DDISPLAYMODE>> Modes;
  D3DCAPS9 Caps = {};
  std::set<D3DFORMAT> DisplayFormats = {D3DFMT_X8R8G8B8, D3DFMT_R5G6B5};
  std::set<D3DFORMAT> DepthFormats = {D3DFMT_D24S8, D3DFMT_D24X8, D3DFMT_D16};

  TFakeAdapter()
  {
    Caps.DevCaps = D3DDEVCAPS_HWTRANSFORMANDLIGHT;
    Caps.VertexShaderVersion = D3DVS_VERSION(3, 0);
    Caps.PixelShaderVersion = D3DPS_VERSION(3, 0);
    Caps.NumberOfAdaptersInGroup = 1;
  }
};

class CFakeDirect3D9 : public IDirect3D9
{
public:
  std::vector<TFakeAdapter> Adapters;

  STDMETHOD_(HRESULT, QueryInterface)(REFIID, void **) override { return E_NOINTERFACE; }
  STDMETHOD_(ULONG, AddRef)() override { return 1; }
  STDMETHOD_(ULONG, Release)() override { return 1; }
  STDMETHOD(RegisterSoftwareDevice)(void *) override { return E_NOTIMPL; }
  STDMETHOD_(UINT, GetAdapterCount)() override { return (UINT)Adapters.size(); }
  STDMETHOD(GetAdapterIdentifier)(UINT a, DWORD, D3DADAPTER_IDENTIFIER9 *id) override
  {
    if (a >= Adapters.size())
      return D3DERR_INVALIDCALL;
    memset(id, 0, sizeof(*id));
    lstrcpynA(id->DeviceName, Adapters[a].strDeviceName.c_str(), sizeof(id->DeviceName));
    lstrcpynA(id->Description, Adapters[a].strDescription.c_str(), sizeof(id->Description));
    return S_OK;
  }
  STDMETHOD_(UINT, GetAdapterModeCount)(UINT a, D3DFORMAT f) override
  {
    if (a >= Adapters.size() || !Adapters[a].Modes.count(f))
      return 0;
    return (UINT)Adapters[a].Modes[f].size();
  }
  STDMETHOD(EnumAdapterModes)(UINT a, D3DFORMAT f, UINT m, D3DDISPLAYMODE *mode) override
  {
    if (m >= GetAdapterModeCount(a, f))
      return D3DERR_INVALIDCALL;
    *mode = Adapters[a].Modes[f][m];
    return S_OK;
  }
  STDMETHOD(GetAdapterDisplayMode)(UINT a, D3DDISPLAYMODE *mode) override
  {
    if (a >= Adapters.size())
      return D3DERR_INVALIDCALL;
    *mode = Adapters[a].Desktop;
    return S_OK;
  }
  STDMETHOD(CheckDeviceType)(UINT a, D3DDEVTYPE, D3DFORMAT display, D3DFORMAT, BOOL) override
  {
    return a < Adapters.size() && Adapters[a].DisplayFormats.count(display) ? S_OK : D3DERR_NOTAVAILABLE;
  }
  STDMETHOD(CheckDeviceFormat)(UINT a, D3DDEVTYPE, D3DFORMAT, DWORD usage, D3DRESOURCETYPE, D3DFORMAT f) override
  {
    if (a >= Adapters.size())
      return D3DERR_INVALIDCALL;
    if (usage & D3DUSAGE_DEPTHSTENCIL)
      return Adapters[a].DepthFormats.count(f) ? S_OK : D3DERR_NOTAVAILABLE;
    return S_OK;
  }
  STDMETHOD(CheckDeviceMultiSampleType)(UINT, D3DDEVTYPE, D3DFORMAT, BOOL, D3DMULTISAMPLE_TYPE, DWORD *levels) override
  {
    if (MultiSampleLevels == 0)
      return D3DERR_NOTAVAILABLE;
    if (levels)
      *levels = MultiSampleLevels;
    return S_OK;
  }
  // The quality levels of nonmaskable multisampling (0: none).
  DWORD MultiSampleLevels = 0;
  STDMETHOD(CheckDepthStencilMatch)(UINT a, D3DDEVTYPE, D3DFORMAT, D3DFORMAT, D3DFORMAT f) override
  {
    return a < Adapters.size() && Adapters[a].DepthFormats.count(f) ? S_OK : D3DERR_NOTAVAILABLE;
  }
  STDMETHOD(CheckDeviceFormatConversion)(UINT, D3DDEVTYPE, D3DFORMAT, D3DFORMAT) override { return S_OK; }
  STDMETHOD(GetDeviceCaps)(UINT a, D3DDEVTYPE, D3DCAPS9 *caps) override
  {
    if (a >= Adapters.size())
      return D3DERR_INVALIDCALL;
    *caps = Adapters[a].Caps;
    return S_OK;
  }
  STDMETHOD_(HMONITOR, GetAdapterMonitor)(UINT) override { return nullptr; }
  STDMETHOD(CreateDevice)(UINT, D3DDEVTYPE, HWND, DWORD, D3DPRESENT_PARAMETERS *, IDirect3DDevice9 **) override
  {
    return D3DERR_NOTAVAILABLE;
  }
};

// A framework object for tests: its power system is a recorder, and it
// forgets a Direct3D object of the test before it goes.
class CTestFramework : public CD3DApplication
{
public:
  explicit CTestFramework(const std::string &commandLine = std::string()) : CD3DApplication(commandLine)
  {
    SetPowerSystem(&m_Power);
  }
  ~CTestFramework() override
  {
    SetPowerSystem(nullptr);
  }
  // The steps of the run that the tests drive one at a time.
  using CD3DApplication::ChooseDepthFormat;
  using CD3DApplication::CaptureTestingFrame;
  using CD3DApplication::CreateMainWindow;
  using CD3DApplication::DeleteRenderToDesktop;
  using CD3DApplication::EnumerateAdapters;
  using CD3DApplication::FindDesktopParent;
  using CD3DApplication::GetTestingFrame;
  using CD3DApplication::InitDevice;
  using CD3DApplication::IsRenderingAllowed;
  using CD3DApplication::kUsageReportExitWait;
  using CD3DApplication::PresentFrame;
  using CD3DApplication::ReleaseTestingFrame;
  using CD3DApplication::RenderFrame;
  using CD3DApplication::SaveTestingScreenshot;
  using CD3DApplication::SetUpPowerManagement;
  using CD3DApplication::ShowError;
  using CD3DApplication::StepIdleCountdown;
  using CD3DApplication::StepMonitorCountdown;
  using CD3DApplication::WaitForUsageReportRequests;

  CFakePowerSystem m_Power;
};

// A real device on a hidden window of its own (Xvfb), without a depth buffer.
class CRealDevice : public TestSupport::CTestWindowDevice
{
public:
  CRealDevice(UINT width = 64, UINT height = 64);
};
