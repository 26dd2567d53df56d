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

class CTimer;
class CMultimediaTimer;
class GoogleAnalytics4;
// The parts the application owns; a caller includes the header of the part
// it uses.
class CFrameLimiter;
class CFrameRateMeter;
class CDisplayList;
class CDisplayDevice;
class CMonitorPower;
class CWallpaperOutput;
class CPictureFade;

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

// The choices the device is made with, gathered in one value: the defaults
// here, then what the layers above choose in ConfigureGraphics, once, before
// the device is made. The device creation reads them; nothing changes them
// afterwards (a multi-monitor device is made without vertical sync whatever
// was chosen).
struct TGraphicsChoices
{
  // Present on the vertical blank (EnableVSync).
  bool bVSync = true;
  // Multisampling, and the quality level asked for (taken as unsigned and
  // limited to what the device offers).
  bool bMultiSample = false;
  int nMultiSampleQuality = 1;
  // Keep the cursor shown over a full-screen device.
  bool bShowCursorWhenFullscreen = false;
};

class CD3DApplication
{
public:
  explicit CD3DApplication(std::string commandLine);
  virtual ~CD3DApplication();

  // What the application does: make its window and device, run until it is
  // closed (or take the testing mode's pictures), and end.
  virtual HRESULT Create(HINSTANCE instance);
  virtual int Run();
  virtual int RunTestingMode();
  virtual LRESULT MsgProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  HRESULT Shutdown();
  BOOL ReleaseDeviceAndWindow();

  // Who the program is, as the layers above say (the error boxes, the
  // reports and the window title ask).
  virtual std::string Translate(const std::string &text) { return text; }
  virtual std::string GetAppName() { return "Undefined"; }
  virtual std::string GetProductId() { return "Undefined"; }
  virtual std::string GetVersion() { return "0.0.0"; }
  virtual std::string GetLanguageTag() { return "en"; }
  virtual std::string GetBuildHash() { return std::string(); }

  // The parts. Each lives as long as the application; callers use them
  // directly (the application does not forward their calls).
  // The display part: the adapter and monitor lists, the monitor choice and
  // what a device must offer to be listed.
  CDisplayList &Displays() { return *m_pDisplays; }
  const CDisplayList &Displays() const { return *m_pDisplays; }
  // The device part: the device, its parameters, swap chains and fallbacks.
  CDisplayDevice &Device() { return *m_pDevice; }
  const CDisplayDevice &Device() const { return *m_pDevice; }
  // The limiter paces the presents (its limit is set through SetLimit only);
  // the meter counts the frames drawn.
  CFrameLimiter &FrameLimiter() { return *m_pFrameLimiter; }
  const CFrameLimiter &FrameLimiter() const { return *m_pFrameLimiter; }
  CFrameRateMeter &FrameRateMeter() { return *m_pFrameRateMeter; }
  const CFrameRateMeter &FrameRateMeter() const { return *m_pFrameRateMeter; }
  // Monitor power: the part keeps the countdowns and the monitor's state;
  // the application does what its decisions ask.
  CMonitorPower &MonitorPower() { return *m_pMonitorPower; }
  const CMonitorPower &MonitorPower() const { return *m_pMonitorPower; }
  // The wallpaper output (mode, composition, desktop parent, overlay
  // objects).
  CWallpaperOutput &WallpaperOutput() { return *m_pWallpaperOutput; }
  const CWallpaperOutput &WallpaperOutput() const { return *m_pWallpaperOutput; }
  // The picture's fade-in and the splash target that covers it.
  CPictureFade &Fade() { return *m_pFade; }
  const CPictureFade &Fade() const { return *m_pFade; }
  // The choices the device is made with (the defaults until
  // ConfigureGraphics has run).
  const TGraphicsChoices &GetGraphicsChoices() const { return m_Graphics; }

  // Frames are drawn only while the application is active: error boxes,
  // close requests and a monitor switched off make it inactive, the start
  // and the monitor coming back make it active.
  bool IsAppActive() const { return m_bAppActive; }
  void SetAppActive(bool active) { m_bAppActive = active; }

