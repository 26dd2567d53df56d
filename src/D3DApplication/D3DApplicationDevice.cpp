// D3DApplicationDevice.cpp: device creation with its fallbacks on the
// display part's adapters and monitors, the copy to further monitors and
// the adapter queries.
#include "Engine/D3DApplication/D3DApplication.h"
#include "Engine/Utils/LibraryLoading.h"

#include <ddraw.h>

#include <algorithm>

#include "Engine/D3DApplication/D3DUtils.h"
#include "Engine/Utils/Log.h"
#include "Engine/Utils/ProgramContract.h"
#include "Engine/Utils/Timer.h"
#include "Engine/Platform/MouseInput.h"
#include "Engine/Platform/DXErrorText.h"
#include "Engine/Graphics/DXUtil.h"
#include "Engine/Graphics/StateManager.h"

// Creates the Direct3D device for the chosen adapter and mode, falling back through weaker setups,
// sets up what depends on it, and each frame copies the main head's picture to the other monitors.
// InitDevice drives the path: FillPresentParams builds m_PresentParams, PreparePresentBlocks may
// point m_pPresentParams at a heap array with one block per adapter, CreateDeviceWithFallbacks
// tries each step, and SetUpCreatedDevice finishes. m_pPresentParams either points at
// m_PresentParams or owns that array, and each step that replaces it frees the array first.
// Windowed heads get swap chains in m_SwapChains, which CopyToOtherMonitors fills with a centred
// crop of the main back buffer.
RECT ComputeCropRect(UINT mainWidth, UINT mainHeight, UINT otherWidth, UINT otherHeight)
{
  RECT rect = {0, 0, (LONG)mainWidth, (LONG)mainHeight};
  // A zero-sized other surface has no aspect ratio, so the whole main surface is the source.
  if (!otherWidth || !otherHeight)
    return rect;
  float W = (float)mainWidth, H = (float)mainHeight, w = (float)otherWidth, h = (float)otherHeight;
  // Main 1920x1080, other 1280x1024: widthAtMainHeight = 1080 / 1024 * 1280 = 1350, less than
  // 1920, so x = (1920 - 1350) / 2 = 285 and columns 285 to 1635 are used at full height.
  float widthAtMainHeight = H / h * w;
  if (W > widthAtMainHeight)
  {
    LONG x = (LONG)((W - widthAtMainHeight) / 2.0f);
    rect.left = x;
    rect.right = (LONG)(x + widthAtMainHeight);
  }
  else
  {
    // Main 1280x1024, other 1920x1080: heightAtMainWidth = 1280 / 1920 * 1080 = 720, y = (1024 -
    // 720) / 2 = 152, so rows 152 to 872 are used at full width.
    float heightAtMainWidth = W / w * h;
    LONG y = (LONG)((H - heightAtMainWidth) / 2.0f);
    rect.top = y;
    rect.bottom = (LONG)(y + heightAtMainWidth);
  }
  return rect;
}

// ---------------------------------------------------------------------------

HRESULT CD3DApplication::EnumerateAdapters()
{
  // Each capability check the display list makes goes through AcceptDeviceCaps; on success the
  // device starts out windowed, which FillPresentParams reads from m_bWindowedDevice.
  HRESULT hr = m_Displays.Init(m_pD3D, GetDeviceRequirements(),
                               [this](D3DCAPS9 *caps, DWORD behavior, D3DFORMAT format)
                               { return AcceptDeviceCaps(caps, behavior, format); });
  if (SUCCEEDED(hr))
    m_bWindowedDevice = 1;
  return hr;
}

bool CD3DApplication::ChooseDepthFormat(UINT adapter, D3DDEVTYPE type, D3DFORMAT displayFormat, D3DFORMAT *format)
{
  return CDisplayList::ChooseDepthFormat(m_pD3D, GetDeviceRequirements(), adapter, type, displayFormat, format);
}

bool CD3DApplication::IsDisplayModeChanged(UINT adapter)
{
  // No Direct3D object, or an adapter outside the enumerated list, counts as unchanged.
  if (!m_pD3D || adapter >= (UINT)m_Displays.GetAdapterCount())
    return false;
  D3DDISPLAYMODE mode;
  if (FAILED(m_pD3D->GetAdapterDisplayMode(adapter, &mode)))
    return false;
  const D3DDISPLAYMODE &desktop = m_Displays.GetAdapter(adapter).DesktopMode;
  // Only the size is compared with the enumerated desktop mode; a change of format or refresh rate
  // alone reads as unchanged.
  return mode.Width != desktop.Width || mode.Height != desktop.Height;
}

