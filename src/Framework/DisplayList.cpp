// DisplayList.cpp: the adapters with their usable modes, the monitors, and
// the monitor choice settled against them.
#include "Engine/Framework/DisplayList.h"

#include <string.h>

#include <algorithm>

#include "Engine/Utils/Log.h"

// Adapter entries live in a heap array of kMaxAdapters slots and monitor entries in a fixed array;
// counts start at 0 until Init, SetAdapterList, SetMonitorList or EnumerateMonitors fill them.
CDisplayList::CDisplayList()
  : m_pD3D(nullptr), m_Requirements{true, 16, 0, 0, true}, m_Adapters(new TAdapterInfo[kMaxAdapters]),
    m_nAdapterCount(0), m_nCurrentAdapter(0), m_nMonitorCount(0), m_nCurMonitor(0), m_bMultiMonitor(false),
    m_bShowBlackScreens(true)
{
  // Zeroing every slot makes nDeviceCount, nModeCount and the other counters read as 0 in slots
  // that are never filled.
  memset(m_Adapters.get(), 0, sizeof(TAdapterInfo) * kMaxAdapters);
  memset(m_Monitors, 0, sizeof(m_Monitors));
}

CDisplayList::~CDisplayList() {}

// Only counts and pointers are reset; old table contents stay until overwritten, and Init must run
// again before adapters are listed, since ChooseFormatBehavior calls m_AcceptCaps.
void CDisplayList::Shutdown()
{
  m_nAdapterCount = 0;
  m_nMonitorCount = 0;
  m_nCurrentAdapter = 0;
  m_pD3D = nullptr;
  m_AcceptCaps = nullptr;
}

void CDisplayList::SetAdapterList(const TAdapterInfo *adapters, int count)
{
  // Clamps count to 0..kMaxAdapters: a negative count copies nothing, and entries past
  // kMaxAdapters are dropped.
  m_nAdapterCount = std::max(0, std::min(count, (int)kMaxAdapters));
  for (int i = 0; i < m_nAdapterCount; ++i)
    m_Adapters[i] = adapters[i];
}

void CDisplayList::SetMonitorList(const TMonitorInfo *monitors, int count)
{
  m_nMonitorCount = std::max(0, std::min(count, (int)kMaxMonitors));
  for (int i = 0; i < m_nMonitorCount; ++i)
    m_Monitors[i] = monitors[i];
}

// Stored unchecked; SettleChoice brings the index back into range.
void CDisplayList::SetMonitorChoice(int monitor, bool multiMonitor)
{
  m_nCurMonitor = monitor;
  m_bMultiMonitor = multiMonitor;
}

// The order matters: wallpaper rules first, then the group size, then the monitor range, then the
// adapter range. Example: 3 monitors, 2 adapters, monitor 2 chosen in composition wallpaper mode:
// 2 survives the monitor check and is reset to 0 by KeepChoiceInAdapters.
void CDisplayList::SettleChoice(bool wallpaperMode, bool compositionMode, UINT adaptersInGroup)
{
  if (wallpaperMode)
  {
    if (!compositionMode)
      m_nCurMonitor = 0;
    m_bMultiMonitor = false;
    m_bShowBlackScreens = false;
  }
  // With at most one adapter in the group, multi-monitor mode is turned off even when it was
  // chosen.
  if (adaptersInGroup <= 1)
    m_bMultiMonitor = false;
  if (m_nCurMonitor >= m_nMonitorCount || m_nCurMonitor < 0)
    m_nCurMonitor = 0;
  KeepChoiceInAdapters();
}

// The monitor index is also used as an adapter index, so it must be below the adapter count as
// well.
void CDisplayList::KeepChoiceInAdapters()
{
  if (m_nCurMonitor < 0 || m_nCurMonitor >= m_nAdapterCount)
    m_nCurMonitor = 0;
}

// ---------------------------------------------------------------------------

