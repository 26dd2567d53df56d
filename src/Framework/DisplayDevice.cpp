// DisplayDevice.cpp: the device made on the display part's adapters and
// monitors, its chain of fallbacks, its reset and the copy to the further
// monitors.
#include "Engine/Framework/DisplayDevice.h"

#include <algorithm>

#include "Engine/Framework/D3DUtils.h"
#include "Engine/Graphics/StateManager.h"
#include "Engine/Platform/DXErrorText.h"
#include "Engine/Utils/Log.h"
#include "Engine/Utils/TextFormat.h"
#include "Engine/Utils/Node.h"
#include "Engine/Utils/ProgramContract.h"
#include "Engine/Framework/DisplayList.h"

RECT ComputeCropRect(UINT mainWidth, UINT mainHeight, UINT otherWidth, UINT otherHeight)
{
  RECT rect = {0, 0, (LONG)mainWidth, (LONG)mainHeight};
  if (!otherWidth || !otherHeight)
    return rect;
  float W = (float)mainWidth, H = (float)mainHeight, w = (float)otherWidth, h = (float)otherHeight;
  float widthAtMainHeight = H / h * w;
  if (W > widthAtMainHeight)
  {
    LONG x = (LONG)((W - widthAtMainHeight) / 2.0f);
    rect.left = x;
    rect.right = (LONG)(x + widthAtMainHeight);
  }
  else
  {
    float heightAtMainWidth = W / w * h;
    LONG y = (LONG)((H - heightAtMainWidth) / 2.0f);
    rect.top = y;
    rect.bottom = (LONG)(y + heightAtMainWidth);
  }
  return rect;
}

// ---------------------------------------------------------------------------

CDisplayDevice::CDisplayDevice(CDisplayList &displays)
  : m_Displays(displays), m_pDevice(nullptr), m_bGroupDevice(false), m_bWindowed(false), m_hFocusWindow(nullptr),
    m_DepthFormat(D3DFMT_UNKNOWN), m_nSwapChainCount(0)
{
  memset(&m_PresentParams, 0, sizeof(m_PresentParams));
  memset(&m_Caps, 0, sizeof(m_Caps));
  memset(m_SwapChains, 0, sizeof(m_SwapChains));
}

CDisplayDevice::~CDisplayDevice()
{
  // A device put in from outside (UseDevice) is taken out by its owner
  // first; only the swap chains are still the part's here.
  ReleaseSwapChains();
}

void CDisplayDevice::ReleaseSwapChains()
{
  for (int i = 0; i < kMaxSwapChains; ++i)
    if (m_SwapChains[i])
    {
      m_SwapChains[i]->Release();
      m_SwapChains[i] = nullptr;
    }
  m_nSwapChainCount = 0;
}

void CDisplayDevice::ResizeBackBuffer(UINT width, UINT height)
{
  m_PresentParams.BackBufferWidth = width;
  m_PresentParams.BackBufferHeight = height;
}

HWND CDisplayDevice::WindowOfAdapter(int adapter) const
{
  int monitor = m_Displays.FindMonitorOfAdapter(adapter);
  if (monitor < 0 || !m_Displays.GetMonitor(monitor).hWindow)
    return m_Setup.hMainWindow;
  return m_Displays.GetMonitor(monitor).hWindow;
}