// DirectDraw's figure for the default device's video memory. Every DirectDraw
// object sets the display driver up again, which is slow (a fraction of a
// second under Wine), and the figure does not change while the process runs,
// so it is asked for once; a failed query is asked again next time.
static UINT64 DirectDrawVideoMemory()
{
  // Zero also means not yet known, so a query that yields 0 is asked again on the next call.
  static UINT64 s_nTotal = 0;
  if (s_nTotal != 0)
    return s_nTotal;
  HMODULE ddraw = LoadSystemLibrary("DDRAW.DLL");
  if (!ddraw)
    return 0;
  typedef HRESULT(WINAPI * TDirectDrawCreateEx)(GUID *, void **, REFIID, IUnknown *);
  // Resolved at run time from the loaded library; a missing export leaves total at 0.
  TDirectDrawCreateEx create = FunctionCast<TDirectDrawCreateEx>(GetProcAddress(ddraw, "DirectDrawCreateEx"));
  UINT64 total = 0;
  IDirectDraw7 *directDraw = nullptr;
  if (create && SUCCEEDED(create(nullptr, (void **)&directDraw, IID_IDirectDraw7, nullptr)) && directDraw)
  {
    DDSCAPS2 caps;
    memset(&caps, 0, sizeof(caps));
    caps.dwCaps = DDSCAPS_VIDEOMEMORY;
    DWORD totalMemory = 0, freeMemory = 0;
    if (SUCCEEDED(directDraw->GetAvailableVidMem(&caps, &totalMemory, &freeMemory)))
      total = totalMemory;
    directDraw->Release();
  }
  // The library is freed only after the DirectDraw object has been released.
  FreeLibrary(ddraw);
  s_nTotal = total;
  return total;
}

UINT64 CD3DApplication::GetVideoMemory()
{
  // -1 and 0 both mean no figure has been set, so DirectDraw is asked; any other value is returned
  // as it is.
  if (m_nVideoMemory != -1 && m_nVideoMemory != 0)
    return (UINT64)m_nVideoMemory;
  return DirectDrawVideoMemory();
}

// ---------------------------------------------------------------------------

static HWND WindowOfAdapter(CD3DApplication &app, int adapter)
{
  // An adapter without a monitor, or a monitor without a window of its own, gets the main window.
  int monitor = app.FindMonitorOfAdapter(adapter);
  if (monitor < 0 || !app.GetMonitor(monitor).hWindow)
    return app.GetMainWindow();
  return app.GetMonitor(monitor).hWindow;
}

