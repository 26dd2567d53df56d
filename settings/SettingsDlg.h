// SettingsDlg.h
//
// The settings dialog of the screensaver module. It loads the product
// settings key into its own settings tree (defaults first, chosen by the
// hardware), lists the display adapters, monitors and video modes, shows
// every value in its controls and writes each change into the tree at once.
// OK writes the whole tree back to the key and tells a running engine to
// reload it; Cancel and closing write nothing.
#pragma once

#include "ModuleDialog.h"
#include "Engine/Utils/Node.h"

#include <d3d9.h>
#include <string>
#include <vector>

const int IDD_SETTINGS = 2003;
const int IDC_EDIT_PLAYLIST = 4;
const int IDC_VISIT = 6;
const int IDC_VIDEO_MODE = 1001;
const int IDC_MONITOR = 1002;
const int IDC_USE_DESKTOP = 1012;
const int IDC_BLANK_SCREENS = 1013;
const int IDC_EXIT_ON_MOUSE = 1023;
const int IDC_HIGH_TEXTURES = 1030;
const int IDC_ENABLE_MUSIC = 1032;
const int IDC_GAMMA_LABEL = 1042;
const int IDC_GAMMA = 1043;
const int IDC_MUSIC_VOLUME = 1044;
const int IDC_MUSIC_LABEL = 1045;
const int IDC_ASPECT_RATIO = 1058;
const int IDC_WIDESCREEN = 1059;
const int IDC_SHADERS = 1065;
const int IDC_PLAY_MY_MUSIC = 1069;

// Creates the Direct3D object the dialog enumerates (Direct3DCreate9 unless
// replaced); a replacement lets a caller supply adapters of its own.
typedef IDirect3D9 *(*TDirect3DCreator)();
IDirect3D9 *CreateModuleDirect3D();
void SetModuleDirect3DCreator(TDirect3DCreator creator);
// The model part of a device id: the second piece when the text is split at
// backslashes (consecutive ones count as one), so "MONITOR\DEL4065\{...}"
// gives "DEL4065"; "" for a text of fewer pieces.
std::u16string GetDeviceModelId(const std::u16string &text);
// The monitor's own name from WMI's WmiMonitorID whose instance has the same
// model id as the device; "" when WMI offers none.
std::string GetMonitorFriendlyName(const DISPLAY_DEVICEA &device);

// The adapter memory of a monitor (GetVideoMemoryViaWmi unless replaced).
typedef HRESULT (*TVideoMemoryQuery)(HMONITOR monitor, UINT32 *bytes);
void SetModuleVideoMemoryQuery(TVideoMemoryQuery query);

class CSettingsDlg : public CModuleDialog
{
public:
  static const unsigned kMaxAdapters = 10;
  static const unsigned kMaxMonitors = 9;
  static const unsigned kMaxDevices = 5;
  static const unsigned kMaxModes = 150;

  struct TMode
  {
    UINT Width;
    UINT Height;
    D3DFORMAT Format;
    DWORD Behavior;
    D3DFORMAT DepthStencilFormat;
  };

  struct TDevice
  {
    D3DDEVTYPE DeviceType;
    D3DCAPS9 Caps;
    UINT ModeCount;
    TMode Modes[kMaxModes];
    UINT CurrentMode;
  };

  struct TAdapter
  {
    D3DADAPTER_IDENTIFIER9 Identifier;
    D3DDISPLAYMODE DesktopMode;
    UINT DeviceCount;
    TDevice Devices[kMaxDevices];
  };

  struct TMonitor
  {
    char AdapterDescription[128];
    char Name[128];
    HMONITOR Monitor;
    RECT Rect;
  };

  CSettingsDlg();
  ~CSettingsDlg() override;