// The present parameters of the main head for the chosen mode.
void CDisplayDevice::FillPresentParams(const CDisplayList::TAdapterInfo &adapterInfo,
                                       const CDisplayList::TDeviceInfo &deviceInfo,
                                       const CDisplayList::TModeInfo &mode)
{
  memset(&m_PresentParams, 0, sizeof(m_PresentParams));
  m_PresentParams.Windowed = m_bWindowed;
  m_PresentParams.BackBufferCount = 1;
  m_PresentParams.SwapEffect = D3DSWAPEFFECT_DISCARD;
  m_PresentParams.EnableAutoDepthStencil = m_Displays.IsMultiMonitor() ? FALSE : m_Setup.bUseDepthBuffer;
  m_PresentParams.AutoDepthStencilFormat = mode.DepthStencilFormat;
  m_PresentParams.hDeviceWindow = m_Setup.hMainWindow;
  m_PresentParams.MultiSampleType = D3DMULTISAMPLE_NONE;
  if (m_Setup.bMultiSample)
  {
    DWORD levels = 0;
    HRESULT check = m_Setup.pD3D->CheckDeviceMultiSampleType(m_Displays.GetCurrentMonitor(), deviceInfo.DeviceType,
                                                             adapterInfo.DesktopMode.Format, m_PresentParams.Windowed,
                                                             D3DMULTISAMPLE_NONMASKABLE, &levels);
    if (SUCCEEDED(check) && levels > 0)
    {
      // The stored level is taken as unsigned (-1 asks for the highest) and
      // cut to the device's levels.
      DWORD wanted = (DWORD)m_Setup.nMultiSampleQuality;
      m_PresentParams.MultiSampleType = D3DMULTISAMPLE_NONMASKABLE;
      m_PresentParams.MultiSampleQuality = std::min(wanted, levels - 1);
      if (wanted > levels - 1)
        LogSettingOnce("Settings: AntialiasingQualityLevel is " + std::to_string(m_Setup.nMultiSampleQuality) +
                       (m_Setup.nMultiSampleQuality < 0 ? " (" + std::to_string(wanted) + " as unsigned)" : "") +
                       ", above the device's highest level " + std::to_string(levels - 1) + "; " +
                       std::to_string(levels - 1) + " is used\n");
    }
    else
      LogPrintf(MainLog, "Multisampling is not available: %s\n", GetDXErrorName(check));
  }
  m_PresentParams.PresentationInterval = m_Setup.bVSync ? D3DPRESENT_INTERVAL_ONE : D3DPRESENT_INTERVAL_IMMEDIATE;
  if (m_Setup.bDesktopBackBuffer)
  {
    m_PresentParams.BackBufferWidth = adapterInfo.DesktopMode.Width;
    m_PresentParams.BackBufferHeight = adapterInfo.DesktopMode.Height;
    m_PresentParams.BackBufferFormat = adapterInfo.DesktopMode.Format;
  }
  else if (m_bWindowed)
  {
    RECT client = {0, 0, 0, 0};
    GetClientRect(m_Setup.hMainWindow, &client);
    m_PresentParams.BackBufferWidth = client.right - client.left;
    m_PresentParams.BackBufferHeight = client.bottom - client.top;
    m_PresentParams.BackBufferFormat = adapterInfo.DesktopMode.Format;
  }
  else
  {
    m_PresentParams.BackBufferWidth = mode.nWidth;
    m_PresentParams.BackBufferHeight = mode.nHeight;
    m_PresentParams.BackBufferFormat = mode.Format;
    m_PresentParams.FullScreen_RefreshRateInHz = D3DPRESENT_RATE_DEFAULT;
  }
}

// A PerfHUD adapter, when there is one, takes the device on the reference
// rasteriser.
void CDisplayDevice::PreferPerfHudAdapter(UINT &adapter, D3DDEVTYPE &deviceType, DWORD &behavior)
{
  for (int a = 0; a < m_Displays.GetAdapterCount(); ++a)
    if (strstr(m_Displays.GetAdapter(a).Identifier.Description, "PerfHUD"))
    {
      adapter = a;
      deviceType = D3DDEVTYPE_REF;
      behavior = D3DCREATE_HARDWARE_VERTEXPROCESSING;
      return;
    }
}

// Black windows cover the monitors the main window does not.
void CDisplayDevice::OpenBlackScreenWindows()
{
  if (!m_Displays.ShowsBlackScreens() && !m_Displays.IsMultiMonitor())
    return;
  int mainMonitor = m_Displays.FindMonitorOfAdapter(m_Displays.GetCurrentMonitor());
  for (int i = 0; i < m_Displays.GetMonitorCount(); ++i)
  {
    CDisplayList::TMonitorInfo &monitor = m_Displays.GetMonitor(i);
    if (!monitor.hMonitor || i == mainMonitor || monitor.hWindow)
      continue;
    monitor.hWindow = CreateWindowExA(WS_EX_TOPMOST, kEngineWindowClass, m_Setup.strWindowTitle.c_str(),
                                      m_Setup.dwWindowStyle, monitor.Rect.left, monitor.Rect.top,
                                      monitor.Rect.right - monitor.Rect.left, monitor.Rect.bottom - monitor.Rect.top,
                                      nullptr, nullptr, GetModuleHandleA(nullptr), nullptr);
  }
}