// The present parameters of the main head for the chosen mode.
void CD3DApplication::FillPresentParams(const TAdapterInfo &adapterInfo, const TDeviceInfo &deviceInfo,
                                        const TModeInfo &mode)
{
  // Zeroed first, so every field not set below is 0, e.g. the refresh rate in windowed mode.
  memset(&m_PresentParams, 0, sizeof(m_PresentParams));
  m_PresentParams.Windowed = m_bWindowedDevice;
  m_PresentParams.BackBufferCount = 1;
  m_PresentParams.SwapEffect = D3DSWAPEFFECT_DISCARD;
  // Multi-monitor leaves auto depth off; SetUpMultiMonitorTargets then makes one depth surface of
  // the main monitor's size.
  m_PresentParams.EnableAutoDepthStencil = IsMultiMonitor() ? FALSE : m_bUseDepthBuffer;
  m_PresentParams.AutoDepthStencilFormat = mode.DepthStencilFormat;
  m_PresentParams.hDeviceWindow = m_hMainWindow;
  m_PresentParams.MultiSampleType = D3DMULTISAMPLE_NONE;
  if (m_bMultiSample)
  {
    DWORD levels = 0;
    // Checked on the current adapter with its desktop format and the block's windowed flag.
    HRESULT check = m_pD3D->CheckDeviceMultiSampleType(GetCurrentMonitor(), deviceInfo.DeviceType,
                                                       adapterInfo.DesktopMode.Format, m_PresentParams.Windowed,
                                                       D3DMULTISAMPLE_NONMASKABLE, &levels);
    if (SUCCEEDED(check) && levels > 0)
    {
      m_PresentParams.MultiSampleType = D3DMULTISAMPLE_NONMASKABLE;
      // The quality is clamped to the highest level reported: levels = 4 with
      // m_nMultiSampleQuality = 7 gives 3.
      m_PresentParams.MultiSampleQuality = std::min((DWORD)m_nMultiSampleQuality, levels - 1);
    }
    else
      LogPrintf(MainLog, "Multisampling is not available: %s\n", GetDXErrorName(check));
  }
  m_PresentParams.PresentationInterval = m_bVSync ? D3DPRESENT_INTERVAL_ONE : D3DPRESENT_INTERVAL_IMMEDIATE;
  // Wallpaper output takes the desktop size and format, a windowed device the main window's client
  // area, full screen the chosen mode.
  if (m_WallpaperOutput.IsRunning())
  {
    m_PresentParams.BackBufferWidth = adapterInfo.DesktopMode.Width;
    m_PresentParams.BackBufferHeight = adapterInfo.DesktopMode.Height;
    m_PresentParams.BackBufferFormat = adapterInfo.DesktopMode.Format;
  }
  else if (m_bWindowedDevice)
  {
    RECT client = {0, 0, 0, 0};
    GetClientRect(m_hMainWindow, &client);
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
void CD3DApplication::PreferPerfHudAdapter(UINT &adapter, D3DDEVTYPE &deviceType, DWORD &behavior)
{
  // The first adapter whose description contains the text wins; without one, the arguments stay as
  // InitDevice set them.
  for (int a = 0; a < GetAdapterCount(); ++a)
    if (strstr(m_Displays.GetAdapter(a).Identifier.Description, "PerfHUD"))
    {
      adapter = a;
      deviceType = D3DDEVTYPE_REF;
      behavior = D3DCREATE_HARDWARE_VERTEXPROCESSING;
      return;
    }
}

// Black windows cover the monitors the main window does not.
void CD3DApplication::OpenBlackScreenWindows()
{
  // Runs only when the display list asks for black screens or for multi-monitor.
  if (!m_Displays.ShowsBlackScreens() && !IsMultiMonitor())
    return;
  int mainMonitor = FindMonitorOfAdapter(GetCurrentMonitor());
  for (int i = 0; i < GetMonitorCount(); ++i)
  {
    TMonitorInfo &monitor = m_Displays.GetMonitor(i);
    // Monitors without a handle, the main one and those that already have a window are skipped, so
    // a second call opens no duplicates.
    if (!monitor.hMonitor || i == mainMonitor || monitor.hWindow)
      continue;
    // The handle is kept in the monitor entry, where WindowOfAdapter and SetUpCreatedDevice find
    // it.
    monitor.hWindow = CreateWindowExA(WS_EX_TOPMOST, kEngineWindowClass, m_strWindowTitle.c_str(), m_dwWindowStyle,
                                      monitor.Rect.left, monitor.Rect.top, monitor.Rect.right - monitor.Rect.left,
                                      monitor.Rect.bottom - monitor.Rect.top, nullptr, nullptr,
                                      GetModuleHandleA(nullptr), nullptr);
  }
}

// Drops a device of a failed step with its swap chains.
void CD3DApplication::ReleaseCreatedDevice()
{
  // Swap chains are released before the device that made them; with no device only the swap chains
  // are dropped.
  ReleaseSwapChains();
  if (m_pd3dDevice)
  {
    m_pd3dDevice->Release();
    m_pd3dDevice = nullptr;
  }
}

// The presentation blocks of the device: the main head's alone, or for
// multi-monitor one per adapter of the group (behavior then asks for a
// group device). Returns the focus window.
HWND CD3DApplication::PreparePresentBlocks(DWORD &behavior, UINT &groupSize)
{
  HWND focusWindow = m_hFocusWindow;
  groupSize = 1;
  // A group array left from an earlier call is freed before the pointer goes back to the single
  // block.
  if (m_pPresentParams != &m_PresentParams)
    delete[] m_pPresentParams;
  m_pPresentParams = &m_PresentParams;
  if (!IsMultiMonitor())
    return focusWindow;
  behavior |= D3DCREATE_ADAPTERGROUP_DEVICE;
  // Clamped to 1 up to the adapter count: NumberOfAdaptersInGroup 3 with 2 adapters gives 2, and 0
  // gives 1.
  groupSize = std::max<UINT>(1, std::min<UINT>(m_DeviceCaps.NumberOfAdaptersInGroup, (UINT)GetAdapterCount()));
  D3DPRESENT_PARAMETERS *group = new D3DPRESENT_PARAMETERS[groupSize];
  for (UINT i = 0; i < groupSize; ++i)
  {
    // Every block starts as a copy of the main one; the main adapter's block keeps it unchanged.
    group[i] = m_PresentParams;
    if ((int)i == GetCurrentMonitor())
      continue;
    EnumerateDisplayModes(i);
    group[i].hDeviceWindow = WindowOfAdapter(*this, i);
    // Device and mode indexes are clamped, so an out-of-range current mode reads mode 0.
    TDeviceInfo &other = m_Displays.GetAdapter(i).Devices[std::min(m_Displays.GetAdapter(i).nCurrentDevice, (UINT)kMaxDevices - 1)];
    UINT otherMode = other.nCurrentMode < other.nModeCount ? other.nCurrentMode : 0;
    group[i].BackBufferWidth = other.Modes[otherMode].nWidth;
    group[i].BackBufferHeight = other.Modes[otherMode].nHeight;
    group[i].BackBufferFormat = other.Modes[otherMode].Format;
  }
  m_pPresentParams = group;
  // With a group, adapter 0's window is the focus window.
  return WindowOfAdapter(*this, 0);
}

// First step of the chain: the device as asked for (a group device for
// multi-monitor).
HRESULT CD3DApplication::CreateRequestedDevice(UINT adapter, D3DDEVTYPE deviceType, HWND focusWindow,
                                               DWORD behavior, UINT groupSize)
{
  // A group device reads one presentation block per adapter of the group:
  // when fewer adapters are usable than the group holds, the array cannot
  // describe the group and no group device is asked for.
  if (IsMultiMonitor() && m_DeviceCaps.NumberOfAdaptersInGroup > groupSize)
  {
    LogPrintf(MainLog, "Adapter group of %u adapters, %u usable: no group device\n",
              (unsigned)m_DeviceCaps.NumberOfAdaptersInGroup, (unsigned)groupSize);
    return D3DERR_NOTAVAILABLE;
  }
  // D3DCREATE_FPU_PRESERVE stops Direct3D from switching the FPU to single precision; every step
  // of the chain adds it except the last.
  return m_pD3D->CreateDevice(adapter, deviceType, focusWindow, behavior | D3DCREATE_FPU_PRESERVE, m_pPresentParams,
                              &m_pd3dDevice);
}

// Multi-monitor without a group device: windowed heads, a device on the
// main adapter and a swap chain for each other adapter.
HRESULT CD3DApplication::CreateWindowedHeads(D3DDEVTYPE deviceType, DWORD &behavior, UINT groupSize,
                                             HWND &focusWindow, HRESULT failure)
{
  LogPrintf(MainLog, "ERROR: Failed to create multihead device %s\n", GetDXErrorName(failure));
  // From here the device is windowed, and FillPresentParams reads this flag on the next
  // InitDevice.
  m_bWindowedDevice = 1;
  MSG message;
  // Queued messages are dispatched before the head windows are resized and the device is asked for
  // again.
  while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE))
  {
    TranslateMessage(&message);
    DispatchMessageA(&message);
  }
  for (UINT i = 0; i < groupSize; ++i)
  {
    // An adapter whose current mode cannot be read keeps its block as it was.
    D3DDISPLAYMODE current;
    if (FAILED(m_pD3D->GetAdapterDisplayMode(i, &current)))
      continue;
    SetWindowPos(m_pPresentParams[i].hDeviceWindow, nullptr, 0, 0, current.Width, current.Height, 0x61E);
    m_pPresentParams[i].Windowed = TRUE;
    m_pPresentParams[i].BackBufferWidth = current.Width;
    m_pPresentParams[i].BackBufferHeight = current.Height;
    m_pPresentParams[i].BackBufferFormat = current.Format;
    m_pPresentParams[i].PresentationInterval = D3DPRESENT_INTERVAL_ONE;
  }
  RECT client = {0, 0, 0, 0};
  GetClientRect(m_hMainWindow, &client);
  // The main block becomes windowed at the main window's client size with the main adapter's
  // desktop format and no multisampling; auto depth follows m_bUseDepthBuffer again.
  m_PresentParams.EnableAutoDepthStencil = m_bUseDepthBuffer;
  m_PresentParams.BackBufferWidth = client.right - client.left;
  m_PresentParams.BackBufferHeight = client.bottom - client.top;
  m_PresentParams.Windowed = TRUE;
  m_PresentParams.BackBufferFormat = m_Displays.GetAdapter(GetCurrentMonitor()).DesktopMode.Format;
  m_PresentParams.PresentationInterval = D3DPRESENT_INTERVAL_ONE;
  m_PresentParams.MultiSampleType = D3DMULTISAMPLE_NONE;
  m_PresentParams.MultiSampleQuality = 0;
  behavior &= ~D3DCREATE_ADAPTERGROUP_DEVICE;
  focusWindow = WindowOfAdapter(*this, GetCurrentMonitor());
  HRESULT hr = m_pD3D->CreateDevice(GetCurrentMonitor(), deviceType, focusWindow, behavior | D3DCREATE_FPU_PRESERVE,
                                    &m_PresentParams, &m_pd3dDevice);
  if (FAILED(hr))
    return hr;
  // One additional swap chain per other adapter of the group, up to kMaxSwapChains; a nonzero
  // m_nSwapChainCount is what later marks windowed heads.
  for (UINT i = 0; i < groupSize; ++i)
  {
    if ((int)i == GetCurrentMonitor())
      continue;
    if (m_nSwapChainCount >= kMaxSwapChains)
      break;
    IDirect3DSwapChain9 *chain = nullptr;
    hr = m_pd3dDevice->CreateAdditionalSwapChain(&m_pPresentParams[i], &chain);
    if (FAILED(hr))
    {
      LogPrintf(MainLog, "ERROR: Failed to create additional swap chain\n");
      // The device of this step is not kept when its swap chains fail.
      ReleaseCreatedDevice();
      break;
    }
    m_SwapChains[m_nSwapChainCount++] = chain;
  }
  // hr is the last result, so a failed swap chain returns its error with the device released and
  // the chain goes on.
  return hr;
}