bool CompareModes(const D3DDISPLAYMODE &a, const D3DDISPLAYMODE &b)
{
  // Sorts by width, then height, both ascending; for equal sizes the larger D3DFORMAT value comes
  // first.
  if (a.Width != b.Width)
    return a.Width < b.Width;
  if (a.Height != b.Height)
    return a.Height < b.Height;
  return (DWORD)a.Format > (DWORD)b.Format;
}

// Only adapters that ListAdapter accepts are kept, packed from slot 0, so a slot index can differ
// from the Direct3D adapter ordinal once one is skipped.
HRESULT CDisplayList::Init(IDirect3D9 *d3d, const TDeviceRequirements &requirements, TAcceptCaps acceptCaps)
{
  m_pD3D = d3d;
  m_Requirements = requirements;
  m_AcceptCaps = std::move(acceptCaps);
  m_nAdapterCount = 0;
  UINT adapterCount = m_pD3D->GetAdapterCount();
  for (UINT a = 0; a < adapterCount && m_nAdapterCount < kMaxAdapters; ++a)
  {
    // A rejected adapter leaves the count unchanged, so the next one reuses this slot; clearing it
    // removes what the failed attempt wrote.
    TAdapterInfo &adapter = m_Adapters[m_nAdapterCount];
    memset(&adapter, 0, sizeof(adapter));
    if (ListAdapter(a, adapter))
      ++m_nAdapterCount;
  }

  if (m_nAdapterCount == 0)
    return D3DAPPERR_NOCOMPATIBLEDEVICES;
  m_nCurrentAdapter = 0;
  m_Adapters[0].nCurrentDevice = 0;
  // FindModeIndex returns 0 when the desktop mode is not in the list, so adapter 0 then starts in
  // its first, smallest mode.
  UINT current = FindModeIndex(0, m_Adapters[0].DesktopMode);
  if (current >= m_Adapters[0].Devices[0].nModeCount)
    current = 0;
  m_Adapters[0].Devices[0].nCurrentMode = current;
  return S_OK;
}

// Fills adapter a's entry: its HAL device with the usable modes. False when
// the device falls short of the requirements or has no usable mode.
bool CDisplayList::ListAdapter(UINT a, TAdapterInfo &adapter)
{
  // The desktop format fetched here becomes formats[0] in CollectDisplayModes.
  m_pD3D->GetAdapterIdentifier(a, 0, &adapter.Identifier);
  m_pD3D->GetAdapterDisplayMode(a, &adapter.DesktopMode);

  D3DDISPLAYMODE modes[kMaxCollectedModes];
  D3DFORMAT formats[kMaxDisplayFormats];
  UINT formatCount = 0;
  UINT modeCount = CollectDisplayModes(a, adapter.DesktopMode.Format, modes, formats, &formatCount);

  TDeviceInfo &device = adapter.Devices[0];
  device.DeviceType = D3DDEVTYPE_HAL;
  m_pD3D->GetDeviceCaps(a, D3DDEVTYPE_HAL, &device.Caps);
  device.strDesc = "HAL";
  // The version packs the major number in bits 8-15 and the minor in bits 0-7; version 2.0 gives
  // 2*10+0 = 20 and 3.0 gives 30, the same scale as nMinPixelShaderVersion.
  int pixelShaderVersion = (int)((device.Caps.PixelShaderVersion >> 8) & 0xFF) * 10 +
                           (int)(device.Caps.PixelShaderVersion & 0xFF);
  if (m_Requirements.nMinPixelShaderVersion > pixelShaderVersion)
    return false;

  // These arrays run parallel to formats: entry f holds the result for formats[f].
  bool usable[kMaxDisplayFormats] = {};
  DWORD behavior[kMaxDisplayFormats] = {};
  D3DFORMAT depth[kMaxDisplayFormats] = {};
  for (UINT f = 0; f < formatCount; ++f)
    usable[f] = ChooseFormatBehavior(a, device.Caps, formats[f], &behavior[f], &depth[f]);

  // Each sorted mode takes the behavior and depth format of its own format; modes whose format
  // failed are dropped, and listing stops at kMaxModes.
  for (UINT m = 0; m < modeCount && device.nModeCount < (UINT)kMaxModes; ++m)
    for (UINT f = 0; f < formatCount; ++f)
      if (usable[f] && formats[f] == modes[m].Format)
      {
        TModeInfo &entry = device.Modes[device.nModeCount++];
        entry.nWidth = modes[m].Width;
        entry.nHeight = modes[m].Height;
        entry.Format = modes[m].Format;
        entry.dwBehavior = behavior[f];
        entry.DepthStencilFormat = depth[f];
        break;
      }
  // usable[0] is the desktop format, so windowed use depends only on that format passing.
  if (usable[0])
  {
    device.bCanDoWindowed = TRUE;
    device.bWindowed = TRUE;
  }
  // nDeviceCount is set only on success, so a rejected adapter keeps 0 devices.
  if (device.nModeCount == 0)
    return false;
  adapter.nDeviceCount = 1;
  return true;
}