// Drops a device of a failed step with its swap chains.
void CDisplayDevice::ReleaseCreated()
{
  ReleaseSwapChains();
  if (m_pDevice)
  {
    m_pDevice->Release();
    m_pDevice = nullptr;
  }
  m_bGroupDevice = false;
}

D3DPRESENT_PARAMETERS *CDisplayDevice::ResetBlocks()
{
  return m_bGroupDevice && !m_HeadParams.empty() ? m_HeadParams.data() : &m_PresentParams;
}

// The presentation blocks of the device: the main head's alone, or for
// multi-monitor one per adapter of the group (behavior then asks for a
// group device). Returns the focus window.
HWND CDisplayDevice::PreparePresentBlocks(DWORD &behavior, UINT &groupSize)
{
  groupSize = 1;
  m_HeadParams.clear();
  if (!m_Displays.IsMultiMonitor())
    return m_hFocusWindow;
  behavior |= D3DCREATE_ADAPTERGROUP_DEVICE;
  groupSize = std::max<UINT>(1, std::min<UINT>(m_Caps.NumberOfAdaptersInGroup, (UINT)m_Displays.GetAdapterCount()));
  m_HeadParams.assign(groupSize, m_PresentParams);
  for (UINT i = 0; i < groupSize; ++i)
  {
    if ((int)i == m_Displays.GetCurrentMonitor())
      continue;
    if (m_Setup.enumerateModes)
      m_Setup.enumerateModes(i);
    D3DPRESENT_PARAMETERS &block = m_HeadParams[i];
    block.hDeviceWindow = WindowOfAdapter(i);
    const CDisplayList::TAdapterInfo &adapter = m_Displays.GetAdapter(i);
    const CDisplayList::TDeviceInfo &other =
      adapter.Devices[std::min(adapter.nCurrentDevice, (UINT)CDisplayList::kMaxDevices - 1)];
    UINT otherMode = other.nCurrentMode < other.nModeCount ? other.nCurrentMode : 0;
    block.BackBufferWidth = other.Modes[otherMode].nWidth;
    block.BackBufferHeight = other.Modes[otherMode].nHeight;
    block.BackBufferFormat = other.Modes[otherMode].Format;
  }
  return WindowOfAdapter(0);
}

// First step of the chain: the device as asked for (a group device for
// multi-monitor).
HRESULT CDisplayDevice::CreateRequested(UINT adapter, D3DDEVTYPE deviceType, HWND focusWindow, DWORD behavior,
                                        UINT groupSize)
{
  // A group device reads one presentation block per adapter of the group:
  // when fewer adapters are usable than the group holds, the array cannot
  // describe the group and no group device is asked for.
  if (m_Displays.IsMultiMonitor() && m_Caps.NumberOfAdaptersInGroup > groupSize)
  {
    LogPrintf(MainLog, "Adapter group of %u adapters, %u usable: no group device\n",
              (unsigned)m_Caps.NumberOfAdaptersInGroup, (unsigned)groupSize);
    return D3DERR_NOTAVAILABLE;
  }
  D3DPRESENT_PARAMETERS *blocks = m_HeadParams.empty() ? &m_PresentParams : m_HeadParams.data();
  HRESULT hr = m_Setup.pD3D->CreateDevice(adapter, deviceType, focusWindow, behavior | D3DCREATE_FPU_PRESERVE,
                                          blocks, &m_pDevice);
  m_bGroupDevice = SUCCEEDED(hr) && (behavior & D3DCREATE_ADAPTERGROUP_DEVICE);
  return hr;
}

