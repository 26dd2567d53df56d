// D3DApplication.cpp: construction, start-up, the main window, the general
// part of the window procedure, shutdown and the error boxes.
#include "Engine/Framework/D3DApplication.h"
#include "Engine/Utils/LibraryLoading.h"

#include <mmsystem.h>
#include <dwmapi.h>

#include <limits.h>

#include <algorithm>

#include "Engine/Reporting/CrashHandler.h"
#include "Engine/Framework/D3DUtils.h"
#include "Engine/Framework/DesktopWindows.h"
#include "Engine/Reporting/HttpClient.h"
#include "Engine/Utils/Log.h"
#include "Engine/Utils/PathSeparators.h"
#include "Engine/Utils/ProgramContract.h"
#include "Engine/Utils/SettingsTable.h"
#include "Engine/Platform/MouseInput.h"
#include "Framework/PowerSystem.h"
#include "Engine/Utils/Timer.h"
#include "Engine/Reporting/UsageReport.h"
#include "Engine/Platform/DXErrorText.h"
#include "Engine/Utils/LanguageTable.h"
#include "Engine/Graphics/DXUtil.h"
#include "Engine/Graphics/StateManager.h"
#include "Engine/Framework/DisplayDevice.h"
#include "Engine/Framework/DisplayList.h"
#include "Engine/Framework/FrameLimiter.h"
#include "Engine/Framework/MonitorPower.h"
#include "Engine/Framework/PictureFade.h"
#include "Engine/Framework/WallpaperOutput.h"

namespace
{
  // Set by the constructor and cleared by the destructor only while it still points at that
  // object. D3DWindowProc routes every message through it.
  CD3DApplication *g_pApplication = nullptr;
  HINSTANCE g_hAppInstance = nullptr;

  const char kSupportMail[] = "support@brantwick.example";

  struct TErrorText
  {
    HRESULT code;
    const char *text;
    bool translated;
  };

  // Entries with a null text have their message built at run time in GetErrorBoxText. translated
  // marks the texts that ShowError passes through Translate before showing them.
  const TErrorText kErrorTexts[] = {
    {D3DAPPERR_NODIRECT3D,
     "Could not initialize Direct3D. You may\nwant to check that the latest version of\nDirectX is "
     "correctly installed on your\nsystem",
     false},
    {D3DAPPERR_NOCOMPATIBLEDEVICES, nullptr, true},
    {D3DAPPERR_NOWINDOWABLEDEVICES,
     "This sample cannot run in a desktop\nwindow with the current display settings.\nPlease change "
     "your desktop settings to a\n16- or 32-bit display mode and re-run this\nsample.",
     false},
    {D3DAPPERR_NOHARDWAREDEVICE, nullptr, true},
    {D3DAPPERR_HALNOTCOMPATIBLE,
     "This program requires functionality that is\nnot available on your Direct3D hardware\naccelerator.",
     false},
    {D3DAPPERR_NOWINDOWEDHAL, "Your Direct3D hardware accelerator cannot\nrender into a window.\n", false},
    {D3DAPPERR_NODESKTOPHAL,
     "Your Direct3D hardware accelerator cannot\nrender into a window with the current\ndesktop display "
     "settings.\n",
     false},
    {D3DAPPERR_NOHALTHISMODE,
     "This sample requires functionality that is\nnot available on your Direct3D hardware\naccelerator "
     "with the current desktop display\nsettings.\n",
     false},
    {D3DAPPERR_NONZEROREFCOUNT,
     "A D3D object has a non-zero reference\ncount (meaning things were not properly\ncleaned up).", false},
    {D3DAPPERR_MEDIANOTFOUND, "Could not load required media.", false},
    {D3DAPPERR_RESETFAILED, "Could not reset the Direct3D device.", false},
    {D3DAPPERR_WALLPAPERFAILED, nullptr, true},
    {D3DERR_OUTOFVIDEOMEMORY, "Not enough video memory for selected mode.", true},
    {E_OUTOFMEMORY, "Not enough memory.", true},
  };

  const char kGenericError[] = "Generic application error. Enable\ndebug output for detailed information.";

  // A start-up error that the crash handling reports (restart with the
  // crash report) without a new dump.
  void ReportStartupError(int line)
  {
    // Logs this file and the line of the failure, then runs the after-crash-dump callback if one
    // is installed.
    LogPrintf(MainLog, "Error in %s, line %u\n", "D3DApplication.cpp", (unsigned)line);
    CrashCallback callback = GetAfterCrashDumpCallback();
    if (callback)
      callback();
  }
}