// Multi-monitor given up: one device on the main adapter.
HRESULT CD3DApplication::CreateSingleHeadDevice(D3DDEVTYPE deviceType, DWORD &behavior, HWND &focusWindow,
                                                HRESULT failure)
{
  ReleaseCreatedDevice();
  LogPrintf(MainLog, "ERROR: Failed to create device in multi head mode: %s\n", GetDXErrorName(failure));
  LogPrintf(MainLog, "       Trying to create device when multi head mode is disabled\n");
  m_PresentParams.EnableAutoDepthStencil = m_bUseDepthBuffer;
  behavior &= ~D3DCREATE_ADAPTERGROUP_DEVICE;
  // Multi-monitor is dropped in the display list before the group array is freed and the single
  // block used.
  m_Displays.DropMultiMonitor();
  focusWindow = WindowOfAdapter(*this, GetCurrentMonitor());
  if (m_pPresentParams != &m_PresentParams)
    delete[] m_pPresentParams;
  m_pPresentParams = &m_PresentParams;
  return m_pD3D->CreateDevice(GetCurrentMonitor(), deviceType, focusWindow, behavior | D3DCREATE_FPU_PRESERVE,
                              &m_PresentParams, &m_pd3dDevice);
}

// Full screen given up: the same device in a window.
HRESULT CD3DApplication::CreateWindowedDevice(UINT adapter, D3DDEVTYPE deviceType, HWND focusWindow,
                                              DWORD behavior, HRESULT failure)
{
  ReleaseCreatedDevice();
  LogPrintf(MainLog, "ERROR: Failed to create device %s\n", GetDXErrorName(failure));
  LogPrintf(MainLog, "       Trying to create device in windowed mode\n");
  // Only the Windowed flag changes; every other field stays as the earlier steps left it.
  m_PresentParams.Windowed = TRUE;
  return m_pD3D->CreateDevice(adapter, deviceType, focusWindow, behavior | D3DCREATE_FPU_PRESERVE, m_pPresentParams,
                              &m_pd3dDevice);
}