// One additional swap chain for each head but the main one, from the
// heads' blocks. A chain that cannot be made leaves the ones before.
HRESULT CDisplayDevice::CreateAdditionalSwapChains()
{
  for (UINT i = 0; i < (UINT)m_HeadParams.size(); ++i)
  {
    if ((int)i == m_Displays.GetCurrentMonitor())
      continue;
    if (m_nSwapChainCount >= kMaxSwapChains)
      break;
    IDirect3DSwapChain9 *chain = nullptr;
    HRESULT hr = m_pDevice->CreateAdditionalSwapChain(&m_HeadParams[i], &chain);
    if (FAILED(hr))
    {
      LogPrintf(MainLog, "ERROR: Failed to create additional swap chain\n");
      return hr;
    }
    m_SwapChains[m_nSwapChainCount++] = chain;
  }
  return S_OK;
}

// Multi-monitor without a group device: windowed heads, a device on the
// main adapter and a swap chain for each other adapter.
HRESULT CDisplayDevice::CreateWindowedHeads(D3DDEVTYPE deviceType, DWORD &behavior, UINT groupSize,
                                            HWND &focusWindow, HRESULT failure)
{
  LogPrintf(MainLog, "ERROR: Failed to create multihead device %s\n", GetDXErrorName(failure));
  m_bWindowed = true;
  MSG message;
  while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE))
  {
    TranslateMessage(&message);
    DispatchMessageA(&message);
  }
  for (UINT i = 0; i < groupSize && i < (UINT)m_HeadParams.size(); ++i)
  {
    D3DDISPLAYMODE current;
    if (FAILED(m_Setup.pD3D->GetAdapterDisplayMode(i, &current)))
      continue;
    D3DPRESENT_PARAMETERS &block = m_HeadParams[i];
    SetWindowPos(block.hDeviceWindow, nullptr, 0, 0, current.Width, current.Height, 0x61E);
    block.Windowed = TRUE;
    block.BackBufferWidth = current.Width;
    block.BackBufferHeight = current.Height;
    block.BackBufferFormat = current.Format;
    block.PresentationInterval = D3DPRESENT_INTERVAL_ONE;
  }
  RECT client = {0, 0, 0, 0};
  GetClientRect(m_Setup.hMainWindow, &client);
  m_PresentParams.EnableAutoDepthStencil = m_Setup.bUseDepthBuffer;
  m_PresentParams.BackBufferWidth = client.right - client.left;
  m_PresentParams.BackBufferHeight = client.bottom - client.top;
  m_PresentParams.Windowed = TRUE;
  m_PresentParams.BackBufferFormat = m_Displays.GetAdapter(m_Displays.GetCurrentMonitor()).DesktopMode.Format;
  m_PresentParams.PresentationInterval = D3DPRESENT_INTERVAL_ONE;
  m_PresentParams.MultiSampleType = D3DMULTISAMPLE_NONE;
  m_PresentParams.MultiSampleQuality = 0;
  behavior &= ~D3DCREATE_ADAPTERGROUP_DEVICE;
  focusWindow = WindowOfAdapter(m_Displays.GetCurrentMonitor());
  HRESULT hr = m_Setup.pD3D->CreateDevice(m_Displays.GetCurrentMonitor(), deviceType, focusWindow,
                                          behavior | D3DCREATE_FPU_PRESERVE, &m_PresentParams, &m_pDevice);
  if (FAILED(hr))
    return hr;
  hr = CreateAdditionalSwapChains();
  // The device of this step is not kept when its swap chains fail.
  if (FAILED(hr))
    ReleaseCreated();
  return hr;
}

