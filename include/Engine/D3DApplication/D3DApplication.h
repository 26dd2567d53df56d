// D3DApplication.h
//
// The Direct3D 9 application framework: the one object of the engine program
// that owns the Windows and Direct3D side. It makes the window (or windows) of
// class "Direct3D Window", has its display part list the adapters and
// monitors and its device part create the device with its fallbacks, runs
// the frame-limited main loop with device-loss handling, follows the monitor
// power policy and shows the start-up error boxes. It knows nothing of screensavers or clocks: the
// layers above fill in its virtual operations (scene, sound, settings).
//
// Exactly one object exists per process; its constructor registers it as the
// target of the window procedure D3DWindowProc.
#pragma once

#include <windows.h>
#include <d3d9.h>

#include <memory>
#include <string>

#include "Engine/D3DApplication/FrameLimiter.h"
#include "Engine/D3DApplication/MonitorPower.h"
#include "Engine/D3DApplication/WallpaperOutput.h"
#include "Engine/D3DApplication/DisplayList.h"
#include "Engine/D3DApplication/DisplayDevice.h"

class CTimer;
class CMultimediaTimer;
class CRenderToTexture;
class CManagedTexture;
class RenderToDesktop;
typedef RenderToDesktop CRenderToDesktop;
class GoogleAnalytics4;

// Exit code of a start-up that cannot go on (no Direct3D, no usable adapter,
// no window, no device).
const int kStartupFailedExitCode = 2;

// Error codes of the framework's error boxes.
const HRESULT D3DAPPERR_NODIRECT3D = (HRESULT)0x82000001;
const HRESULT D3DAPPERR_NOWINDOWABLEDEVICES = (HRESULT)0x82000004;
const HRESULT D3DAPPERR_NOHARDWAREDEVICE = (HRESULT)0x82000005;
const HRESULT D3DAPPERR_HALNOTCOMPATIBLE = (HRESULT)0x82000006;
const HRESULT D3DAPPERR_NOWINDOWEDHAL = (HRESULT)0x82000007;
const HRESULT D3DAPPERR_NODESKTOPHAL = (HRESULT)0x82000008;
const HRESULT D3DAPPERR_NOHALTHISMODE = (HRESULT)0x82000009;
const HRESULT D3DAPPERR_NONZEROREFCOUNT = (HRESULT)0x8200000A;
const HRESULT D3DAPPERR_MEDIANOTFOUND = (HRESULT)0x8200000B;
const HRESULT D3DAPPERR_RESETFAILED = (HRESULT)0x8200000C;
const HRESULT D3DAPPERR_WALLPAPERFAILED = (HRESULT)0x8200000D;

// The English text of an error box for a code; *translated tells whether the
// text goes through Translate.
const char *GetErrorBoxText(HRESULT code, bool *translated);

class CD3DApplication
{
public:
  // The display part's limits and lists, under the names the layers above
  // and the tests use.
  static constexpr int kMaxAdapters = CDisplayList::kMaxAdapters;
  static constexpr int kMaxDevices = CDisplayList::kMaxDevices;
  static constexpr int kMaxModes = CDisplayList::kMaxModes;
  static constexpr int kMaxCollectedModes = CDisplayList::kMaxCollectedModes;
  static constexpr int kMaxMonitors = CDisplayList::kMaxMonitors;
  static constexpr int kMaxSwapChains = CDisplayDevice::kMaxSwapChains;
  typedef CDisplayList::TModeInfo TModeInfo;
  typedef CDisplayList::TDeviceInfo TDeviceInfo;
  typedef CDisplayList::TAdapterInfo TAdapterInfo;
  typedef CDisplayList::TMonitorInfo TMonitorInfo;
  typedef CDisplayList::TDeviceRequirements TDeviceRequirements;

  explicit CD3DApplication(std::string commandLine);
  virtual ~CD3DApplication();