const char *GetErrorBoxText(HRESULT code, bool *translated)
{
  // The three composed messages are static, so they are built once and the returned c_str pointers
  // stay valid for the life of the program.
  static const std::string noCompatible =
    std::string("Could not find any compatible Direct3D devices.\nPlease refer to ") + kMakerHelpPage;
  static const std::string noHardware =
    std::string("No hardware-accelerated Direct3D devices were found.\nPlease refer to ") + kMakerHelpPage;
  static const std::string wallpaper =
    std::string("Could not initialize wallpaper mode. Please write us at ") + kSupportMail;

  for (const TErrorText &entry : kErrorTexts)
  {
    if (entry.code != code)
      continue;
    if (translated)
      *translated = entry.translated;
    if (code == D3DAPPERR_NOCOMPATIBLEDEVICES)
      return noCompatible.c_str();
    if (code == D3DAPPERR_NOHARDWAREDEVICE)
      return noHardware.c_str();
    if (code == D3DAPPERR_WALLPAPERFAILED)
      return wallpaper.c_str();
    // Codes not in the table fall through to the generic text, with translated set to false.
    return entry.text;
  }
  if (translated)
    *translated = false;
  return kGenericError;
}

CD3DApplication *GetD3DApplication()
{
  return g_pApplication;
}

HINSTANCE GetAppInstance()
{
  return g_hAppInstance;
}

LRESULT CALLBACK D3DWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
  // Messages that arrive when no application object is registered get default handling.
  if (!g_pApplication)
    return DefWindowProcA(window, message, wParam, lParam);
  return g_pApplication->MsgProc(window, message, wParam, lParam);
}

// ---------------------------------------------------------------------------

CD3DApplication::CD3DApplication(std::string commandLine)
  : m_pFrameLimiter(new CFrameLimiter()), m_pFrameRateMeter(new CFrameRateMeter()),
    m_pDisplays(new CDisplayList()), m_pDevice(new CDisplayDevice(*m_pDisplays)),
    m_pMonitorPower(new CMonitorPower()), m_pWallpaperOutput(new CWallpaperOutput()),
    m_pFade(new CPictureFade()), m_pGlobalTimer(nullptr), m_pRealTimeClock(nullptr), m_bAppActive(false),
    m_bResetOnShutdown(false), m_nTimerPeriod(0), m_bTestingMode(false), m_hMainWindow(nullptr),
    m_pD3D(nullptr), m_fScaleX(0.0f), m_fScaleY(0.0f), m_nWindowWidth(400),
    m_nWindowHeight(300), m_strWindowTitle("D3D9 Application"),
    m_nVideoMemory(-1), m_bDeviceReady(false), m_bTestingSwitchOutOfRange(false), m_nTestShots(0),
    m_nTestFirstDelay(0), m_nTestInterval(0),
    m_dwWindowStyle(0), m_fLastUsageReport(0.0f), m_bPresentedLastPass(true),
    m_bFirstFramePending(true), m_bMousePositionKnown(false), m_pTestingFrame(nullptr),
    m_strCommandLine(std::move(commandLine))
  {
    // Registered first, so messages sent while the window is being created already reach MsgProc.
    g_pApplication = this;
    memset(&m_WindowBounds, 0, sizeof(m_WindowBounds));
    memset(&m_ClientRect, 0, sizeof(m_ClientRect));
    m_LastMousePosition.x = m_LastMousePosition.y = 0;

    // The switch is read here, before Create opens the log. An out-of-range number is only
    // remembered, and Create writes the message.
    ReadTestingSwitch();
    m_pGlobalTimer = GetGlobalTimer();
    m_pRealTimeClock = new CMultimediaTimer();

    m_pMonitorPower->OpenManagerEvents();
}

namespace
{
  // Reads a run of decimal digits at text[*pos] (at least one) into *value
  // and moves past it. False when there is no digit; *tooLarge when the
  // number does not fit an int (the run is still passed over).
  bool ReadSwitchNumber(const std::string &text, size_t *pos, int *value, bool *tooLarge)
  {
    size_t at = *pos;
    long long number = 0;
    *tooLarge = false;
    // Accumulation stops once the value passes INT_MAX, so the long long cannot overflow, but the
    // loop still walks past the remaining digits. "3000000000" sets tooLarge, gives value 0 and
    // leaves pos after the last digit; "12,5" from 0 gives 12 and pos 2.
    while (at < text.size() && text[at] >= '0' && text[at] <= '9')
    {
      if (!*tooLarge)
      {
        number = number * 10 + (text[at] - '0');
        if (number > INT_MAX)
          *tooLarge = true;
      }
      ++at;
    }
    if (at == *pos)
      return false;
    *pos = at;
    *value = *tooLarge ? 0 : (int)number;
    return true;
  }
}