  BOOL ProcessWindowMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam, LRESULT &result,
                            DWORD mapId) override;

  // Whether a device, vertex processing and display format suit the engine.
  virtual HRESULT ConfirmDevice(D3DCAPS9 *caps, DWORD behavior, D3DFORMAT format);

  // The product settings key.
  LRESULT LoadSettings();
  void InitDefaultSettings();
  LRESULT SaveSettings();
  // The hardware-dependent defaults from the video memory in bytes, the
  // device capabilities and the adapter's vendor.
  static void SetHardwareDefaults(Node &settings, DWORD videoMemory, DWORD maxSimultaneousTextures,
                                  DWORD pixelShaderVersion, DWORD vendorId);

  // Adapters, monitors and video modes.
  HRESULT BuildDeviceList();
  // One device type of one adapter: the formats it confirms (with their
  // vertex processing and depth format) and its modes in those formats.
  void CollectDeviceModes(IDirect3D9 *d3d, UINT adapter, D3DDEVTYPE type, TDevice &device,
                          const std::vector<D3DDISPLAYMODE> &modes, const std::vector<D3DFORMAT> &formats);
  // The monitor an adapter shows on: handle, rectangle and the name the
  // list shows (the display's friendly name where there is one).
  static void DescribeMonitor(IDirect3D9 *d3d, UINT adapter, const TAdapter &adapterInfo, TMonitor &monitor);
  void FillMonitorList();
  void FillVideoModeList();
  void FillAspectRatioList();
  UINT FindModeIndex(UINT monitor, UINT width, UINT height, UINT refreshRate, D3DFORMAT format);
  static bool FindDepthStencilFormat(IDirect3D9 *d3d, UINT adapter, D3DDEVTYPE type, D3DFORMAT adapterFormat,
                                     D3DFORMAT &depthFormat);
  static int CompareDisplayModes(const D3DDISPLAYMODE &a, const D3DDISPLAYMODE &b);
  // The distinct modes of at least 640 x 480 (refresh rate 0), sorted, and
  // the formats they use (the desktop format first).
  static void CollectDisplayModes(IDirect3D9 *d3d, UINT adapter, const D3DDISPLAYMODE &desktop,
                                  std::vector<D3DDISPLAYMODE> &modes, std::vector<D3DFORMAT> &formats);
  static DWORD GetVideoMemory();

  // Command handlers.
  LRESULT OnUseDesktopSettings();
  LRESULT OnVideoModeSelected();
  LRESULT OnMonitorSelected();

  // The per-monitor value names: reading falls back to the plain name,
  // monitor 0 writes the plain name.
  NodeValue &ReadMonitorValue(const char *baseName, UINT monitor);
  void WriteMonitorValue(const char *baseName, UINT monitor, int value);
  // Whether "Widescreen emulation" may be used for the aspect-ratio value.
  bool IsWidescreenAllowed(int aspectRatio);

  // The address "Visit..." opens for a language tag.
  static std::string GetWebSiteAddress(const std::string &languageTag);
  typedef void (*TWebSiteOpener)(const std::string &address);
  static void SetWebSiteOpener(TWebSiteOpener opener);

  TAdapter m_Adapters[kMaxAdapters];
  UINT m_nAdapterCount;
  TMonitor m_Monitors[kMaxMonitors];
  UINT m_nMonitorCount;
  D3DCAPS9 m_Caps;
  D3DADAPTER_IDENTIFIER9 m_Identifier;
  Node m_Settings;
  std::vector<int> m_AspectRatioValues; // list index -> value

private:
  LRESULT OnInitDialog();
  BOOL OnCommand(WORD id, WORD code);
  void OnHScroll(HWND control);
  void OnVisit();
  void OnEditPlaylist();
  int GetInt(const char *name);
  void SetInt(const char *name, int value);
  bool IsChecked(int id);
  void UpdateGammaLabel(int value);
  void UpdateMusicLabel(int value);
  void UpdateMusicControls();
  TDevice *GetDevice0(UINT monitor);

  HWND m_hMonitorList, m_hBlankScreens, m_hVideoModeList, m_hUseDesktop, m_hGamma, m_hGammaLabel,
    m_hEnableMusic, m_hMusicVolume, m_hMusicLabel, m_hHighTextures, m_hShaders, m_hWidescreen,
    m_hAspectRatio, m_hExitOnMouse, m_hPlayMyMusic, m_hEditPlaylist;
  HICON m_hIcon;
};