  // Virtual operations the layers above fill in.
  virtual int BeforeCreateDevice() { return 0; }
  virtual HRESULT AcceptDeviceCaps(D3DCAPS9 */*caps*/, DWORD /*behavior*/, D3DFORMAT /*format*/) { return S_OK; }
  virtual HRESULT ConfigureGraphics() { return S_OK; }
  virtual HRESULT InitDeviceObjects() { return S_OK; }
  virtual HRESULT ResetDevice() { return S_OK; }
  virtual HRESULT UpdateSound() { return S_OK; }
  virtual HRESULT Render() { return S_OK; }
  virtual HRESULT ReleaseDeviceObjects() { return S_OK; }
  virtual HRESULT DeleteDeviceObjects() { return S_OK; }
  virtual HRESULT FinalCleanup() { return S_OK; }
  virtual bool IsFrameDue();
  virtual bool IsRenderingAllowed();
  virtual void PollMonitorPower();
  virtual void PollEvents() {}
  virtual void EnumerateDisplayModes(UINT /*adapter*/) {}
  virtual HRESULT Create(HINSTANCE instance);
  virtual int Run();
  virtual int RunTestingMode();
  virtual LRESULT MsgProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  virtual std::string Translate(const std::string &text) { return text; }
  virtual void OnMonitorPowerChanged(bool /*monitorOn*/) {}
  virtual void OnResumeFromSuspend() {}
  virtual std::string GetAppName() { return "Undefined"; }
  virtual std::string GetProductId() { return "Undefined"; }
  virtual std::string GetVersion() { return "0.0.0"; }
  virtual std::string GetLanguageTag() { return "en"; }
  virtual std::string GetBuildHash() { return std::string(); }

  // Frames are drawn only while the application is active: error boxes,
  // close requests and a monitor switched off make it inactive, the start
  // and the monitor coming back make it active.
  bool IsAppActive() const { return m_bAppActive != 0; }
  void SetAppActive(bool active) { m_bAppActive = active ? 1 : 0; }