bool ParseTestingModeSwitch(const std::string &commandLine, int *shots, int *firstDelay, int *interval,
                            bool *outOfRange)
{
  // Read by hand: the command line is outside text, and the switch is the
  // first place where "/TESTINGMODE=" is followed by three numbers.
  static const char kSwitch[] = "/TESTINGMODE=";
  const size_t switchLength = sizeof(kSwitch) - 1;
  if (outOfRange)
    *outOfRange = false;
  // Occurrences are tried from the left. One that is not followed by three numbers joined by
  // commas, such as "/TESTINGMODE=5", is skipped and the next occurrence is tried.
  for (size_t start = commandLine.find(kSwitch); start != std::string::npos;
       start = commandLine.find(kSwitch, start + 1))
  {
    size_t pos = start + switchLength;
    int values[3] = {0, 0, 0};
    bool tooLarge = false;
    bool found = true;
    for (int i = 0; i < 3 && found; ++i)
    {
      if (i > 0)
      {
        if (pos >= commandLine.size() || commandLine[pos] != ',')
        {
          found = false;
          break;
        }
        ++pos;
      }
      bool large = false;
      found = ReadSwitchNumber(commandLine, &pos, &values[i], &large);
      tooLarge = tooLarge || large;
    }
    // "/TESTINGMODE=5,10,20" gives shots 5, firstDelay 10 and interval 20. Any text after the
    // third number is not checked.
    if (!found)
      continue;
    // The first well-formed occurrence decides. If any of its numbers is too large, the search
    // ends with false and later occurrences are not tried.
    if (tooLarge)
    {
      if (outOfRange)
        *outOfRange = true;
      return false;
    }
    *shots = values[0];
    *firstDelay = values[1];
    *interval = values[2];
    return true;
  }
  return false;
}

void CD3DApplication::ReadTestingSwitch()
{
  if (!ParseTestingModeSwitch(m_strCommandLine, &m_nTestShots, &m_nTestFirstDelay, &m_nTestInterval,
                              &m_bTestingSwitchOutOfRange))
    return;
  m_bTestingMode = true;
  // Testing mode also turns on fixed-step time.
  EnableFixedStepTime();
}

CD3DApplication::~CD3DApplication()
{
  m_pMonitorPower->Shutdown();
  // The report object is destroyed first, then the wait covers the requests it may have left in
  // flight.
  if (m_pUsageReport)
  {
    m_pUsageReport.reset();
    WaitForUsageReportRequests();
  }
  delete m_pRealTimeClock;
  m_pRealTimeClock = nullptr;
  if (m_pGlobalTimer)
    ReleaseGlobalTimer(m_pGlobalTimer);
  m_pGlobalTimer = nullptr;
  // The overlay mode's textures, shader and desktop object.
  DeleteRenderToDesktop();
  if (g_pApplication == this)
    g_pApplication = nullptr;
}

void CD3DApplication::PreciseSleep(DWORD milliseconds)
{
  // The timer resolution is raised only around the sleep, so short sleeps are not stretched to the
  // default tick. With a period of 0 the resolution is not changed.
  if (m_nTimerPeriod)
    timeBeginPeriod(m_nTimerPeriod);
  Sleep(milliseconds);
  if (m_nTimerPeriod)
    timeEndPeriod(m_nTimerPeriod);
}

void CD3DApplication::SetPresentParams(const D3DPRESENT_PARAMETERS &params)
{
  m_pDevice->SetPresentParams(params);
  // Scales are measured against 1024x768: a 1920x1080 back buffer gives 1.875 and 1.40625.
  m_fScaleX = (float)params.BackBufferWidth / 1024.0f;
  m_fScaleY = (float)params.BackBufferHeight / 768.0f;
}

void CD3DApplication::ReleaseTestingFrame()
{
  if (m_pTestingFrame)
  {
    m_pTestingFrame->Release();
    m_pTestingFrame = nullptr;
  }
}

void CD3DApplication::SetWindowSize(int width, int height)
{
  m_nWindowWidth = width;
  m_nWindowHeight = height;
}

// ---------------------------------------------------------------------------

