// DisplayList.h
//
// The display part of the application: the adapters Direct3D offers (each
// with the HAL device's usable modes), the monitors attached to the desktop,
// and the user's monitor choice settled against both. It keeps the lists and
// the choice; the application creates the device and the windows from them.
// What a device must accept goes through the application's AcceptDeviceCaps,
// which the part calls back through the function given to Init.
#pragma once

#include <windows.h>
#include <d3d9.h>

#include <functional>
#include <memory>

// No adapter has a usable device (the error box's code).
const HRESULT D3DAPPERR_NOCOMPATIBLEDEVICES = (HRESULT)0x82000003;

class CDisplayList
{
public:
  static constexpr int kMaxAdapters = 10;
  static constexpr int kMaxDevices = 5;
  static constexpr int kMaxModes = 150;
  static constexpr int kMaxCollectedModes = 100;
  static constexpr int kMaxMonitors = 9;
  // Display formats looked at per adapter: the desktop's and those of the
  // modes listed.
  static constexpr int kMaxDisplayFormats = 8;

  struct TModeInfo
  {
    UINT nWidth;
    UINT nHeight;
    D3DFORMAT Format;
    DWORD dwBehavior;
    D3DFORMAT DepthStencilFormat;
  };

  struct TDeviceInfo
  {
    D3DDEVTYPE DeviceType;
    D3DCAPS9 Caps;
    const char *strDesc;
    BOOL bCanDoWindowed;
    UINT nModeCount;
    TModeInfo Modes[kMaxModes];
    UINT nCurrentMode;
    BOOL bWindowed;
  };

  struct TAdapterInfo
  {
    D3DADAPTER_IDENTIFIER9 Identifier;
    D3DDISPLAYMODE DesktopMode;
    UINT nDeviceCount;
    TDeviceInfo Devices[kMaxDevices];
    UINT nCurrentDevice;
  };

  struct TMonitorInfo
  {
    char strAdapter[128];
    char strMonitor[128];
    HMONITOR hMonitor;
    RECT Rect;
    int nAdapter;
    HWND hWindow;
    UINT nRefreshRate;
  };

  // What a device must offer to be listed (the defaults: a 16-bit depth
  // buffer, any pixel shader, hardware vertex processing only with vertex
  // shaders).
  struct TDeviceRequirements
  {
    bool bUseDepthBuffer;
    int nMinDepthBits;
    int nMinStencilBits;
    int nMinPixelShaderVersion;
    bool bHwVertexNeedsShaders;
  };

  // The application's verdict on a device's caps for a vertex processing
  // and a display format (negative: refused).
  typedef std::function<HRESULT(D3DCAPS9 *caps, DWORD behavior, D3DFORMAT format)> TAcceptCaps;

  CDisplayList();
  ~CDisplayList();
  CDisplayList(const CDisplayList &) = delete;
  CDisplayList &operator=(const CDisplayList &) = delete;

  // What a device must offer to be listed (the application passes them to
  // Init and the depth-format choice).
  const TDeviceRequirements &GetRequirements() const { return m_Requirements; }
  void SetRequirements(const TDeviceRequirements &requirements) { m_Requirements = requirements; }

  // Lists the adapters of d3d whose HAL device meets the requirements and
  // has a usable mode, and chooses adapter 0's desktop mode.
  // D3DAPPERR_NOCOMPATIBLEDEVICES when none is left.
  HRESULT Init(IDirect3D9 *d3d, const TDeviceRequirements &requirements, TAcceptCaps acceptCaps);
  // Lists the monitors attached to the desktop (mirroring drivers left out)
  // and logs each; run after Init, as a monitor names its adapter.
  void EnumerateMonitors();
  // Empties both lists.
  void Shutdown();

  // The first depth format of at least the required bits that the device
  // can use with the display format.
  static bool ChooseDepthFormat(IDirect3D9 *d3d, const TDeviceRequirements &requirements, UINT adapter,
                                D3DDEVTYPE type, D3DFORMAT displayFormat, D3DFORMAT *format);

  // Lists made elsewhere (a test's); at most kMaxAdapters and kMaxMonitors
  // entries are taken.
  void SetAdapterList(const TAdapterInfo *adapters, int count);
  void SetMonitorList(const TMonitorInfo *monitors, int count);
  int GetAdapterCount() const { return m_nAdapterCount; }
  const TAdapterInfo &GetAdapter(int index) const { return m_Adapters[index]; }
  TAdapterInfo &GetAdapter(int index) { return m_Adapters[index]; }
  int GetMonitorCount() const { return m_nMonitorCount; }
  const TMonitorInfo &GetMonitor(int index) const { return m_Monitors[index]; }
  TMonitorInfo &GetMonitor(int index) { return m_Monitors[index]; }
  // The mode of an adapter's device that the device creation will use.
  void SetCurrentMode(int adapter, UINT mode) { m_Adapters[adapter].Devices[0].nCurrentMode = mode; }

  UINT FindModeIndex(UINT adapter, const D3DDISPLAYMODE &mode) const;
  UINT FindLargestMode(UINT adapter) const;
  int FindAdapterByName(const char *deviceName) const;
  int FindMonitorOfAdapter(int adapter) const;

  // The chosen monitor (its adapter list index), whether the other monitors
  // show the picture too, and whether the monitors without the picture are
  // covered with black windows.
  void SetMonitorChoice(int monitor, bool multiMonitor);
  void SetShowBlackScreens(bool show) { m_bShowBlackScreens = show; }
  int GetCurrentMonitor() const { return m_nCurMonitor; }
  bool IsMultiMonitor() const { return m_bMultiMonitor; }
  bool ShowsBlackScreens() const { return m_bShowBlackScreens; }
  // The device could not span the monitors: one monitor only from now on.
  void DropMultiMonitor() { m_bMultiMonitor = false; }
  // Settles the choice against the lists: a wallpaper shows on one monitor
  // (the first unless composed into the desktop) without black screens,
  // several monitors need an adapter group, and a monitor past either list
  // falls back to the first.
  void SettleChoice(bool wallpaperMode, bool compositionMode, UINT adaptersInGroup);
  // The chosen monitor is also an adapter index: past the adapters it falls
  // back to the first.
  void KeepChoiceInAdapters();

private:
  // Steps of Init: the modes of 640 x 480 and up (each size and format once,
  // sorted) with the formats seen; whether the HAL device can use a format,
  // with its vertex processing and depth format.
  UINT CollectDisplayModes(UINT adapter, D3DFORMAT desktopFormat, D3DDISPLAYMODE *modes, D3DFORMAT *formats,
                           UINT *formatCount);
  bool ChooseFormatBehavior(UINT adapter, D3DCAPS9 &caps, D3DFORMAT format, DWORD *behavior, D3DFORMAT *depth);
  bool ListAdapter(UINT a, TAdapterInfo &adapter);

  IDirect3D9 *m_pD3D; // not owned; set by Init
  TDeviceRequirements m_Requirements;
  TAcceptCaps m_AcceptCaps;
  std::unique_ptr<TAdapterInfo[]> m_Adapters; // kMaxAdapters entries
  int m_nAdapterCount;
  int m_nCurrentAdapter;
  TMonitorInfo m_Monitors[kMaxMonitors];
  int m_nMonitorCount;
  int m_nCurMonitor;
  bool m_bMultiMonitor;
  bool m_bShowBlackScreens;
};

// Sort order of collected display modes: width, then height ascending, then
// format descending.
bool CompareModes(const D3DDISPLAYMODE &a, const D3DDISPLAYMODE &b);