UINT CDisplayList::CollectDisplayModes(UINT adapter, D3DFORMAT desktopFormat, D3DDISPLAYMODE *modes,
                                       D3DFORMAT *formats, UINT *formatCount)
{
  // Only these two formats are enumerated; the desktop format is checked even when no mode uses
  // it.
  static const D3DFORMAT kDisplayFormats[] = {D3DFMT_R5G6B5, D3DFMT_X8R8G8B8};
  UINT modeCount = 0;
  *formatCount = 0;
  formats[(*formatCount)++] = desktopFormat;
  for (D3DFORMAT displayFormat : kDisplayFormats)
  {
    UINT count = m_pD3D->GetAdapterModeCount(adapter, displayFormat);
    // kMaxCollectedModes caps the total across both formats, not each one.
    for (UINT m = 0; m < count && modeCount < kMaxCollectedModes; ++m)
    {
      D3DDISPLAYMODE mode;
      if (FAILED(m_pD3D->EnumAdapterModes(adapter, displayFormat, m, &mode)))
        continue;
      if (mode.Width < 640 || mode.Height < 480)
        continue;
      // Duplicates are matched on size and format only, so one size offered at several refresh
      // rates yields one entry; clearing RefreshRate keeps that entry from depending on which rate
      // came first.
      bool known = false;
      for (UINT k = 0; k < modeCount && !known; ++k)
        known = modes[k].Width == mode.Width && modes[k].Height == mode.Height && modes[k].Format == mode.Format;
      if (known)
        continue;
      mode.RefreshRate = 0;
      modes[modeCount++] = mode;
      bool formatKnown = false;
      for (UINT f = 0; f < *formatCount && !formatKnown; ++f)
        formatKnown = formats[f] == mode.Format;
      // Once kMaxDisplayFormats is reached, new formats are not recorded, and their modes later
      // find no usable format in ListAdapter.
      if (!formatKnown && *formatCount < (UINT)kMaxDisplayFormats)
        formats[(*formatCount)++] = mode.Format;
    }
  }
  std::sort(modes, modes + modeCount, CompareModes);
  return modeCount;
}