HRESULT CD3DApplication::Create(HINSTANCE instance)
{
  g_hAppInstance = instance;
  SetInstanceHandle(instance);

  // The constructor read the command line before the log was open.
  if (m_bTestingSwitchOutOfRange)
    LogPrintf(MainLog, "Error: a number of the /TESTINGMODE= switch is larger than %d; the testing mode is off\n",
              INT_MAX);

  // Idle time is measured before any other start-up step, so the start-up time does not count
  // toward it.
  float idleSeconds = MeasureIdleSeconds();
  ChooseTimerPeriod();
  LogSystemInfo();

  HRESULT hr = OpenDirect3D();
  if (FAILED(hr))
    return hr;
  Displays().EnumerateMonitors();
  // The caps of the first device on adapter 0 are stored before SettleMonitorChoice, which reads
  // their NumberOfAdaptersInGroup.
  if (m_pDisplays->GetAdapterCount() > 0 && m_pDisplays->GetAdapter(0).nDeviceCount > 0)
    m_pDevice->SetCaps(m_pDisplays->GetAdapter(0).Devices[0].Caps);
  SettleMonitorChoice();

  hr = OpenMainWindow(instance);
  if (FAILED(hr))
    return hr;

  TGraphicsChoices choices;
  hr = ConfigureGraphics(choices);
  // The choices are stored even when configuration fails.
  m_Graphics = choices;
  if (FAILED(hr))
  {
    // The Direct3D object is gone: the start-up cannot go on with it.
    if (m_pD3D)
      m_pD3D->Release();
    m_pD3D = nullptr;
    ReportStartupError(__LINE__);
    return hr;
  }

  hr = InitDevice();
  if (FAILED(hr))
  {
    HandleDeviceFailure(hr);
    // A device that cannot be created ends the process here; Create does not return to its caller.
    ExitProcess(kStartupFailedExitCode);
  }

  if (!IsAnalyticsDisabled())
    StartUsageReport();

  SetUpPowerManagement(idleSeconds);

  DXUtil::AppTimer(DXUtil::TIMER_START);

  m_bDeviceReady = 1;
  return S_OK;
}

float CD3DApplication::MeasureIdleSeconds()
{
  // How long the user has been idle before the start: the monitor and sleep
  // countdowns start from there.
  float idleSeconds = 0.0f;
  LASTINPUTINFO input;
  input.cbSize = sizeof(input);
  if (GetPowerSystem()->GetLastInputInfo(&input))
    idleSeconds = (float)((DWORD)(GetTickCount() - input.dwTime)) * 0.001f;
  else
    LogPrintf(MainLog, "PM: GetLastInputInfo call failed! Error code: %u\n", (unsigned)GetLastError());
  return idleSeconds;
}

void CD3DApplication::ChooseTimerPeriod()
{
  TIMECAPS caps;
  if (timeGetDevCaps(&caps, sizeof(caps)) == TIMERR_NOERROR)
  {
    // wPeriodMin is the finest period the timer supports; PreciseSleep uses it. Zero marks that no
    // period is available.
    m_nTimerPeriod = caps.wPeriodMin;
    LogPrintf(MainLog, "Multimedia timer resolution: %u\n", m_nTimerPeriod);
  }
  else
    m_nTimerPeriod = 0;
}

HRESULT CD3DApplication::OpenDirect3D()
{
  m_pD3D = Direct3DCreate9(D3D_SDK_VERSION);
  if (!m_pD3D)
  {
    ShowError(D3DAPPERR_NODIRECT3D);
    return E_FAIL;
  }

  HRESULT hr = EnumerateAdapters();
  // No compatible devices ends the process inside ExitWithoutHardwareDevice. Other enumeration
  // failures are only reported.
  if (hr == D3DAPPERR_NOCOMPATIBLEDEVICES)
    ExitWithoutHardwareDevice();
  else if (FAILED(hr))
    ReportStartupError(__LINE__);
  return S_OK;
}

void CD3DApplication::ExitWithoutHardwareDevice()
{
  LogPrintf(MainLog, "\nNo hardware-accelerated Direct3D devices");
  UINT count = m_pD3D->GetAdapterCount();
  for (UINT a = 0; a < count; ++a)
  {
    D3DADAPTER_IDENTIFIER9 identifier;
    memset(&identifier, 0, sizeof(identifier));
    // Adapters whose identifier cannot be read are left out of the log.
    if (FAILED(m_pD3D->GetAdapterIdentifier(a, 0, &identifier)))
      continue;
    LogPrintf(MainLog, "\n");
    LogPrintf(MainLog, "\nDevice %u:", a);
    LogPrintf(MainLog, "\n");
    LogAdapterIdentifier(identifier);
  }
  m_pD3D->Release();
  m_pD3D = nullptr;
  ShowError(D3DAPPERR_NOHARDWAREDEVICE);
  // Never returns: the error box is shown, then the process ends.
  ExitProcess(kStartupFailedExitCode);
}

void CD3DApplication::SettleMonitorChoice()
{
  if (WallpaperOutput().IsWallpaperMode())
  {
    OSVERSIONINFOA version;
    memset(&version, 0, sizeof(version));
    version.dwOSVersionInfoSize = sizeof(version);
    // major*100+minor turns version 6.1 into 601 and 10.0 into 1000, so the test means 6.1 or
    // later. Composition mode also needs DWM composition to be on.
    bool recentWindows = GetVersionExA(&version) && version.dwPlatformId == VER_PLATFORM_WIN32_NT &&
                         version.dwMajorVersion * 100 + version.dwMinorVersion >= 601;
    m_pWallpaperOutput->SetCompositionMode(recentWindows && IsCompositionEnabled());
  }
  m_pDisplays->SettleChoice(WallpaperOutput().IsWallpaperMode(), WallpaperOutput().IsCompositionMode(), Device().GetCaps().NumberOfAdaptersInGroup);
}