  // What the device creation and the window creation set, for code that
  // makes them elsewhere (a test's own device and window). The application
  // does not release what is put in: whoever put it in takes it out again
  // (null) before the application goes.
  void UseDirect3D(IDirect3D9 *d3d) { m_pD3D = d3d; }
  void UseDevice(IDirect3DDevice9 *device) { m_Device.UseDevice(device); }
  // The back buffer's parameters; they also give the scale of the 1024 x
  // 768 layout (m_fScaleX, m_fScaleY), as a created device does.
  void SetPresentParams(const D3DPRESENT_PARAMETERS &params);
  void SetMainWindow(HWND window) { m_hMainWindow = window; }
  HWND GetMainWindow() const { return m_hMainWindow; }
  IDirect3D9 *GetDirect3D() const { return m_pD3D; }
  IDirect3DDevice9 *GetDevice() const { return m_Device.GetDevice(); }
  bool IsDeviceReady() const { return m_bDeviceReady != 0; }
  bool IsWindowedDevice() const { return m_Device.IsWindowed(); }
  bool IsTestingMode() const { return m_bTestingMode; }
  int GetSwapChainCount() const { return m_Device.GetSwapChainCount(); }
  IDirect3DSwapChain9 *GetSwapChain(int index) const { return m_Device.GetSwapChain(index); }
  const std::string &GetDeviceDescription() const { return m_Device.GetDescription(); }
  CRenderToTexture *GetSplashTarget() const { return m_pSplashTarget; }
  IDirect3DSurface9 *GetTestingFrame() const { return m_pTestingFrame; }
  float GetScaleX() const { return m_fScaleX; }
  float GetScaleY() const { return m_fScaleY; }
  float GetFade() const { return m_fFade; }
  bool IsVSync() const { return m_bVSync; }
  bool IsTestingSwitchOutOfRange() const { return m_bTestingSwitchOutOfRange; }
  // Whether the shutdown resets the device first (set by a mode change).
  bool ResetsOnShutdown() const { return m_bResetOnShutdown; }
  // The clock of the scene's time (paused while the picture is off).
  CTimer *GetSceneTimer() const { return m_pGlobalTimer; }
  void SetDeviceReady(bool ready) { m_bDeviceReady = ready ? 1 : 0; }
  void SetDeviceCaps(const D3DCAPS9 &caps) { m_Device.SetCaps(caps); }
  // The chosen monitor (its adapter list index) and whether the other
  // monitors show the picture too (kept by the display part).
  void SetMonitorChoice(int monitor, bool multiMonitor) { m_Displays.SetMonitorChoice(monitor, multiMonitor); }
  int GetCurrentMonitor() const { return m_Displays.GetCurrentMonitor(); }
  bool IsMultiMonitor() const { return m_Displays.IsMultiMonitor(); }
  // The splash screen's render target (owned: deleted once the fade-in is
  // over, or with the application).
  void SetSplashTarget(CRenderToTexture *target) { m_pSplashTarget = target; }
  // How far the picture has faded in, 0 (black) to 1 (fully shown).
  void SetFade(float fade) { m_fFade = fade; }
  void SetWindowTitleText(const std::string &title) { m_strWindowTitle = title; }
  void SetTestingMode(bool on) { m_bTestingMode = on; }
  void UseUsageReport(std::shared_ptr<GoogleAnalytics4> report) { m_pUsageReport = std::move(report); }
  const D3DPRESENT_PARAMETERS &GetPresentParams() const { return m_Device.GetPresentParams(); }
  const D3DCAPS9 &GetDeviceCaps() const { return m_Device.GetCaps(); }
  void SetFocusWindow(HWND window) { m_Device.SetFocusWindow(window); }
  // The device is a windowed one (one per monitor in multi-monitor mode)
  // rather than a full-screen one.
  void SetWindowedDevice(bool windowed) { m_Device.SetWindowed(windowed); }
  // The adapter and monitor lists as EnumerateAdapters and EnumerateMonitors
  // make them, for lists made elsewhere (a test's); at most kMaxAdapters and
  // kMaxMonitors entries are taken.
  void SetAdapterList(const TAdapterInfo *adapters, int count) { m_Displays.SetAdapterList(adapters, count); }
  void SetMonitorList(const TMonitorInfo *monitors, int count) { m_Displays.SetMonitorList(monitors, count); }
  int GetAdapterCount() const { return m_Displays.GetAdapterCount(); }
  const TAdapterInfo &GetAdapter(int index) const { return m_Displays.GetAdapter(index); }
  int GetMonitorCount() const { return m_Displays.GetMonitorCount(); }
  const TMonitorInfo &GetMonitor(int index) const { return m_Displays.GetMonitor(index); }
  // The mode of an adapter's device that the device creation will use.
  void SetCurrentMode(int adapter, UINT mode) { m_Displays.SetCurrentMode(adapter, mode); }
  // The display part: the adapter and monitor lists and the monitor choice.
  CDisplayList &Displays() { return m_Displays; }
  const CDisplayList &Displays() const { return m_Displays; }
  // The device part: the device, its parameters, swap chains and fallbacks.
  CDisplayDevice &Device() { return m_Device; }
  const CDisplayDevice &Device() const { return m_Device; }
  // The video memory in bytes as the system report found it (-1: not known;
  // GetVideoMemory then asks Direct3D).
  void SetKnownVideoMemory(INT64 bytes) { m_nVideoMemory = bytes; }
  void ReleaseSwapChains() { m_Device.ReleaseSwapChains(); }
  void ReleaseTestingFrame();
  // What a device must offer to be listed (the display part's enumeration
  // asks for it).
  TDeviceRequirements GetDeviceRequirements() const;
  void SetDeviceRequirements(const TDeviceRequirements &requirements);

  HRESULT Shutdown();
  BOOL ReleaseDeviceAndWindow();
  HRESULT ShowError(HRESULT code);
  void PreciseSleep(DWORD milliseconds);

  // Main loop and frame. The limiter paces the presents; its limit is set
  // through FrameLimiter().SetLimit only.
  CFrameLimiter &FrameLimiter() { return m_FrameLimiter; }
  const CFrameLimiter &FrameLimiter() const { return m_FrameLimiter; }
  CFrameRateMeter &FrameRateMeter() { return m_FrameRateMeter; }
  float GetFramesPerSecond() const { return m_FrameRateMeter.GetFramesPerSecond(); }
  HRESULT RenderFrame();
  HRESULT PresentFrame();
  void DrawFadeQuad(IDirect3DDevice9 *device, const float colour[4], float width, float height);