bool CDisplayList::ChooseFormatBehavior(UINT adapter, D3DCAPS9 &caps, D3DFORMAT format, DWORD *behavior,
                                        D3DFORMAT *depth)
{
  // The format must work full-screen as both display and back-buffer format.
  if (FAILED(m_pD3D->CheckDeviceType(adapter, D3DDEVTYPE_HAL, format, format, FALSE)))
    return false;
  bool accepted = false;
  // Hardware vertex processing is tried only with hardware transform and lighting and, when
  // shaders are required, a vertex shader major version above 0; otherwise, or if the callback
  // refuses, software processing is tried.
  if ((caps.DevCaps & D3DDEVCAPS_HWTRANSFORMANDLIGHT) &&
      (!m_Requirements.bHwVertexNeedsShaders || ((caps.VertexShaderVersion >> 8) & 0xFF) > 0))
  {
    if (m_AcceptCaps(&caps, D3DCREATE_HARDWARE_VERTEXPROCESSING, format) >= 0)
    {
      *behavior = D3DCREATE_HARDWARE_VERTEXPROCESSING;
      accepted = true;
    }
  }
  if (!accepted && m_AcceptCaps(&caps, D3DCREATE_SOFTWARE_VERTEXPROCESSING, format) >= 0)
  {
    *behavior = D3DCREATE_SOFTWARE_VERTEXPROCESSING;
    accepted = true;
  }
  if (!accepted)
    return false;
  *depth = D3DFMT_UNKNOWN;
  // Without a depth-buffer requirement the depth format stays D3DFMT_UNKNOWN; with one, the format
  // is rejected when no depth format fits.
  return !m_Requirements.bUseDepthBuffer ||
         ChooseDepthFormat(m_pD3D, m_Requirements, adapter, D3DDEVTYPE_HAL, format, depth);
}

bool CDisplayList::ChooseDepthFormat(IDirect3D9 *d3d, const TDeviceRequirements &requirements, UINT adapter,
                                     D3DDEVTYPE type, D3DFORMAT displayFormat, D3DFORMAT *format)
{
  struct TCandidate
  {
    D3DFORMAT format;
    int depthBits;
    int stencilBits;
  };
  // Candidates are in preference order and the first that passes wins. Example: minimum 16 depth
  // bits and 8 stencil bits leaves only D24S8, since every other candidate has fewer than 8
  // stencil bits.
  static const TCandidate kCandidates[] = {
    {D3DFMT_D32, 32, 0}, {D3DFMT_D24X8, 24, 0}, {D3DFMT_D24S8, 24, 8},
    {D3DFMT_D24X4S4, 24, 4}, {D3DFMT_D16, 16, 0}, {D3DFMT_D15S1, 15, 1},
  };
  for (const TCandidate &candidate : kCandidates)
  {
    if (requirements.nMinDepthBits > candidate.depthBits || requirements.nMinStencilBits > candidate.stencilBits)
      continue;
    if (FAILED(d3d->CheckDeviceFormat(adapter, type, displayFormat, D3DUSAGE_DEPTHSTENCIL, D3DRTYPE_SURFACE,
                                      candidate.format)))
      continue;
    // The depth format must also pair with the display format used as render target, not just be
    // supported on its own.
    if (FAILED(d3d->CheckDepthStencilMatch(adapter, type, displayFormat, displayFormat, candidate.format)))
      continue;
    *format = candidate.format;
    return true;
  }
  return false;
}