HRESULT CD3DApplication::OpenMainWindow(HINSTANCE instance)
{
  if (!m_hMainWindow)
  {
    HRESULT hr = CreateMainWindow(instance);
    if (FAILED(hr))
      return hr;
  }

  if (m_pD3D)
    LogAdapterInfo();

  // A focus window set earlier is kept; otherwise the device uses the main window.
  if (!m_pDevice->GetFocusWindow())
    m_pDevice->SetFocusWindow(m_hMainWindow);

  if (!m_hMainWindow)
  {
    LogPrintf(MainLog, "Failed to create window.\n");
    ExitProcess(kStartupFailedExitCode);
  }

  // Style and rectangles are read back from the created window rather than taken from the
  // requested values.
  m_dwWindowStyle = (DWORD)GetWindowLongA(m_hMainWindow, GWL_STYLE);
  GetWindowRect(m_hMainWindow, &m_WindowBounds);
  GetClientRect(m_hMainWindow, &m_ClientRect);
  return S_OK;
}

void CD3DApplication::HandleDeviceFailure(HRESULT hr)
{
  m_pDevice->ResetBeforeRelease(true);
  if (m_hMainWindow)
    CloseWindow(m_hMainWindow);
  // Memory failures get an error box and device loss stays silent. Any other failure goes through
  // the start-up error report.
  if (hr == D3DERR_OUTOFVIDEOMEMORY || hr == E_OUTOFMEMORY)
    ShowError(hr);
  else if (hr != D3DERR_DEVICELOST)
  {
    ReportStartupError(__LINE__);
  }
}

HRESULT CD3DApplication::CreateMainWindow(HINSTANCE instance)
{
  WNDCLASSA windowClass;
  memset(&windowClass, 0, sizeof(windowClass));
  windowClass.style = 0;
  windowClass.lpfnWndProc = D3DWindowProc;
  windowClass.hInstance = instance;
  windowClass.hIcon = LoadIconA(instance, MAKEINTRESOURCEA(100));
  windowClass.hCursor = LoadCursorA(nullptr, (LPCSTR)IDC_ARROW);
  windowClass.hbrBackground = (HBRUSH)GetStockObject(BLACK_BRUSH);
  windowClass.lpszClassName = kEngineWindowClass;
  RegisterClassA(&windowClass);

  // Wallpaper mode without composition creates the window hidden.
  m_dwWindowStyle = (WallpaperOutput().IsWallpaperMode() && !WallpaperOutput().IsCompositionMode()) ? WS_POPUP : (WS_POPUP | WS_VISIBLE);
  RECT adjusted = {0, 0, m_nWindowWidth, m_nWindowHeight};
  AdjustWindowRect(&adjusted, m_dwWindowStyle, FALSE);
  int adjustedWidth = adjusted.right - adjusted.left;
  int adjustedHeight = adjusted.bottom - adjusted.top;

  // The origin is the top-left-most monitor corner and is never above 0. With a monitor at left
  // -1920, originX is -1920, and the offset below moves every rectangle to desktop-parent
  // coordinates that start at 0.
  LONG originX = 0, originY = 0;
  if (WallpaperOutput().IsCompositionMode())
    for (int i = 0; i < m_pDisplays->GetMonitorCount(); ++i)
      if (m_pDisplays->GetMonitor(i).hMonitor)
      {
        originX = std::min(originX, m_pDisplays->GetMonitor(i).Rect.left);
        originY = std::min(originY, m_pDisplays->GetMonitor(i).Rect.top);
      }

  const int chosen = m_pDisplays->GetCurrentMonitor();
  for (int i = 0; i < m_pDisplays->GetMonitorCount(); ++i)
  {
    CDisplayList::TMonitorInfo &monitor = m_pDisplays->GetMonitor(i);
    if (!monitor.hMonitor)
      continue;
    RECT rect = monitor.Rect;
    // A windowed run on the primary adapter keeps the monitor's top-left corner and shrinks the
    // window to the adjusted client size.
    if (monitor.nAdapter == 0 && chosen == 0 && Device().IsWindowed() && !WallpaperOutput().IsWallpaperMode())
    {
      rect.right = rect.left + adjustedWidth;
      rect.bottom = rect.top + adjustedHeight;
    }
    // Only monitors on the chosen adapter get a window. m_hMainWindow ends as the last window
    // created in this loop.
    if (monitor.nAdapter != chosen)
      continue;

    m_pFrameLimiter->SetRefreshRate((float)monitor.nRefreshRate);
    m_pFrameLimiter->SetLimit(FrameRateLimitForRefreshRate(monitor.nRefreshRate));

    DWORD extendedStyle = 0;
    HWND parent = nullptr;
    if (!Device().IsWindowed())
      extendedStyle = WS_EX_TOPMOST;
    else if (WallpaperOutput().IsCompositionMode())
    {
      FindDesktopParent();
      // Composition mode cannot run without the desktop parent, so start-up fails with the
      // wallpaper error.
      if (!m_pWallpaperOutput->GetDesktopParent())
      {
        ShowError(D3DAPPERR_WALLPAPERFAILED);
        return E_FAIL;
      }
      m_dwWindowStyle = WS_CHILD | WS_VISIBLE;
      extendedStyle = m_pWallpaperOutput->IsNewDesktopShell() ? WS_EX_LAYERED : 0;
      OffsetRect(&rect, -originX, -originY);
      parent = m_pWallpaperOutput->GetDesktopParent();
    }

    HWND window = CreateWindowExA(extendedStyle, kEngineWindowClass, m_strWindowTitle.c_str(), m_dwWindowStyle,
                                  rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top, parent,
                                  nullptr, instance, nullptr);
    monitor.hWindow = window;
    m_hMainWindow = window;
    if (!window)
      continue;

    if (m_pWallpaperOutput->IsNewDesktopShell())
    {
      SetLayeredWindowAttributes(window, 0, 255, LWA_ALPHA);
      HWND iconView = FindWindowExA(m_pWallpaperOutput->GetDesktopParent(), nullptr, "SHELLDLL_DefView", nullptr);
      // Placing the window right after the shell's icon view in the z-order keeps the desktop
      // icons drawn above it.
      SetWindowPos(window, iconView, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOMOVE | SWP_NOACTIVATE);
      RedrawWindow(nullptr, nullptr, nullptr, 0x587);
    }
    SendMessageA(window, WM_SETICON, ICON_BIG, (LPARAM)windowClass.hIcon);

    UINT32 memory = 0;
    // The video memory stored is that of the last monitor handled.
    QueryVideoMemoryWmi(monitor.hMonitor, &memory);
    m_nVideoMemory = (INT64)memory;
  }
  return S_OK;
}