// Multi-monitor given up: one device on the main adapter.
HRESULT CDisplayDevice::CreateSingleHead(D3DDEVTYPE deviceType, DWORD &behavior, HWND &focusWindow, HRESULT failure)
{
  ReleaseCreated();
  LogPrintf(MainLog, "ERROR: Failed to create device in multi head mode: %s\n", GetDXErrorName(failure));
  LogPrintf(MainLog, "       Trying to create device when multi head mode is disabled\n");
  m_PresentParams.EnableAutoDepthStencil = m_Setup.bUseDepthBuffer;
  behavior &= ~D3DCREATE_ADAPTERGROUP_DEVICE;
  m_Displays.DropMultiMonitor();
  focusWindow = WindowOfAdapter(m_Displays.GetCurrentMonitor());
  m_HeadParams.clear();
  return m_Setup.pD3D->CreateDevice(m_Displays.GetCurrentMonitor(), deviceType, focusWindow,
                                    behavior | D3DCREATE_FPU_PRESERVE, &m_PresentParams, &m_pDevice);
}

// Full screen given up: the same device in a window.
HRESULT CDisplayDevice::CreateWindowedInstead(UINT adapter, D3DDEVTYPE deviceType, HWND focusWindow, DWORD behavior,
                                              HRESULT failure)
{
  ReleaseCreated();
  LogPrintf(MainLog, "ERROR: Failed to create device %s\n", GetDXErrorName(failure));
  LogPrintf(MainLog, "       Trying to create device in windowed mode\n");
  m_PresentParams.Windowed = TRUE;
  return m_Setup.pD3D->CreateDevice(adapter, deviceType, focusWindow, behavior | D3DCREATE_FPU_PRESERVE,
                                    &m_PresentParams, &m_pDevice);
}

// Last step: 640x480 with 16-bit colour.
HRESULT CDisplayDevice::CreateSmallMode(HWND focusWindow, DWORD modeBehavior, HRESULT failure)
{
  ReleaseCreated();
  LogPrintf(MainLog, "ERROR: Failed to create device %s\n", GetDXErrorName(failure));
  LogPrintf(MainLog, "       Trying to create device in 640x480x16 mode\n");
  m_PresentParams.BackBufferWidth = 640;
  m_PresentParams.BackBufferHeight = 480;
  m_PresentParams.BackBufferFormat = D3DFMT_R5G6B5;
  m_PresentParams.SwapEffect = D3DSWAPEFFECT_COPY;
  const int current = m_Displays.GetCurrentMonitor();
  CDisplayList::TAdapterInfo &adapterInfo = m_Displays.GetAdapter(current);
  HRESULT hr = m_Setup.pD3D->CreateDevice(current, adapterInfo.Devices[adapterInfo.nCurrentDevice].DeviceType,
                                          focusWindow, modeBehavior, &m_PresentParams, &m_pDevice);
  if (SUCCEEDED(hr))
  {
    D3DDISPLAYMODE smallMode = {640, 480, 0, D3DFMT_R5G6B5};
    m_Displays.SetCurrentMode(current, m_Displays.FindModeIndex(current, smallMode));
  }
  return hr;
}

// The device as asked for, else each fallback in turn; a lost device ends
// the chain.
HRESULT CDisplayDevice::CreateWithFallbacks(UINT adapter, D3DDEVTYPE deviceType, DWORD behavior, DWORD modeBehavior)
{
  UINT groupSize = 1;
  HWND focusWindow = PreparePresentBlocks(behavior, groupSize);
  HRESULT hr = CreateRequested(adapter, deviceType, focusWindow, behavior, groupSize);
  if (FAILED(hr) && hr != D3DERR_DEVICELOST && m_Displays.IsMultiMonitor())
    hr = CreateWindowedHeads(deviceType, behavior, groupSize, focusWindow, hr);
  if (FAILED(hr) && hr != D3DERR_DEVICELOST && m_Displays.IsMultiMonitor())
    hr = CreateSingleHead(deviceType, behavior, focusWindow, hr);
  if (FAILED(hr) && hr != D3DERR_DEVICELOST && !m_PresentParams.Windowed)
    hr = CreateWindowedInstead(adapter, deviceType, focusWindow, behavior, hr);
  if (FAILED(hr) && hr != D3DERR_DEVICELOST)
    hr = CreateSmallMode(focusWindow, modeBehavior, hr);
  if (FAILED(hr))
  {
    ReleaseCreated();
    LogPrintf(MainLog, "Can't CreateDevice: %s!\n", GetDXErrorName(hr));
  }
  return hr;
}