// Last step: 640x480 with 16-bit colour.
HRESULT CD3DApplication::CreateSmallModeDevice(HWND focusWindow, DWORD modeBehavior, HRESULT failure)
{
  ReleaseCreatedDevice();
  LogPrintf(MainLog, "ERROR: Failed to create device %s\n", GetDXErrorName(failure));
  LogPrintf(MainLog, "       Trying to create device in 640x480x16 mode\n");
  m_PresentParams.BackBufferWidth = 640;
  m_PresentParams.BackBufferHeight = 480;
  m_PresentParams.BackBufferFormat = D3DFMT_R5G6B5;
  // Fixed 640x480 R5G6B5 back buffer with a copy swap effect.
  m_PresentParams.SwapEffect = D3DSWAPEFFECT_COPY;
  TAdapterInfo &adapterInfo = m_Displays.GetAdapter(GetCurrentMonitor());
  // Uses modeBehavior, the mode's own flags, so a PerfHUD choice or group flag is not carried, and
  // no FPU_PRESERVE flag is added.
  HRESULT hr = m_pD3D->CreateDevice(GetCurrentMonitor(), adapterInfo.Devices[adapterInfo.nCurrentDevice].DeviceType,
                                    focusWindow, modeBehavior, &m_PresentParams, &m_pd3dDevice);
  if (SUCCEEDED(hr))
  {
    D3DDISPLAYMODE smallMode = {640, 480, 0, D3DFMT_R5G6B5};
    // Device 0's current mode is moved to the 640x480 R5G6B5 entry, so later readers of the mode
    // see the one in use.
    adapterInfo.Devices[0].nCurrentMode = FindModeIndex(GetCurrentMonitor(), smallMode);
  }
  return hr;
}

// The device as asked for, else each fallback in turn; a lost device ends
// the chain.
HRESULT CD3DApplication::CreateDeviceWithFallbacks(UINT adapter, D3DDEVTYPE deviceType, DWORD behavior,
                                                   DWORD modeBehavior)
{
  UINT groupSize = 1;
  HWND focusWindow = PreparePresentBlocks(behavior, groupSize);
  HRESULT hr = CreateRequestedDevice(adapter, deviceType, focusWindow, behavior, groupSize);
  // Order: as asked, windowed heads, single head (both only for multi-monitor), windowed, then
  // 640x480x16; each runs only while the last step failed with an error other than
  // D3DERR_DEVICELOST.
  if (FAILED(hr) && hr != D3DERR_DEVICELOST && IsMultiMonitor())
    hr = CreateWindowedHeads(deviceType, behavior, groupSize, focusWindow, hr);
  if (FAILED(hr) && hr != D3DERR_DEVICELOST && IsMultiMonitor())
    hr = CreateSingleHeadDevice(deviceType, behavior, focusWindow, hr);
  // Skipped when the failing block was already windowed.
  if (FAILED(hr) && hr != D3DERR_DEVICELOST && !m_PresentParams.Windowed)
    hr = CreateWindowedDevice(adapter, deviceType, focusWindow, behavior, hr);
  if (FAILED(hr) && hr != D3DERR_DEVICELOST)
    hr = CreateSmallModeDevice(focusWindow, modeBehavior, hr);
  if (FAILED(hr))
  {
    // A failure leaves neither a device nor swap chains behind.
    ReleaseCreatedDevice();
    LogPrintf(MainLog, "Can't CreateDevice: %s!\n", GetDXErrorName(hr));
  }
  return hr;
}

// "Using device: ..." with the kind of vertex processing.
void CD3DApplication::DescribeDevice(const TAdapterInfo &adapterInfo, DWORD modeBehavior)
{
  D3DDEVTYPE currentType = adapterInfo.Devices[adapterInfo.nCurrentDevice].DeviceType;
  // A HAL device with hardware vertex processing reads, e.g., "HAL (hw vp): " followed by the
  // adapter description.
  std::string description = currentType == D3DDEVTYPE_REF ? "REF" : currentType == D3DDEVTYPE_HAL ? "HAL" : "SW";
  bool hal = currentType == D3DDEVTYPE_HAL;
  // Pure device is named only together with hardware vertex processing; other device types are
  // marked simulated.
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
  m_strDeviceDescription = description;
  LogPrintf(MainLog, "Using device: %s\n", m_strDeviceDescription.c_str());
  LogPrintf(MainLog, "Available texture memory: %.2f MB\n", m_pd3dDevice->GetAvailableTextureMem() / 1048576.0);
  LogPrintf(MainLog, "\n");
}