// ---------------------------------------------------------------------------

LRESULT CD3DApplication::MsgProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
  if (WallpaperOutput().IsCompositionMode())
  {
    switch (message)
    {
    // As a child of the desktop, the window takes no activation, focus or non-client painting.
    case WM_ACTIVATE:
    case WM_SETFOCUS:
    case WM_NCPAINT:
      return 0;
    case WM_PAINT:
      // Validating the window stops repeated WM_PAINT messages, since rendering draws the window
      // anyway.
      ValidateRect(window, nullptr);
      return 0;
    case WM_ERASEBKGND:
      return 1;
    case WM_MOUSEACTIVATE:
      return MA_NOACTIVATE;
    case WM_WINDOWPOSCHANGING:
      // Z-order and activation changes are stripped, so the window keeps its place under the
      // icons.
      if (lParam)
        ((WINDOWPOS *)lParam)->flags |= SWP_NOZORDER | SWP_NOACTIVATE;
      return 0;
    case WM_NCHITTEST:
      // HTTRANSPARENT sends mouse input to the windows beneath, so clicks reach the desktop.
      return HTTRANSPARENT;
    case WM_CLOSE:
      break;
    default:
      return DefWindowProcA(window, message, wParam, lParam);
    }
  }
  else
  {
    switch (message)
    {
    case WM_SETCURSOR:
      // In fullscreen, while active and ready, the cursor is hidden unless wallpaper mode or the
      // show-cursor choice keeps it visible. Returning TRUE stops the default handler from setting
      // it again.
      if (m_bAppActive && m_bDeviceReady && !Device().IsWindowed())
      {
        if (!WallpaperOutput().IsWallpaperMode() && !m_Graphics.bShowCursorWhenFullscreen)
          SetCursor(nullptr);
        return TRUE;
      }
      return DefWindowProcA(window, message, wParam, lParam);
    case WM_NCHITTEST:
      if (!Device().IsWindowed())
        return HTCLIENT;
      return DefWindowProcA(window, message, wParam, lParam);
    case WM_SYSCOMMAND:
      switch (wParam & 0xFFF0)
      {
      case SC_SIZE:
      case SC_MOVE:
      case SC_KEYMENU:
        // In fullscreen, sizing, moving and the system menu key are swallowed.
        if (!Device().IsWindowed())
          return 1;
        break;
      case SC_MONITORPOWER:
        LogPrintf(MainLog, "SC_MONITORPOWER received.\n");
        // A monitor power request expires the monitor countdown, and the default handler then
        // carries out the request.
        m_pMonitorPower->ExpireMonitorCountdown();
        break;
      }
      return DefWindowProcA(window, message, wParam, lParam);
    case WM_MOUSEMOVE:
    {
      // Coordinates are sign-extended, so positions on monitors left of or above the primary come
      // out negative.
      POINT position = {(LONG)(SHORT)LOWORD(lParam), (LONG)(SHORT)HIWORD(lParam)};
      // The first mouse message only records the position, so a move the pointer never made does
      // not count as user input.
      if (!m_bMousePositionKnown)
      {
        m_LastMousePosition = position;
        m_bMousePositionKnown = true;
      }
      else if (position.x != m_LastMousePosition.x || position.y != m_LastMousePosition.y)
      {
        m_LastMousePosition = position;
        OnUserInput();
      }
      return DefWindowProcA(window, message, wParam, lParam);
    }
    case WM_KEYDOWN:
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN:
    case WM_MBUTTONDOWN:
      OnUserInput();
      return DefWindowProcA(window, message, wParam, lParam);
    case WM_POWERBROADCAST:
      return OnPowerBroadcast(window, wParam, lParam);
    case WM_CLOSE:
      break;
    default:
      return DefWindowProcA(window, message, wParam, lParam);
    }
  }

  // WM_CLOSE.
  Shutdown();
  // The screensaver-running flag is cleared before the window goes, then the message loop is told
  // to end.
  SystemParametersInfoA(SPI_SETSCREENSAVERRUNNING, FALSE, nullptr, 0);
  DestroyWindow(window);
  PostQuitMessage(0);
  return 0;
}