  // Adapters, monitors, device.
  // EnumerateAdapters and EnumerateMonitors have the display part list
  // them from the Direct3D object and the desktop.
  HRESULT EnumerateAdapters();
  bool ChooseDepthFormat(UINT adapter, D3DDEVTYPE type, D3DFORMAT displayFormat, D3DFORMAT *format);
  void EnumerateMonitors() { m_Displays.EnumerateMonitors(); }
  // Has the device part make the device, then sets up what follows it.
  HRESULT InitDevice();
  HRESULT CopyToOtherMonitors() { return m_Device.CopyToOtherMonitors(); }
  UINT FindModeIndex(UINT adapter, const D3DDISPLAYMODE &mode) const { return m_Displays.FindModeIndex(adapter, mode); }
  UINT64 GetVideoMemory();
  UINT FindLargestMode(UINT adapter) const { return m_Displays.FindLargestMode(adapter); }
  int FindAdapterByName(const char *deviceName) const { return m_Displays.FindAdapterByName(deviceName); }
  int FindMonitorOfAdapter(int adapter) const { return m_Displays.FindMonitorOfAdapter(adapter); }
  bool IsDisplayModeChanged(UINT adapter);

  // Monitor power: the part keeps the countdowns and the monitor's state;
  // these do what its decisions ask.
  CMonitorPower &MonitorPower() { return m_MonitorPower; }
  const CMonitorPower &MonitorPower() const { return m_MonitorPower; }
  void SetUpPowerManagement(float idleSeconds);
  void StepMonitorCountdown(float now);
  void SwitchMonitorOff();
  void StepIdleCountdown(DWORD now);
  void OnUserInput();
  LRESULT OnPowerBroadcast(HWND window, WPARAM wParam, LPARAM lParam);

  // System report.
  void LogSystemInfo();
  void LogAdapterIdentifier(const D3DADAPTER_IDENTIFIER9 &identifier);
  void LogAdapterInfo();
  void LogTextureFormats(DWORD usage, D3DFORMAT displayFormat);
  void LogDepthStencilFormats(D3DFORMAT displayFormat);

  // Usage report (the diagnostics work).
  void StartUsageReport();
  void KeepUsageReportAlive();
  // Waits (at most kUsageReportExitWait ms) until no usage report request is
  // under way; the destructor calls it after the report's last hit.
  static void WaitForUsageReportRequests();
  static constexpr DWORD kUsageReportExitWait = 3000;

  // The screenshot of the testing mode: the last frame drawn, kept before it
  // is presented (the swap effect discards the back buffer), saved as a JPEG
  // file. When the copy fails (an antialiased back buffer that cannot be
  // resolved, a failed read) no copy is kept, so no picture is saved.
  void CaptureTestingFrame();
  bool CopyBackBufferForScreenshot();
  virtual HRESULT SaveTestingScreenshot(const char *fileName);

  // Wallpaper side: the output (mode, composition, desktop parent, overlay
  // objects) is the part GetWallpaperOutput gives. FindDesktopParent finds
  // the shell window that becomes the wallpaper window's parent in
  // composition mode and keeps it there. InitWallpaperRendering prepares
  // the overlay mode at device creation; RenderToWallpaper replaces Present
  // there.
  CWallpaperOutput &GetWallpaperOutput() { return m_WallpaperOutput; }
  const CWallpaperOutput &GetWallpaperOutput() const { return m_WallpaperOutput; }
  bool IsWallpaperMode() const { return m_WallpaperOutput.IsWallpaperMode(); }
  bool IsCompositionMode() const { return m_WallpaperOutput.IsCompositionMode(); }
  HWND FindDesktopParent();
  // The window of the chosen monitor (one per monitor in multi-monitor
  // mode); in composition mode a child of the desktop parent, placed in the
  // parent's coordinates (the virtual desktop's top-left corner is 0, 0).
  HRESULT CreateMainWindow(HINSTANCE instance);
  HRESULT InitWallpaperRendering();
  HRESULT RenderToWallpaper();
  // Makes the wallpaper's render texture the frame's render target.
  HRESULT SetWallpaperRenderTarget();
  // Undoes a desktop swap still in place and frees the overlay mode's
  // objects.
  void DeleteRenderToDesktop();

protected:
  // The state below is the application's and its derived layers': code
  // outside reads it through the accessors above and sets it through the
  // named setters.
  bool m_bVSync;
  int m_nMinPixelShaderVersion;
  bool m_bMultiSample;
  int m_nMultiSampleQuality;
  CTimer *m_pGlobalTimer;
  CMultimediaTimer *m_pRealTimeClock;
  int m_bAppActive;
  bool m_bResetOnShutdown;
  UINT m_nTimerPeriod;
  bool m_bTestingMode;
  HWND m_hMainWindow;
  IDirect3D9 *m_pD3D;
  float m_fScaleX;
  float m_fScaleY;
  int m_nWindowWidth;
  int m_nWindowHeight;
  std::string m_strWindowTitle;
  int m_bUseDepthBuffer;
  int m_bShowCursorWhenFullscreen;
  CRenderToTexture *m_pSplashTarget;
  float m_FadeColour[4];
  float m_fFade;


private:
  // The application's own state.
  INT64 m_nVideoMemory;
  int m_bDeviceReady;
  // The switch was there but a number did not fit an int (logged by Create).
  bool m_bTestingSwitchOutOfRange;
  int m_nTestShots;
  int m_nTestFirstDelay;
  int m_nTestInterval;
  DWORD m_dwWindowStyle;
  RECT m_WindowBounds;
  RECT m_ClientRect;
  int m_nMinDepthBits;
  int m_nMinStencilBits;
  int m_bHwVertexNeedsShaders;
  std::shared_ptr<GoogleAnalytics4> m_pUsageReport;
  float m_fLastUsageReport;
  std::string m_strScreenName;
  // State of the loop and the frame step.
  bool m_bPresentedLastPass;
  bool m_bFirstFramePending;
  POINT m_LastMousePosition;
  bool m_bMousePositionKnown;
  IDirect3DSurface9 *m_pTestingFrame;
  std::string m_strCommandLine;