// Stops when EnumDisplayDevicesA finds no more devices or the table is full; mirroring drivers are
// skipped.
void CDisplayList::EnumerateMonitors()
{
  m_nMonitorCount = 0;
  DISPLAY_DEVICEA device;
  for (DWORD n = 0; m_nMonitorCount < kMaxMonitors; ++n)
  {
    memset(&device, 0, sizeof(device));
    device.cb = sizeof(device);
    if (!EnumDisplayDevicesA(nullptr, n, &device, 0))
      break;
    if (device.StateFlags & DISPLAY_DEVICE_MIRRORING_DRIVER)
      continue;
    TMonitorInfo &monitor = m_Monitors[m_nMonitorCount];
    memset(&monitor, 0, sizeof(monitor));
    lstrcpynA(monitor.strAdapter, device.DeviceString, sizeof(monitor.strAdapter));
    DISPLAY_DEVICEA monitorDevice;
    memset(&monitorDevice, 0, sizeof(monitorDevice));
    monitorDevice.cb = sizeof(monitorDevice);
    if (EnumDisplayDevicesA(device.DeviceName, 0, &monitorDevice, 0))
      lstrcpynA(monitor.strMonitor, monitorDevice.DeviceString, sizeof(monitor.strMonitor));
    // -1 when no listed adapter has this device name, so adapters should be listed first.
    monitor.nAdapter = FindAdapterByName(device.DeviceName);
    // A device not attached to the desktop is not counted, so the next device overwrites this
    // slot.
    if (!(device.StateFlags & DISPLAY_DEVICE_ATTACHED_TO_DESKTOP))
      continue;
    DEVMODEA mode;
    memset(&mode, 0, sizeof(mode));
    mode.dmSize = sizeof(mode);
    EnumDisplaySettingsA(device.DeviceName, ENUM_CURRENT_SETTINGS, &mode);
    // The primary device is pinned at 0,0; others use their desktop position. Example: a 1280-wide
    // monitor at x 1920 gets left 1920 and right 3200.
    if (device.StateFlags & DISPLAY_DEVICE_PRIMARY_DEVICE)
      monitor.Rect.left = monitor.Rect.top = 0;
    else
    {
      monitor.Rect.left = mode.dmPosition.x;
      monitor.Rect.top = mode.dmPosition.y;
    }
    monitor.Rect.right = monitor.Rect.left + (LONG)mode.dmPelsWidth;
    monitor.Rect.bottom = monitor.Rect.top + (LONG)mode.dmPelsHeight;
    // The handle is null when the rectangle touches no monitor.
    monitor.hMonitor = MonitorFromRect(&monitor.Rect, MONITOR_DEFAULTTONULL);
    monitor.nRefreshRate = mode.dmDisplayFrequency;
    LogPrintf(MainLog, "Monitor %u found. l: %i r: %i t: %i b: %i %u Hz\n", (unsigned)m_nMonitorCount,
              (int)monitor.Rect.left, (int)monitor.Rect.right, (int)monitor.Rect.top, (int)monitor.Rect.bottom,
              monitor.nRefreshRate);
    ++m_nMonitorCount;
  }
}

// Refresh rate is ignored; a bad adapter and no match both give 0, the same as the first mode.
UINT CDisplayList::FindModeIndex(UINT adapter, const D3DDISPLAYMODE &mode) const
{
  if (adapter >= (UINT)m_nAdapterCount)
    return 0;
  const TAdapterInfo &info = m_Adapters[adapter];
  for (UINT d = 0; d < info.nDeviceCount && d < (UINT)kMaxDevices; ++d)
    for (UINT m = 0; m < info.Devices[d].nModeCount; ++m)
    {
      const TModeInfo &entry = info.Devices[d].Modes[m];
      if (entry.nWidth == mode.Width && entry.nHeight == mode.Height && entry.Format == mode.Format)
        return m;
    }
  return 0;
}

UINT CDisplayList::FindLargestMode(UINT adapter) const
{
  if (adapter >= (UINT)m_nAdapterCount)
    return 0;
  const TAdapterInfo &info = m_Adapters[adapter];
  UINT best = 0, bestWidth = 0, bestHeight = 0;
  for (UINT d = 0; d < info.nDeviceCount && d < (UINT)kMaxDevices; ++d)
    for (UINT m = 0; m < info.Devices[d].nModeCount; ++m)
    {
      const TModeInfo &entry = info.Devices[d].Modes[m];
      // Both sides must grow. Example: after 1024x768, 1280x720 is skipped (720 is not above 768)
      // but 1280x1024 is taken.
      if (entry.nWidth > bestWidth && entry.nHeight > bestHeight)
      {
        best = m;
        bestWidth = entry.nWidth;
        bestHeight = entry.nHeight;
      }
    }
  return best;
}

int CDisplayList::FindAdapterByName(const char *deviceName) const
{
  for (int a = 0; a < m_nAdapterCount; ++a)
    if (strcmp(m_Adapters[a].Identifier.DeviceName, deviceName) == 0)
      return a;
  // Names must match exactly; -1 when none do.
  return -1;
}

int CDisplayList::FindMonitorOfAdapter(int adapter) const
{
  for (int i = 0; i < m_nMonitorCount; ++i)
    if (m_Monitors[i].nAdapter == adapter)
      return i;
  // Returns the first matching monitor, or -1; passing -1 finds the first monitor without an
  // adapter.
  return -1;
}