// "Using device: ..." with the kind of vertex processing.
void CDisplayDevice::Describe(const CDisplayList::TAdapterInfo &adapterInfo, DWORD modeBehavior)
{
  D3DDEVTYPE currentType = adapterInfo.Devices[adapterInfo.nCurrentDevice].DeviceType;
  std::string description = currentType == D3DDEVTYPE_REF ? "REF" : currentType == D3DDEVTYPE_HAL ? "HAL" : "SW";
  bool hal = currentType == D3DDEVTYPE_HAL;
  if ((modeBehavior & D3DCREATE_PUREDEVICE) && (modeBehavior & D3DCREATE_HARDWARE_VERTEXPROCESSING))
    description += hal ? " (pure hw vp)" : " (simulated pure hw vp)";
  else if (modeBehavior & D3DCREATE_HARDWARE_VERTEXPROCESSING)
    description += hal ? " (hw vp)" : " (simulated hw vp)";
  else if (modeBehavior & D3DCREATE_MIXED_VERTEXPROCESSING)
    description += hal ? " (mixed vp)" : " (simulated mixed vp)";
  else if (modeBehavior & D3DCREATE_SOFTWARE_VERTEXPROCESSING)
    description += " (sw vp)";
  if (hal)
  {
    description += ": ";
    description += adapterInfo.Identifier.Description;
  }
  m_strDescription = description;
  LogPrintf(MainLog, "Using device: %s\n", EscapeAnsiText(m_strDescription).c_str());
  LogPrintf(MainLog, "Available texture memory: %.2f MB\n", m_pDevice->GetAvailableTextureMem() / 1048576.0);
  LogPrintf(MainLog, "\n");
}

HRESULT CDisplayDevice::Init(const TSetup &setup)
{
  m_Setup = setup;
  if (!m_hFocusWindow)
    m_hFocusWindow = setup.hMainWindow;
  m_Displays.KeepChoiceInAdapters();
  const int current = m_Displays.GetCurrentMonitor();
  CDisplayList::TAdapterInfo &adapterInfo = m_Displays.GetAdapter(current);
  CDisplayList::TDeviceInfo &deviceInfo =
    adapterInfo.Devices[std::min(adapterInfo.nCurrentDevice, (UINT)CDisplayList::kMaxDevices - 1)];
  if (deviceInfo.nCurrentMode >= deviceInfo.nModeCount)
    deviceInfo.nCurrentMode = 0;
  const CDisplayList::TModeInfo mode = deviceInfo.Modes[deviceInfo.nCurrentMode];

  FillPresentParams(adapterInfo, deviceInfo, mode);
  UINT adapter = current;
  D3DDEVTYPE deviceType = deviceInfo.DeviceType;
  DWORD behavior = mode.dwBehavior;
  PreferPerfHudAdapter(adapter, deviceType, behavior);
  OpenBlackScreenWindows();
  HRESULT hr = CreateWithFallbacks(adapter, deviceType, behavior, mode.dwBehavior);
  if (FAILED(hr))
    return hr;

  m_pDevice->GetDeviceCaps(&m_Caps);
  m_DepthFormat = mode.DepthStencilFormat;
  Describe(adapterInfo, mode.dwBehavior);
  return S_OK;
}