HRESULT CD3DApplication::Shutdown()
{
  MainLog.SetMaxLines(-1);
  m_bAppActive = 0;
  m_bDeviceReady = 0;
  ReleaseTestingFrame();
  // Device objects are released before the device is shut down, and the state manager is detached
  // before the device goes. FinalCleanup and display shutdown run even when no device exists.
  if (Device().GetDevice())
  {
    ReleaseDeviceObjects();
    DeleteDeviceObjects();
    if (m_bResetOnShutdown)
      m_pDevice->ResetBeforeRelease(false);
    if (m_hMainWindow)
    {
      ShowWindow(m_hMainWindow, SW_HIDE);
      UpdateWindow(m_hMainWindow);
    }
    LogPrintf(MainLog, "Release m_pd3dDevice\n");
    GetStateManager()->SetDevice(nullptr);
    m_pDevice->Shutdown();
    LogPrintf(MainLog, "Release m_pD3D\n");
    if (m_pD3D)
      m_pD3D->Release();
    m_pD3D = nullptr;
  }
  LogPrintf(MainLog, "FinalCleanup\n");
  HRESULT hr = FinalCleanup();
  m_pDisplays->Shutdown();
  return hr;
}

void CD3DApplication::WaitForUsageReportRequests()
{
  // The usage report's last hit is sent as it goes, and WinINet carries it
  // on threads of its own. A process that ends under a request still on its
  // way out tears WinINet down while its thread resolves or connects, and
  // now and then crashed after its last log line. Once the request is out
  // nothing more is read, so the wait ends there. The windows are gone by
  // now, so a short wait is not seen; one that takes longer is given up.
  const DWORD start = GetTickCount();
  // Unsigned tick arithmetic keeps the elapsed time correct across a wrap. The poll runs every 10
  // ms, for at most kUsageReportExitWait.
  while (HttpClient::SendingRequestCount() > 0 && GetTickCount() - start < kUsageReportExitWait)
    Sleep(10);
}

BOOL CD3DApplication::ReleaseDeviceAndWindow()
{
  if (m_bResetOnShutdown)
    m_pDevice->ResetBeforeRelease(false);
  if (m_hMainWindow)
  {
    ShowWindow(m_hMainWindow, SW_HIDE);
    UpdateWindow(m_hMainWindow);
  }
  // In composition mode the Program Manager window is sent kSpawnWorkerMessage, if it can be
  // found, once the window is hidden.
  if (WallpaperOutput().IsCompositionMode())
  {
    HWND programManager = FindWindowA("Progman", "Program Manager");
    if (programManager)
      SendMessageA(programManager, kSpawnWorkerMessage, kSpawnWorkerParam, 1);
  }
  LogPrintf(MainLog, "Release m_pd3dDevice\n");
  if (Device().GetDevice())
  {
    GetStateManager()->SetDevice(nullptr);
    m_pDevice->Shutdown();
  }
  LogPrintf(MainLog, "Release m_pD3D\n");
  if (m_pD3D)
  {
    m_pD3D->Release();
    m_pD3D = nullptr;
  }
  BOOL result = FALSE;
  // Returns the result of DestroyWindow, or FALSE when there is no live window. The handle is
  // cleared in both cases.
  if (m_hMainWindow && IsWindow(m_hMainWindow))
    result = DestroyWindow(m_hMainWindow);
  m_hMainWindow = nullptr;
  return result;
}