  // What the device creation and the window creation set, for code that
  // makes them elsewhere (a test's own device and window). The application
  // does not release what is put in: whoever put it in takes it out again
  // (null) before the application goes.
  void UseDirect3D(IDirect3D9 *d3d) { m_pD3D = d3d; }
  IDirect3D9 *GetDirect3D() const { return m_pD3D; }
  // The back buffer's parameters; they also give the scale of the 1024 x
  // 768 layout (GetScaleX, GetScaleY), as a created device does.
  void SetPresentParams(const D3DPRESENT_PARAMETERS &params);
  void SetMainWindow(HWND window) { m_hMainWindow = window; }
  HWND GetMainWindow() const { return m_hMainWindow; }
  bool IsDeviceReady() const { return m_bDeviceReady; }
  void SetDeviceReady(bool ready) { m_bDeviceReady = ready; }
  float GetScaleX() const { return m_fScaleX; }
  float GetScaleY() const { return m_fScaleY; }
  // The size of the window made in windowed mode, and its title.
  void SetWindowSize(int width, int height);
  void SetWindowTitleText(const std::string &title) { m_strWindowTitle = title; }
  // The video memory in bytes as the system report found it (-1: not known;
  // GetVideoMemory then asks Direct3D).
  void SetKnownVideoMemory(INT64 bytes) { m_nVideoMemory = bytes; }
  UINT64 GetVideoMemory();
  // The clock of the scene's time (paused while the picture is off), and
  // the real-time clock of the run (restarted with the first frame).
  CTimer *GetSceneTimer() const { return m_pGlobalTimer; }
  CMultimediaTimer *GetRealTimeClock() const { return m_pRealTimeClock; }
  // Whether the shutdown resets the device first (set by a mode change).
  bool ResetsOnShutdown() const { return m_bResetOnShutdown; }
  void SetResetOnShutdown(bool reset) { m_bResetOnShutdown = reset; }
  // The testing mode ("/TESTINGMODE=shots,first,interval").
  bool IsTestingMode() const { return m_bTestingMode; }
  void SetTestingMode(bool on) { m_bTestingMode = on; }
  bool IsTestingSwitchOutOfRange() const { return m_bTestingSwitchOutOfRange; }
  void UseUsageReport(std::shared_ptr<GoogleAnalytics4> report) { m_pUsageReport = std::move(report); }
  // Whether the adapter's display mode is no longer the desktop mode listed
  // at the start (another program changed it).
  bool IsDisplayModeChanged(UINT adapter);

protected:
  // Virtual operations the layers above fill in.
  virtual int BeforeCreateDevice() { return 0; }
  virtual HRESULT AcceptDeviceCaps(D3DCAPS9 */*caps*/, DWORD /*behavior*/, D3DFORMAT /*format*/) { return S_OK; }
  // Called once by Create, after the window is made and before the device:
  // fills in the graphics choices (which start with their defaults).
  virtual HRESULT ConfigureGraphics(TGraphicsChoices &/*choices*/) { return S_OK; }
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
  virtual void OnMonitorPowerChanged(bool /*monitorOn*/) {}
  virtual void OnResumeFromSuspend() {}

  // The steps of the run, for the layers above.
  HRESULT ShowError(HRESULT code);
  void PreciseSleep(DWORD milliseconds);

  // Main loop and frame.
  HRESULT RenderFrame();
  HRESULT PresentFrame();

  // Adapters, monitors, device.
  // EnumerateAdapters has the display part list them from the Direct3D
  // object, with the requirements the display part keeps.
  HRESULT EnumerateAdapters();
  bool ChooseDepthFormat(UINT adapter, D3DDEVTYPE type, D3DFORMAT displayFormat, D3DFORMAT *format);
  // Has the device part make the device, then sets up what follows it.
  HRESULT InitDevice();

  // Monitor power: what the monitor power part's decisions ask.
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
  IDirect3DSurface9 *GetTestingFrame() const { return m_pTestingFrame; }
  void ReleaseTestingFrame();
  virtual HRESULT SaveTestingScreenshot(const char *fileName);

  // Wallpaper side. FindDesktopParent finds the shell window that becomes
  // the wallpaper window's parent in composition mode and keeps it there.
  // InitWallpaperRendering prepares the overlay mode at device creation;
  // RenderToWallpaper replaces Present there.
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

private:
  // The parts (made by the constructor, never null).
  std::unique_ptr<CFrameLimiter> m_pFrameLimiter;
  std::unique_ptr<CFrameRateMeter> m_pFrameRateMeter;
  std::unique_ptr<CDisplayList> m_pDisplays;
  std::unique_ptr<CDisplayDevice> m_pDevice;
  std::unique_ptr<CMonitorPower> m_pMonitorPower;
  std::unique_ptr<CWallpaperOutput> m_pWallpaperOutput;
  std::unique_ptr<CPictureFade> m_pFade;

  TGraphicsChoices m_Graphics;
  CTimer *m_pGlobalTimer;
  CMultimediaTimer *m_pRealTimeClock;
  bool m_bAppActive;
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
  INT64 m_nVideoMemory;
  bool m_bDeviceReady;
  // The switch was there but a number did not fit an int (logged by Create).
  bool m_bTestingSwitchOutOfRange;
  int m_nTestShots;
  int m_nTestFirstDelay;
  int m_nTestInterval;
  DWORD m_dwWindowStyle;
  RECT m_WindowBounds;
  RECT m_ClientRect;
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

  void ReadTestingSwitch();
  // Steps of Create.
  float MeasureIdleSeconds();
  void ChooseTimerPeriod();
  HRESULT OpenDirect3D();
  void ExitWithoutHardwareDevice();
  void SettleMonitorChoice();
  HRESULT OpenMainWindow(HINSTANCE instance);
  void MonitorCountdownPass();
  // The monitor went off or came back: the clocks and the active state
  // follow it.
  void ApplyMonitorPower(bool monitorOn);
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