// Multi-monitor: a depth surface of the main monitor's size, and the main
// head's back buffer as render target when the main adapter is not the first.
HRESULT CDisplayDevice::SetUpMultiMonitorTargets()
{
  if (m_Setup.bUseDepthBuffer)
  {
    int mainMonitor = m_Displays.FindMonitorOfAdapter(m_Displays.GetCurrentMonitor());
    const RECT &rect = m_Displays.GetMonitor(std::max(mainMonitor, 0)).Rect;
    IDirect3DSurface9 *depth = nullptr;
    HRESULT hr = m_pDevice->CreateDepthStencilSurface(rect.right - rect.left, rect.bottom - rect.top, m_DepthFormat,
                                                      m_PresentParams.MultiSampleType,
                                                      m_PresentParams.MultiSampleQuality, TRUE, &depth, nullptr);
    if (FAILED(hr))
    {
      LogPrintf(MainLog, "ERROR: Failed to create depth stencil surface: %s\n", GetDXErrorName(hr));
      return hr;
    }
    m_pDevice->SetDepthStencilSurface(depth);
    depth->Release();
  }
  if (m_Displays.GetCurrentMonitor() == 0)
    return S_OK;
  IDirect3DSwapChain9 *chain = nullptr;
  HRESULT hr = m_pDevice->GetSwapChain(m_nSwapChainCount ? 0 : m_Displays.GetCurrentMonitor(), &chain);
  if (FAILED(hr))
  {
    LogPrintf(MainLog, "ERROR: Failed to get main swap chain: %s\n", GetDXErrorName(hr));
    return S_OK;
  }
  IDirect3DSurface9 *surface = nullptr;
  hr = chain->GetBackBuffer(0, D3DBACKBUFFER_TYPE_MONO, &surface);
  if (FAILED(hr))
    LogPrintf(MainLog, "ERROR: Failed to get main swap chain back buffer: %s\n", GetDXErrorName(hr));
  else
  {
    hr = m_pDevice->SetRenderTarget(0, surface);
    if (FAILED(hr))
      LogPrintf(MainLog, "ERROR: Failed to set render target for main chain: %s\n", GetDXErrorName(hr));
    surface->Release();
  }
  chain->Release();
  return S_OK;
}

HRESULT CDisplayDevice::SetUpTargets(bool showCursor)
{
  if (!m_pDevice)
    return E_FAIL;
  int mainMonitor = m_Displays.FindMonitorOfAdapter(m_Displays.GetCurrentMonitor());
  for (int i = 0; i < m_Displays.GetMonitorCount(); ++i)
    if (m_Displays.GetMonitor(i).hWindow && i != mainMonitor)
      ShowWindow(m_Displays.GetMonitor(i).hWindow, SW_SHOWMAXIMIZED);
  if (m_Displays.IsMultiMonitor())
  {
    HRESULT hr = SetUpMultiMonitorTargets();
    if (FAILED(hr))
      return hr;
  }
  if (showCursor && !m_PresentParams.Windowed)
  {
    HCURSOR cursor = (HCURSOR)GetClassLongPtrA(m_Setup.hMainWindow, GCLP_HCURSOR);
    SetDeviceCursorFromIcon(m_pDevice, cursor);
    m_pDevice->ShowCursor(TRUE);
  }
  return S_OK;
}

bool CDisplayDevice::Reset()
{
  // Additional swap chains live in the default pool: a device holding one
  // refuses the reset, so they go first and are made again after it (also
  // after a reset that failed before, when they are gone already).
  ReleaseSwapChains();
  if (!GetStateManager()->ResetDevice(ResetBlocks()))
    return false;
  if (!m_bGroupDevice && !m_HeadParams.empty())
    CreateAdditionalSwapChains();
  // A reset puts the implicit depth surface and back buffer back in place:
  // a multi-monitor device's own ones are set again.
  if (m_Displays.IsMultiMonitor())
    SetUpMultiMonitorTargets();
  return true;
}

void CDisplayDevice::ResetBeforeRelease(bool windowed)
{
  if (!m_pDevice)
    return;
  ReleaseSwapChains();
  if (windowed)
  {
    m_PresentParams.Windowed = TRUE;
    for (D3DPRESENT_PARAMETERS &block : m_HeadParams)
      block.Windowed = TRUE;
  }
  m_pDevice->Reset(ResetBlocks());
}

void CDisplayDevice::Shutdown()
{
  ReleaseCreated();
  m_HeadParams.clear();
  m_LoggedFrameFailures.clear();
}

void CDisplayDevice::LogFrameFailure(unsigned key, bool failed, const char *text)
{
  if (!failed)
    m_LoggedFrameFailures.erase(key);
  else if (m_LoggedFrameFailures.insert(key).second)
    LogPrintf(MainLog, "%s", text);
}