HRESULT CD3DApplication::ShowError(HRESULT code)
{
  bool translated = false;
  std::string text = GetErrorBoxText(code, &translated);
  // Only the table text depends on the entry's flag; the closing sentence is always translated.
  if (translated)
    text = Translate(text);
  text += "\n\n";
  text += Translate("This screensaver will now exit.");
  ShowLanguageMessageBox(nullptr, text, m_strWindowTitle, MB_ICONERROR);
  if (m_hMainWindow)
  {
    m_bAppActive = 0;
    // Posting WM_CLOSE makes MsgProc shut down after the box closes. The code is returned so
    // callers can pass it on.
    PostMessageA(m_hMainWindow, WM_CLOSE, 0, 0);
  }
  return code;
}

// ---------------------------------------------------------------------------

int RunD3DApplication(CD3DApplication &application, HINSTANCE instance)
{
  int exitCode;
  HRESULT hr = application.Create(instance);
  if (FAILED(hr))
    exitCode = kStartupFailedExitCode;
  else
    exitCode = application.Run();
  // Runs whether Create failed or Run finished, so the device and the window are released on both
  // paths.
  application.ReleaseDeviceAndWindow();
  return exitCode;
}

// ---------------------------------------------------------------------------

bool IsWindows7OrLater()
{
  OSVERSIONINFOA version;
  memset(&version, 0, sizeof(version));
  version.dwOSVersionInfoSize = sizeof(version);
  // The same 6.1-or-later test as in SettleMonitorChoice: greater than 600 equals at least 601.
  return GetVersionExA(&version) && version.dwPlatformId == VER_PLATFORM_WIN32_NT &&
         version.dwMajorVersion * 100 + version.dwMinorVersion > 600;
}

bool IsCompositionEnabled()
{
  BOOL enabled = FALSE;
  // A failed query counts as composition being off.
  if (FAILED(DwmIsCompositionEnabled(&enabled)))
    return false;
  return enabled > 0;
}

bool SetDesktopComposition(bool on)
{
  // False when composition is already in the requested state, when the library or the export is
  // missing. True means only that the function was called.
  if (IsCompositionEnabled() == on)
    return false;
  HMODULE dwm = LoadSystemLibrary("dwmapi.dll");
  if (!dwm)
    return false;
  typedef HRESULT(WINAPI * TEnableComposition)(UINT);
  TEnableComposition enable = FunctionCast<TEnableComposition>(GetProcAddress(dwm, MAKEINTRESOURCEA(102)));
  bool called = false;
  if (enable)
  {
    enable(on ? 1 : 0);
    called = true;
  }
  FreeLibrary(dwm);
  return called;
}

bool Is64BitWindows()
{
  SYSTEM_INFO info;
  memset(&info, 0, sizeof(info));
  typedef void(WINAPI * TGetNativeSystemInfo)(SYSTEM_INFO *);
  // GetNativeSystemInfo reports the real processor architecture even to a 32-bit process on 64-bit
  // Windows. GetSystemInfo is the fallback when the export is missing.
  TGetNativeSystemInfo getNative =
    FunctionCast<TGetNativeSystemInfo>(GetProcAddress(GetModuleHandleA("kernel32.dll"), "GetNativeSystemInfo"));
  if (getNative)
    getNative(&info);
  else
    GetSystemInfo(&info);
  return info.wProcessorArchitecture == PROCESSOR_ARCHITECTURE_AMD64;
}

void GetExecutableFolder(char *buffer, DWORD size)
{
  if (!buffer || !size)
    return;
  DWORD length = GetModuleFileNameA(nullptr, buffer, size);
  // A truncated path is cut to fit the buffer, so the terminator below stays inside it.
  if (length >= size)
    length = size - 1;
  buffer[length] = 0;
  size_t slash = FindLastPathSeparator(std::string(buffer, length));
  // The trailing separator is kept: "dir\app.exe" becomes "dir\". A name with no separator leaves
  // an empty string.
  buffer[slash == std::string::npos ? 0 : slash + 1] = 0;
}

bool IsDigitString(const char *text)
{
  // Null and empty text are not digit strings. "0042" passes; "-1" and "1.5" fail.
  if (!text || !*text)
    return false;
  for (; *text; ++text)
    if (*text < '0' || *text > '9')
      return false;
  return true;
}