// Multi-monitor: a depth surface of the main monitor's size, and the main
// head's back buffer as render target when the main adapter is not the first.
void CD3DApplication::SetUpMultiMonitorTargets(const TModeInfo &mode, int mainMonitor)
{
  if (m_bUseDepthBuffer)
  {
    // A negative main monitor index falls back to monitor 0's rectangle.
    const RECT &rect = m_Displays.GetMonitor(std::max(mainMonitor, 0)).Rect;
    IDirect3DSurface9 *depth = nullptr;
    HRESULT hr = m_pd3dDevice->CreateDepthStencilSurface(rect.right - rect.left, rect.bottom - rect.top,
                                                         mode.DepthStencilFormat, m_PresentParams.MultiSampleType,
                                                         m_PresentParams.MultiSampleQuality, TRUE, &depth, nullptr);
    if (FAILED(hr))
    {
      LogPrintf(MainLog, "ERROR: Failed to create depth stencil surface: %s\n", GetDXErrorName(hr));
      // Without this depth surface the process ends with the startup failure code.
      ExitProcess(kStartupFailedExitCode);
    }
    m_pd3dDevice->SetDepthStencilSurface(depth);
    depth->Release();
  }
  // With the main adapter first, the default render target already is the main head's back buffer.
  if (GetCurrentMonitor() == 0)
    return;
  IDirect3DSwapChain9 *chain = nullptr;
  // With windowed heads the device's chain 0 is the main head; with a group device the main head's
  // chain has the adapter's index.
  HRESULT hr = m_pd3dDevice->GetSwapChain(m_nSwapChainCount ? 0 : GetCurrentMonitor(), &chain);
  if (FAILED(hr))
  {
    LogPrintf(MainLog, "ERROR: Failed to get main swap chain: %s\n", GetDXErrorName(hr));
    return;
  }
  IDirect3DSurface9 *surface = nullptr;
  hr = chain->GetBackBuffer(0, D3DBACKBUFFER_TYPE_MONO, &surface);
  if (FAILED(hr))
    LogPrintf(MainLog, "ERROR: Failed to get main swap chain back buffer: %s\n", GetDXErrorName(hr));
  else
  {
    hr = m_pd3dDevice->SetRenderTarget(0, surface);
    if (FAILED(hr))
      LogPrintf(MainLog, "ERROR: Failed to set render target for main chain: %s\n", GetDXErrorName(hr));
    surface->Release();
  }
  chain->Release();
}

// Wallpaper mode: the overlay (or, composited, nothing to set up).
void CD3DApplication::SetUpWallpaperOutput()
{
  if (!IsWallpaperMode())
    return;
  if (IsCompositionMode())
  {
    // Composited output needs no overlay; it is only marked ready.
    m_WallpaperOutput.MarkComposedReady();
    return;
  }
  if (FAILED(InitWallpaperRendering()))
  {
    MessageBoxA(nullptr, "Failed to setup wallpaper", "Error", MB_ICONERROR);
    ExitProcess(kStartupFailedExitCode);
  }
}

// Everything that follows a created device: windows, input, caps, log lines,
// targets, cursor and the device objects.
HRESULT CD3DApplication::SetUpCreatedDevice(const TAdapterInfo &adapterInfo, const TModeInfo &mode)
{
  int mainMonitor = FindMonitorOfAdapter(GetCurrentMonitor());
  // Windows of the other monitors are shown maximised once the device exists.
  for (int i = 0; i < GetMonitorCount(); ++i)
    if (m_Displays.GetMonitor(i).hWindow && i != mainMonitor)
      ShowWindow(m_Displays.GetMonitor(i).hWindow, SW_SHOWMAXIMIZED);

  GetStateManager()->SetDevice(m_pd3dDevice);

  MouseInput *mouse = GetMouseDevice();
  if (mouse && mouse->m_pDevice)
  {
    // The mouse's data format is applied again and the device acquired after the new device is
    // made.
    mouse->ApplyDataFormat();
    mouse->Acquire();
  }

  // These caps are the ones PreparePresentBlocks and CopyToOtherMonitors read afterwards.
  m_pd3dDevice->GetDeviceCaps(&m_DeviceCaps);
  m_dwBehaviorFlags = mode.dwBehavior;
  // Scale against a 1024x768 reference: a 1920x1080 back buffer gives 1.875 and 1.40625.
  m_fScaleX = (float)m_PresentParams.BackBufferWidth / 1024.0f;
  m_fScaleY = (float)m_PresentParams.BackBufferHeight / 768.0f;
  DescribeDevice(adapterInfo, mode.dwBehavior);

  IDirect3DSurface9 *backBuffer = nullptr;
  if (SUCCEEDED(m_pd3dDevice->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &backBuffer)))
  {
    backBuffer->GetDesc(&m_BackBufferDesc);
    backBuffer->Release();
  }
  if (IsMultiMonitor())
    SetUpMultiMonitorTargets(mode, mainMonitor);
  SetUpWallpaperOutput();

  if (m_bShowCursorWhenFullscreen && !m_PresentParams.Windowed)
  {
    HCURSOR cursor = (HCURSOR)GetClassLongPtrA(m_hMainWindow, GCLP_HCURSOR);
    SetDeviceCursorFromIcon(m_pd3dDevice, cursor);
    m_pd3dDevice->ShowCursor(TRUE);
  }

  HRESULT hr = InitDeviceObjects();
  // The global timer is reset to 0 and paused whether or not the objects were made.
  m_pGlobalTimer->SetTime(0.0f);
  m_pGlobalTimer->Pause();
  LogPrintf(MainLog, "Available texture memory: %.2f MB\n", m_pd3dDevice->GetAvailableTextureMem() / 1048576.0);
  // On failure the work is undone in reverse: device objects, the state manager's device, then the
  // device and its swap chains.
  if (FAILED(hr))
  {
    LogPrintf(MainLog, "Error: InitDeviceObjects FAILED!\n");
    ReleaseDeviceObjects();
    DeleteDeviceObjects();
    GetStateManager()->SetDevice(nullptr);
    ReleaseCreatedDevice();
    return hr;
  }
  // The application is marked active only after every step has succeeded.
  m_bAppActive = 1;
  return S_OK;
}