namespace
{
  // Keys of the calls CopyToOtherMonitors makes every frame; the per-chain
  // ones are offset by the swap chain's index.
  enum
  {
    kMainChainFailure = 0x100,
    kMainBackBufferFailure = 0x200,
    kChainFailure = 0x300,
    kChainBackBufferFailure = 0x400,
    kStretchRectFailure = 0x500,
  };
}

HRESULT CDisplayDevice::CopyToOtherMonitors()
{
  if (!m_pDevice)
    return E_FAIL;
  // A monitor that cannot take the copy (a head whose mode reads 0 x 0 has
  // no swap chain) fails the same way every frame: each failure is logged
  // when it starts, not once a frame.
  IDirect3DSwapChain9 *mainChain = nullptr;
  HRESULT hr = m_pDevice->GetSwapChain(m_nSwapChainCount ? 0 : m_Displays.GetCurrentMonitor(), &mainChain);
  LogFrameFailure(kMainChainFailure, FAILED(hr) || !mainChain, "m_pd3dDevice->GetSwapChain FAILED: \n");
  if (FAILED(hr) || !mainChain)
    return FAILED(hr) ? hr : E_FAIL;
  IDirect3DSurface9 *mainBuffer = nullptr;
  hr = mainChain->GetBackBuffer(0, D3DBACKBUFFER_TYPE_MONO, &mainBuffer);
  LogFrameFailure(kMainBackBufferFailure, FAILED(hr) || !mainBuffer, "pMainSwapChain->GetBackBuffer FAILED: \n");
  if (FAILED(hr) || !mainBuffer)
  {
    mainChain->Release();
    return FAILED(hr) ? hr : E_FAIL;
  }
  D3DSURFACE_DESC mainDesc;
  mainBuffer->GetDesc(&mainDesc);

  D3DTEXTUREFILTERTYPE filter =
    (m_Caps.StretchRectFilterCaps & (D3DPTFILTERCAPS_MINFLINEAR | D3DPTFILTERCAPS_MAGFLINEAR)) ? D3DTEXF_LINEAR
                                                                                              : D3DTEXF_POINT;
  UINT count = m_nSwapChainCount ? m_Setup.pD3D->GetAdapterCount() : m_Caps.NumberOfAdaptersInGroup;
  int nextChain = 0;
  for (UINT i = 0; i < count; ++i)
  {
    if ((int)i == m_Displays.GetCurrentMonitor())
      continue;
    IDirect3DSwapChain9 *chain = nullptr;
    bool taken = false;
    if (nextChain < m_nSwapChainCount && nextChain < kMaxSwapChains && m_SwapChains[nextChain])
      chain = m_SwapChains[nextChain++];
    else
    {
      if (m_nSwapChainCount)
        break; // every additional swap chain has had its copy
      hr = m_pDevice->GetSwapChain(i, &chain);
      LogFrameFailure(kChainFailure + i, FAILED(hr) || !chain, "m_pd3dDevice->GetSwapChain FAILED: \n");
      if (FAILED(hr) || !chain)
        continue;
      taken = true;
    }
    IDirect3DSurface9 *buffer = nullptr;
    hr = chain->GetBackBuffer(0, D3DBACKBUFFER_TYPE_MONO, &buffer);
    LogFrameFailure(kChainBackBufferFailure + i, FAILED(hr) || !buffer, "pSwapChain->GetBackBuffer FAILED: \n");
    if (SUCCEEDED(hr) && buffer)
    {
      D3DSURFACE_DESC desc;
      buffer->GetDesc(&desc);
      RECT source = ComputeCropRect(mainDesc.Width, mainDesc.Height, desc.Width, desc.Height);
      hr = m_pDevice->StretchRect(mainBuffer, &source, buffer, nullptr, filter);
      LogFrameFailure(kStretchRectFailure + i, FAILED(hr), "m_pd3dDevice->StretchRect FAILED: \n");
      if (!taken)
        chain->Present(nullptr, nullptr, nullptr, nullptr, 0);
      buffer->Release();
    }
    if (taken)
      chain->Release();
  }
  mainBuffer->Release();
  mainChain->Release();
  return hr;
}