  CFrameLimiter m_FrameLimiter;
  CFrameRateMeter m_FrameRateMeter;
  CDisplayList m_Displays;
  CDisplayDevice m_Device;
  CMonitorPower m_MonitorPower;
  CWallpaperOutput m_WallpaperOutput;

  void ReadTestingSwitch();
  // Steps of Create.
  float MeasureIdleSeconds();
  void ChooseTimerPeriod();
  HRESULT OpenDirect3D();
  void ExitWithoutHardwareDevice();
  void SettleMonitorChoice();
  HRESULT OpenMainWindow(HINSTANCE instance);
  void MonitorCountdownPass();
  void ApplyMonitorPowerChange(CMonitorPower::EChange change);
  void HandleDeviceFailure(HRESULT hr);
  // Steps of InitDevice.
  HRESULT SetUpCreatedDevice();
  void SetUpWallpaperOutput();
  void LogCaps(const D3DCAPS9 &caps);
};

// The window procedure of class "Direct3D Window": forwards to the
// application object's MsgProc.
LRESULT CALLBACK D3DWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// The application object registered by its constructor (null when none).
CD3DApplication *GetD3DApplication();

// The module instance kept by Create (also used by DirectInput).
HINSTANCE GetAppInstance();

// Runs an application object the way the entry point does: Create, Run when
// Create succeeded, the teardown; returns the exit code.
int RunD3DApplication(CD3DApplication &application, HINSTANCE instance);

// Finds "/TESTINGMODE=(\d+),(\d+),(\d+)" anywhere in a command line: the
// count of screenshots, the seconds before the first, the seconds between.
// A switch whose numbers do not fit an int is refused: false, with
// *outOfRange set.
bool ParseTestingModeSwitch(const std::string &commandLine, int *shots, int *firstDelay, int *interval,
                            bool *outOfRange = nullptr);

// The frame-rate limit a monitor's refresh rate gives: 25 when the rate is a
// multiple of 25 (0 included), else 30.
float FrameRateLimitForRefreshRate(UINT refreshRate);

// The CustomFPSLimit rule: a value above 0 is the limit, any other value
// makes the refresh rate the limit. A refresh rate of 0 or less is unknown
// (some displays, and Wine, report 0 Hz): the framework's limit then stays.
float CustomFrameRateLimit(const std::string &value, float refreshRate, float frameworkLimit);



// System utilities.
bool IsWindows7OrLater();
bool IsCompositionEnabled();
bool SetDesktopComposition(bool on);
bool Is64BitWindows();
void GetExecutableFolder(char *buffer, DWORD size);
bool IsDigitString(const char *text);

// Direct3D queries of adapter 0 and the HAL device.
bool IsDepthFormatSupported(IDirect3D9 *d3d, D3DFORMAT displayFormat, D3DFORMAT depthFormat);
bool IsTextureFormatSupported(IDirect3D9 *d3d, D3DFORMAT displayFormat, DWORD usage,
                              D3DFORMAT textureFormat);
const char *GetFormatName(D3DFORMAT format);