HRESULT CD3DApplication::InitDevice()
{
  BeforeCreateDevice();
  // VSync is switched off for multi-monitor before FillPresentParams reads it.
  if (IsMultiMonitor())
    m_bVSync = false;
  m_Displays.KeepChoiceInAdapters();
  TAdapterInfo &adapterInfo = m_Displays.GetAdapter(GetCurrentMonitor());
  TDeviceInfo &deviceInfo = adapterInfo.Devices[std::min(adapterInfo.nCurrentDevice, (UINT)kMaxDevices - 1)];
  // A stale mode index is reset to 0 so Modes is read in range; the reset is stored in the device
  // entry.
  if (deviceInfo.nCurrentMode >= deviceInfo.nModeCount)
    deviceInfo.nCurrentMode = 0;
  TModeInfo &mode = deviceInfo.Modes[deviceInfo.nCurrentMode];

  FillPresentParams(adapterInfo, deviceInfo, mode);
  UINT adapter = GetCurrentMonitor();
  D3DDEVTYPE deviceType = deviceInfo.DeviceType;
  DWORD behavior = mode.dwBehavior;
  // PerfHUD may change the adapter, type and flags for the device call, while mode.dwBehavior
  // stays for the last fallback and the description.
  PreferPerfHudAdapter(adapter, deviceType, behavior);
  // Black windows must exist before PreparePresentBlocks asks WindowOfAdapter for the head
  // windows; otherwise the heads would get the main window.
  OpenBlackScreenWindows();
  HRESULT hr = CreateDeviceWithFallbacks(adapter, deviceType, behavior, mode.dwBehavior);
  if (FAILED(hr))
    return hr;
  return SetUpCreatedDevice(adapterInfo, mode);
}

void CD3DApplication::LogFrameFailure(unsigned key, bool failed, const char *text)
{
  // A key is logged when it starts failing and forgotten on success, so a failure that comes back
  // after a good frame is logged again.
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
    // Bases 0x100 apart; a per-chain key adds the adapter loop index, e.g. kChainFailure + 2 =
    // 0x302, so indexes below 0x100 stay apart.
    kMainChainFailure = 0x100,
    kMainBackBufferFailure = 0x200,
    kChainFailure = 0x300,
    kChainBackBufferFailure = 0x400,
    kStretchRectFailure = 0x500,
  };
}

HRESULT CD3DApplication::CopyToOtherMonitors()
{
  if (!m_pd3dDevice)
    return E_FAIL;
  // A monitor that cannot take the copy (a head whose mode reads 0 x 0 has
  // no swap chain) fails the same way every frame: each failure is logged
  // when it starts, not once a frame.
  IDirect3DSwapChain9 *mainChain = nullptr;
  // The same choice of main chain as SetUpMultiMonitorTargets: chain 0 with windowed heads, else
  // the current adapter's.
  HRESULT hr = m_pd3dDevice->GetSwapChain(m_nSwapChainCount ? 0 : GetCurrentMonitor(), &mainChain);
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

  // Linear filtering when the device can stretch with a linear min or mag filter, else point.
  D3DTEXTUREFILTERTYPE filter =
    (m_DeviceCaps.StretchRectFilterCaps & (D3DPTFILTERCAPS_MINFLINEAR | D3DPTFILTERCAPS_MAGFLINEAR)) ? D3DTEXF_LINEAR
                                                                                                     : D3DTEXF_POINT;
  // Windowed heads: every adapter is walked and the stored swap chains are taken in order; group
  // device: the group's adapters are walked and the device is asked for each chain.
  UINT count = m_nSwapChainCount ? m_pD3D->GetAdapterCount() : m_DeviceCaps.NumberOfAdaptersInGroup;
  int nextChain = 0;
  for (UINT i = 0; i < count; ++i)
  {
    if ((int)i == GetCurrentMonitor())
      continue;
    IDirect3DSwapChain9 *chain = nullptr;
    bool taken = false;
    if (nextChain < m_nSwapChainCount && nextChain < kMaxSwapChains && m_SwapChains[nextChain])
      chain = m_SwapChains[nextChain++];
    else
    {
      if (m_nSwapChainCount)
        break; // every additional swap chain has had its copy
      hr = m_pd3dDevice->GetSwapChain(i, &chain);
      LogFrameFailure(kChainFailure + i, FAILED(hr) || !chain, "m_pd3dDevice->GetSwapChain FAILED: \n");
      if (FAILED(hr) || !chain)
        continue;
      // taken marks a chain this call obtained and must release; stored chains are kept for later
      // frames.
      taken = true;
    }
    IDirect3DSurface9 *buffer = nullptr;
    hr = chain->GetBackBuffer(0, D3DBACKBUFFER_TYPE_MONO, &buffer);
    LogFrameFailure(kChainBackBufferFailure + i, FAILED(hr) || !buffer, "pSwapChain->GetBackBuffer FAILED: \n");
    if (SUCCEEDED(hr) && buffer)
    {
      D3DSURFACE_DESC desc;
      buffer->GetDesc(&desc);
      // The centred crop of the main buffer that matches this head's aspect ratio, stretched to
      // fill the whole head.
      RECT source = ComputeCropRect(mainDesc.Width, mainDesc.Height, desc.Width, desc.Height);
      hr = m_pd3dDevice->StretchRect(mainBuffer, &source, buffer, nullptr, filter);
      LogFrameFailure(kStretchRectFailure + i, FAILED(hr), "m_pd3dDevice->StretchRect FAILED: \n");
      // Group chains are presented here; stored swap chains are not presented by this method.
      if (!taken)
        chain->Present(nullptr, nullptr, nullptr, nullptr, 0);
      buffer->Release();
    }
    if (taken)
      chain->Release();
  }
  mainBuffer->Release();
  mainChain->Release();
  // The result of the last call made in the loop, or of GetBackBuffer when no other head was
  // visited.
  return hr;
}

// ---------------------------------------------------------------------------

bool IsDepthFormatSupported(IDirect3D9 *d3d, D3DFORMAT displayFormat, D3DFORMAT depthFormat)
{
  // Asks adapter 0's HAL device only; a null d3d gives false.
  return d3d && SUCCEEDED(d3d->CheckDeviceFormat(0, D3DDEVTYPE_HAL, displayFormat, D3DUSAGE_DEPTHSTENCIL,
                                                 D3DRTYPE_SURFACE, depthFormat));
}

bool IsTextureFormatSupported(IDirect3D9 *d3d, D3DFORMAT displayFormat, DWORD usage, D3DFORMAT textureFormat)
{
  return d3d &&
         SUCCEEDED(d3d->CheckDeviceFormat(0, D3DDEVTYPE_HAL, displayFormat, usage, D3DRTYPE_TEXTURE, textureFormat));
}

const char *GetFormatName(D3DFORMAT format)
{
// Each case returns its own identifier as text, e.g. D3DFMT_D24S8 gives "D3DFMT_D24S8".
#define FORMAT_NAME(f) \
  case f:              \
    return #f;
  switch (format)
  {
    FORMAT_NAME(D3DFMT_UNKNOWN)
    FORMAT_NAME(D3DFMT_R8G8B8)
    FORMAT_NAME(D3DFMT_A8R8G8B8)
    FORMAT_NAME(D3DFMT_X8R8G8B8)
    FORMAT_NAME(D3DFMT_R5G6B5)
    FORMAT_NAME(D3DFMT_X1R5G5B5)
    FORMAT_NAME(D3DFMT_A1R5G5B5)
    FORMAT_NAME(D3DFMT_A4R4G4B4)
    FORMAT_NAME(D3DFMT_R3G3B2)
    FORMAT_NAME(D3DFMT_A8)
    FORMAT_NAME(D3DFMT_A8R3G3B2)
    FORMAT_NAME(D3DFMT_X4R4G4B4)
    FORMAT_NAME(D3DFMT_A8P8)
    FORMAT_NAME(D3DFMT_P8)
    FORMAT_NAME(D3DFMT_L8)
    FORMAT_NAME(D3DFMT_A8L8)
    FORMAT_NAME(D3DFMT_A4L4)
    FORMAT_NAME(D3DFMT_V8U8)
    FORMAT_NAME(D3DFMT_L6V5U5)
    FORMAT_NAME(D3DFMT_X8L8V8U8)
    FORMAT_NAME(D3DFMT_Q8W8V8U8)
    FORMAT_NAME(D3DFMT_V16U16)
    FORMAT_NAME(D3DFMT_D16_LOCKABLE)
    FORMAT_NAME(D3DFMT_D32)
    FORMAT_NAME(D3DFMT_D15S1)
    FORMAT_NAME(D3DFMT_D24S8)
    FORMAT_NAME(D3DFMT_D24X8)
    FORMAT_NAME(D3DFMT_D24X4S4)
    FORMAT_NAME(D3DFMT_D16)
    FORMAT_NAME(D3DFMT_L16)
    FORMAT_NAME(D3DFMT_D32_LOCKABLE)
    FORMAT_NAME(D3DFMT_S8_LOCKABLE)
    FORMAT_NAME(D3DFMT_VERTEXDATA)
    FORMAT_NAME(D3DFMT_INDEX16)
    FORMAT_NAME(D3DFMT_INDEX32)
    FORMAT_NAME(D3DFMT_Q16W16V16U16)
    FORMAT_NAME(D3DFMT_R16F)
    FORMAT_NAME(D3DFMT_G16R16F)
    FORMAT_NAME(D3DFMT_A16B16G16R16F)
    FORMAT_NAME(D3DFMT_R32F)
    FORMAT_NAME(D3DFMT_G32R32F)
    FORMAT_NAME(D3DFMT_A32B32G32R32F)
    FORMAT_NAME(D3DFMT_CxV8U8)
    FORMAT_NAME(D3DFMT_MULTI2_ARGB8)
    FORMAT_NAME(D3DFMT_DXT1)
    FORMAT_NAME(D3DFMT_DXT2)
    FORMAT_NAME(D3DFMT_DXT3)
    FORMAT_NAME(D3DFMT_DXT4)
    FORMAT_NAME(D3DFMT_DXT5)
    FORMAT_NAME(D3DFMT_UYVY)
    FORMAT_NAME(D3DFMT_YUY2)
  default:
    // Any format not listed above, such as a FOURCC code, lands here.
    return "UNKNOWN FORMAT";
  }
#undef FORMAT_NAME
}
