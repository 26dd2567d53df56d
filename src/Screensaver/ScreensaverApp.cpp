// ScreensaverApp.cpp: construction and destruction of the screensaver layer,
// the engine command line, the small interface members, the start-up
// (Create) with its single-instance rules, and the search for installed
// files.
#include "Engine/Screensaver/ScreensaverApp.h"

#include <mmsystem.h>
#include <shlobj.h>
#include <tlhelp32.h>

#include <algorithm>
#include <time.h>

#include "Engine/Reporting/CrashHandler.h"
#include "Engine/Reporting/CrashReport.h"
#include "Engine/Utils/LanguageSelection.h"
#include "Engine/Utils/LanguageTable.h"
#include "Engine/Utils/Log.h"
#include "Engine/Utils/PathSeparators.h"
#include "Engine/Utils/TextFormat.h"
#include "Engine/Sound/MusicPlayer.h"
#include "Screensaver/OnScreenMessages.h"
#include "Engine/Utils/Registry.h"
#include "Engine/Reporting/ReportingConfig.h"
#include "Engine/Graphics/StateManager.h"
#include "Engine/Utils/Timer.h"
#include "Engine/Framework/DisplayDevice.h"
#include "Engine/Framework/DisplayList.h"
#include "Engine/Framework/FrameLimiter.h"
#include "Engine/Framework/MonitorPower.h"
#include "Engine/Framework/WallpaperOutput.h"

// Names shared with other running copies of the program, one set per mode. The mutex marks the
// running instance, the quit event lets a newcomer ask it to end, and the pause event is created
// by a wallpaper and signalled by a starting screensaver.
const char kSaverModeMutexName[] = "Brantwick Screensaver mutex";
const char kWallpaperModeMutexName[] = "Brantwick Animated Wallpaper mutex";
const char kSaverModeQuitEventName[] = "Brantwick Screensaver event";
const char kWallpaperModeQuitEventName[] = "Brantwick Animated Wallpaper event";
const char kWallpaperModePauseEventName[] = "Brantwick Animated Wallpaper pause event";

// ---------------------------------------------------------------------------
// Process calls behind a seam.

BOOL CScreensaverSystem::StartProcess(const char *commandLine, bool showNormal, PROCESS_INFORMATION *info)
{
  // A normal window show is requested only when showNormal is set; otherwise the new process uses
  // its default.
  STARTUPINFOA startup;
  memset(&startup, 0, sizeof(startup));
  startup.cb = sizeof(startup);
  if (showNormal)
  {
    startup.dwFlags = STARTF_USESHOWWINDOW;
    startup.wShowWindow = SW_SHOWNORMAL;
  }
  std::string line = commandLine ? commandLine : "";
  // CreateProcessA takes the command line as writable memory, so a zero-terminated copy is passed;
  // a null line becomes empty.
  std::vector<char> buffer(line.begin(), line.end());
  buffer.push_back(0);
  // Zeroed first, so a failed start leaves no stale handles in info.
  memset(info, 0, sizeof(*info));
  return CreateProcessA(nullptr, buffer.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, info);
}

void CScreensaverSystem::EndProcess(UINT code)
{
  ExitProcess(code);
}

int CScreensaverSystem::ShowMessageBox(const char *text, const char *caption, UINT style)
{
  return ShowLanguageMessageBox(nullptr, text, caption, style);
}

void CScreensaverSystem::SendCrashReport(const std::vector<std::string> &files, const std::string &senderName)
{
  ::SendCrashReport(files, senderName);
}

std::string CScreensaverSystem::ReadCommandLine()
{
  const char *commandLine = GetCommandLineA();
  return commandLine ? commandLine : "";
}

HINSTANCE CScreensaverSystem::OpenWithShell(const char *file)
{
  return ShellExecuteA(GetDesktopWindow(), "open", file, nullptr, nullptr, SW_SHOWNORMAL);
}

namespace
{
  CScreensaverSystem g_DefaultSystem;
  CScreensaverSystem *g_pSystem = &g_DefaultSystem;

  bool FileExists(const std::string &path)
  {
    return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
  }

  // The program's own path; empty when it cannot be had.
  std::string GetProgramPath(DWORD size)
  {
    // The buffer has one byte more than size and is zeroed. A length equal to size may be a
    // truncated path, so it is refused.
    std::vector<char> buffer(size + 1, 0);
    DWORD length = GetModuleFileNameA(nullptr, buffer.data(), size);
    if (length == 0 || length >= size)
      return std::string();
    return std::string(buffer.data(), length);
  }
}

void SetScreensaverSystem(CScreensaverSystem *system)
{
  // Null restores the built-in default, so the pointer never becomes null.
  g_pSystem = system ? system : &g_DefaultSystem;
}

CScreensaverSystem *GetScreensaverSystem()
{
  return g_pSystem;
}

// ---------------------------------------------------------------------------

float WidthScaleForWidth(const float widths[4], UINT width)
{
  // Picks a scale by width band: up to 640 takes the first, up to 800 the second, up to 1024 the
  // third, up to 1280 the fourth, and wider screens take 1. A width of 1024 gives widths[2].
  if (width <= 640)
    return widths[0];
  if (width <= 800)
    return widths[1];
  if (width <= 1024)
    return widths[2];
  if (width <= 1280)
    return widths[3];
  return 1.0f;
}

CScreensaverApp::CScreensaverApp(std::string commandLine)
  : CD3DApplication(commandLine), m_strAppName("Simple"),
    m_strProductName("Simple 3D Screensaver"), m_strProductId("simple"), m_StatsTimer(1.0f, 0.0f, GetGlobalTimer()),
    m_bAutorunSwitch(false), m_bFirstRenderLogged(false), m_hMutex(nullptr), m_hQuitEvent(nullptr),
    m_hPauseEvent(nullptr), m_fTextScale(1.0f), m_bUseRenderTarget(true), m_fGamma(1.0f), m_nShowFPS(0),
    m_bShowFPSChanged(false), m_bWidescreenChanged(false), m_pStateManager(nullptr), m_bMonitorIsWide(false),
    m_bFpsKeyLocked(true), m_bVSyncAsked(true), m_bMuteKeyLocked(false), m_fAspectRatio(4.0f / 3.0f), m_bWidescreen(false),
    m_fWidescreenAspect(1.6f), m_bScreenWiderThan16x9(false), m_nKeyHelpOffsetY(0), m_ClearColor(0xFF000000),
    m_bFirstFrameDrawn(false), m_bOpenSettingsAfterExit(false), m_nReloadMessage(0), m_bTuningPanelSwitch(true),
    m_nFrames(0), m_fLowestFps(0.0f), m_fHighestFps(0.0f), m_fStatsStart(0.0f), m_bFullSizeTextures(true)
{
  memset(&m_FullViewport, 0, sizeof(m_FullViewport));
  memset(&m_LetterboxViewport, 0, sizeof(m_LetterboxViewport));
  // Defaults for the width bands read by WidthScaleForWidth: the narrower the screen, the larger
  // the scale.
  m_fWidthScales[0] = 1.5f;
  m_fWidthScales[1] = 1.35f;
  m_fWidthScales[2] = 1.2f;
  m_fWidthScales[3] = 1.1f;
  m_LastMousePos[0] = m_LastMousePos[1] = -1;

  // Both switches are found by substring anywhere in the command line: /w selects wallpaper mode
  // and /a the autorun switch.
  WallpaperOutput().SetWallpaperMode(commandLine.find("/w") != std::string::npos);
  m_bAutorunSwitch = commandLine.find("/a") != std::string::npos;

  SetWindowSize(GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN));
  // Wallpaper mode caps the frame rate at 25.
  if (WallpaperOutput().IsWallpaperMode())
    FrameLimiter().SetLimit(25.0f);

  std::string value;
  if (!WallpaperOutput().IsWallpaperMode())
    m_bFpsKeyLocked = !(ReadMakerValue("EnableShowFPS", value) && value == "1");
  value.clear();
  if (ReadMakerValue("EnableVSync", value))
    m_bVSyncAsked = value == "1";

  // The program file's version, major.minor.
  char path[260];
  // A path that fills the 259-character limit, or a failed read, leaves the version empty.
  DWORD length = GetModuleFileNameA(nullptr, path, 259);
  if (length > 0 && length < 259)
  {
    path[length] = 0;
    DWORD handle = 0;
    DWORD size = GetFileVersionInfoSizeA(path, &handle);
    if (size > 0)
    {
      std::vector<char> block(size + 1, 0);
      VS_FIXEDFILEINFO *info = nullptr;
      UINT infoSize = 0;
      if (GetFileVersionInfoA(path, 0, size, block.data()) &&
          VerQueryValueA(block.data(), "\\", (void **)&info, &infoSize) && info && infoSize >= sizeof(*info))
      {
        char text[32];
        // The high and low words of the most significant version part give major.minor: 0x00030002
        // gives "3.2".
        snprintf(text, sizeof(text), "%u.%u", (unsigned)HIWORD(info->dwFileVersionMS),
                 (unsigned)LOWORD(info->dwFileVersionMS));
        m_strVersion = text;
      }
    }
  }

  // A wallpaper started with /a writes the autorun entry right away, during construction.
  if (WallpaperOutput().IsWallpaperMode() && m_bAutorunSwitch)
    m_Wallpaper.GetAutorun().EnableFromCommandLine();
}

CScreensaverApp::~CScreensaverApp()
{
  m_Loading.ReleaseLogo();
  // The key-help timer is owned here and freed by hand.
  delete m_KeyHelp.pTimer;
  m_KeyHelp.pTimer = nullptr;
}

bool CScreensaverApp::ReadMakerValue(const char *name, std::string &value)
{
  const CReportingConfig &config = GetReportingConfig();
  // Reads from the maker key named in the reporting config; returns false when the value is
  // missing or cannot be read.
  return SUCCEEDED(ReadRegistryString(config.hMakerRoot, config.strMakerKey.c_str(), name, value, true));
}

std::string CScreensaverApp::GetProductKey() const
{
  return GetReportingConfig().strMakerKey + "\\" + m_strProductName;
}

void CScreensaverApp::WriteProductInt(const char *name, unsigned value)
{
  char text[32];
  // Stored as a string with a "2: " prefix before the decimal value: 5 becomes "2: 5".
  snprintf(text, sizeof(text), "2: %u", value);
  WriteRegistryString(GetReportingConfig().hMakerRoot, GetProductKey().c_str(), name, text, true);
}

std::string CScreensaverApp::GetBuildHash()
{
  // Looked up only while the hash is empty, so a missing resource is looked up again on every
  // call.
  if (m_strBuildHash.empty())
  {
    HMODULE module = GetModuleHandleA(nullptr);
    HRSRC resource = FindResourceA(module, "BUILDHASH", (LPCSTR)RT_RCDATA);
    HGLOBAL loaded = resource ? LoadResource(module, resource) : nullptr;
    const char *data = loaded ? (const char *)LockResource(loaded) : nullptr;
    if (data)
    {
      DWORD size = SizeofResource(module, resource);
      // The resource data need not end in a zero, so the length is capped at the resource size.
      m_strBuildHash.assign(data, strnlen(data, size));
    }
  }
  return m_strBuildHash;
}

std::string CScreensaverApp::GetLanguageTag()
{
  return LanguageSelection::GetLanguageTag(GetProductKey());
}

std::string CScreensaverApp::Translate(const std::string &text)
{
  return LanguageSelection::Translate(GetProductKey(), text);
}

TextureLoadOptions CScreensaverApp::GetTextureLoadOptions() const
{
  TextureLoadOptions options;
  // Shift 0 with full-size textures, otherwise 1.
  options.sizeShift = m_bFullSizeTextures ? 0 : 1;
  return options;
}

int CScreensaverApp::GetFirstMessageAlpha()
{
  return GetOnScreenMessages().GetFirstAlpha();
}

void CScreensaverApp::RequestClose()
{
  // Marked inactive before WM_CLOSE is posted; without a main window, only the flag changes.
  SetAppActive(false);
  if (GetMainWindow())
    PostMessageA(GetMainWindow(), WM_CLOSE, 0, 0);
}

void CScreensaverApp::ResizeToClient()
{
  // Does nothing before a device exists. Only a windowed device takes the client size, but the
  // device is reset either way, and texture filtering is applied again after the reset.
  if (!Device().GetDevice())
    return;
  RECT client;
  GetClientRect(GetMainWindow(), &client);
  if (Device().IsWindowed())
    Device().ResizeBackBuffer(client.right - client.left, client.bottom - client.top);
  Device().Reset();
  ApplyTextureFiltering();
}

// ---------------------------------------------------------------------------
// Start-up.

HRESULT CScreensaverApp::Create(HINSTANCE instance)
{
  // 1. Crash callbacks.
  GetReportingConfig().strProductName = m_strProductName;
  SetBeforeCrashReportSendCallback(OnBeforeCrashReportSend);

  // 2, 3. The self-restart switches.
  if (HandleRestartSwitches())
    return E_FAIL;

  // 4. Single instance; 5, 6. quit and pause events.
  if (FAILED(AcquireSingleInstance()))
    return E_FAIL;
  // Runs after AcquireSingleInstance, which has already signalled an older instance's quit event
  // under the same name.
  OpenModeEvents();

  // 7. Random generator.
  if (!IsTestingMode())
    srand((unsigned)time(nullptr));

  // 8. Window title; 9, 10. log file and version lines.
  SetWindowTitle();
  OpenLogWithVersion();

  // 11. Crash handling.
  InstallCrashFilter();
  SetAfterCrashDumpCallback(OnCrashDumpWritten);

  // 12. Built-in tuning values.
  m_Tuning.LoadBuiltIn();

  // 13. Installation folder.
  std::string appPath;
  // The folder is only logged here; a missing value logs an empty path.
  ReadRegistryString(GetReportingConfig().hMakerRoot, GetProductKey().c_str(), "AppPath", appPath, true);
  LogPrintf(MainLog, "Installation directory: %s\n", EscapeAnsiText(appPath).c_str());

  // 14, 15. Change handler and settings.
  m_Tuning.SetChangeHandler(this);
  ReadSettings();

  // 16-18. Settings handed to the framework, the reload message, monitor sleep.
  ReadFrameworkSettings();

  // 19. A wallpaper started with Windows waits for the desktop.
  if (WallpaperOutput().IsWallpaperMode() && IsStartedByExplorer())
  {
    LogPrintf(MainLog, "Autorun\n");
    // A fixed five-second wait before the framework starts.
    PreciseSleep(5000);
  }

  // 20. The framework.
  HRESULT hr = CD3DApplication::Create(instance);
  if (FAILED(hr))
    return hr;
  return S_OK;
}

bool CScreensaverApp::HandleRestartSwitches()
{
  std::string whole = g_pSystem->ReadCommandLine();
  // /SHOWNORES is the switch FindScenePackage restarts with: that run only shows the error box and
  // ends with 0.
  if (whole.find("/SHOWNORES") != std::string::npos)
  {
    std::string text = ::Translate("Can't find the resource file! Please reinstall screensaver.");
    std::string caption = ::Translate("Error!");
    g_pSystem->ShowMessageBox(text.c_str(), caption.c_str(), MB_OK | MB_ICONERROR);
    g_pSystem->EndProcess(0);
    return true;
  }
  if (whole.find("/SHOWEXCEPTION") != std::string::npos)
  {
    // The report carries the log the crashed run wrote (the restart names
    // it; else where this product writes its log) and the dump.
    std::vector<std::string> files = GetCrashReportFiles(whole, m_strAppName);
    ReadSettings();
    g_pSystem->SendCrashReport(files, std::string());
    // A crash-report run ends with exit code 1.
    g_pSystem->EndProcess(1);
    return true;
  }
  return false;
}

void CScreensaverApp::SetWindowTitle()
{
  SYSTEMTIME now;
  GetSystemTime(&now);
  char notice[64];
  // GetSystemTime gives UTC, so the year in the notice is the UTC year.
  snprintf(notice, sizeof(notice), " (c) %u Brantwick", (unsigned)now.wYear);
  // In wallpaper mode the title uses the wallpaper name instead of the product name.
  SetWindowTitleText((WallpaperOutput().IsWallpaperMode() ? m_strWallpaperName : m_strProductName) + notice);
}

void CScreensaverApp::OpenLogWithVersion()
{
  std::string disableLogging;
  ReadMakerValue("DisableLogging", disableLogging);
  // Logging stays on unless DisableLogging is exactly "1". The version lines below are printed
  // either way.
  if (disableLogging != "1")
  {
    bool userFolder = false;
    std::string path = GetCrashReportLogPath(m_strAppName, &userFolder);
    OpenMainLog(path.c_str(), userFolder, m_strAppName + ".log");
  }

  LogPrintf(MainLog, "%s %s (%s %s)\n", (WallpaperOutput().IsWallpaperMode() ? m_strWallpaperName : m_strProductName).c_str(),
            m_strVersion.c_str(), __DATE__, __TIME__);
  LogPrintf(MainLog, "Architecture: x86\n");
  LogPrintf(MainLog, "Build Hash: %s\n", GetBuildHash().c_str());
}

void CScreensaverApp::ReadFrameworkSettings()
{
  // Create calls this after ReadSettings, so these reads see the stored settings.
  Displays().SetMonitorChoice(GetSettingInt("CurMonitor"), GetSettingInt("EnableMultiMonitorMode") != 0);
  Displays().SetShowBlackScreens(GetSettingInt("ShowBlackScreens") != 0);

  // Registered under a fixed name, so every process that registers it gets the same message
  // number.
  m_nReloadMessage = RegisterWindowMessageA(kSettingsReloadMessageName);

  if (GetSettingInt("DisableMonitorSleep") != 0)
    MonitorPower().DisableMonitorSleep();
}


HRESULT CScreensaverApp::AcquireSingleInstance()
{
  const char *mutexName = WallpaperOutput().IsWallpaperMode() ? kWallpaperModeMutexName : kSaverModeMutexName;
  const char *quitName = WallpaperOutput().IsWallpaperMode() ? kWallpaperModeQuitEventName : kSaverModeQuitEventName;
  // Created already owned. ERROR_ALREADY_EXISTS means another instance of the same mode made it
  // first, and the handle returned does not own it.
  m_hMutex = CreateMutexA(nullptr, TRUE, mutexName);
  DWORD error = GetLastError();
  if (error == ERROR_ALREADY_EXISTS)
  {
    // Asks the running instance to quit through its quit event, then waits up to one second for
    // the mutex.
    HANDLE quit = OpenEventA(EVENT_MODIFY_STATE, FALSE, quitName);
    if (quit)
    {
      SetEvent(quit);
      CloseHandle(quit);
    }
    if (m_hMutex)
    {
      // WAIT_ABANDONED also hands the mutex over: the other engine ended.
      WaitForSingleObject(m_hMutex, 1000);
      CloseHandle(m_hMutex);
    }
    // With the old handle closed, a fresh create tells whether the other instance is gone.
    m_hMutex = CreateMutexA(nullptr, TRUE, mutexName);
    error = GetLastError();
    if (error == ERROR_ALREADY_EXISTS)
    {
      if (m_hMutex)
        CloseHandle(m_hMutex);
      m_hMutex = nullptr;
      // The mutex is still held: other processes whose file name contains " Screensaver.exe" are
      // terminated. Creation is then retried up to ten times, 500 ms apart, about five seconds in
      // all.
      TerminateOtherInstances();
      for (int attempt = 0; attempt < 10; ++attempt)
      {
        m_hMutex = CreateMutexA(nullptr, TRUE, mutexName);
        error = GetLastError();
        if (m_hMutex && error != ERROR_ALREADY_EXISTS)
          break;
        if (m_hMutex)
          CloseHandle(m_hMutex);
        m_hMutex = nullptr;
        PreciseSleep(500);
      }
    }
  }
  // When every attempt failed, no handle is kept and start-up fails.
  if (error == ERROR_ALREADY_EXISTS)
  {
    if (m_hMutex)
      CloseHandle(m_hMutex);
    m_hMutex = nullptr;
    return E_FAIL;
  }
  return S_OK;
}

void CScreensaverApp::OpenModeEvents()
{
  const char *quitName = WallpaperOutput().IsWallpaperMode() ? kWallpaperModeQuitEventName : kSaverModeQuitEventName;
  // Auto-reset and initially unsignalled, so one SetEvent wakes one wait.
  m_hQuitEvent = CreateEventA(nullptr, FALSE, FALSE, quitName);
  // Only a wallpaper creates the pause event. A screensaver signals an existing one and does
  // nothing when no wallpaper is running.
  if (WallpaperOutput().IsWallpaperMode())
    m_hPauseEvent = CreateEventA(nullptr, FALSE, FALSE, kWallpaperModePauseEventName);
  else
  {
    HANDLE pause = OpenEventA(EVENT_MODIFY_STATE, FALSE, kWallpaperModePauseEventName);
    if (pause)
    {
      SetEvent(pause);
      CloseHandle(pause);
    }
  }
}

void TerminateOtherInstances()
{
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPALL, 0);
  if (snapshot == INVALID_HANDLE_VALUE)
    return;
  PROCESSENTRY32 entry;
  memset(&entry, 0, sizeof(entry));
  entry.dwSize = sizeof(entry);
  DWORD own = GetCurrentProcessId();
  for (BOOL more = Process32First(snapshot, &entry); more; more = Process32Next(snapshot, &entry))
  {
    // Skips this process, so a start-up that kills the others never kills itself.
    if (entry.th32ProcessID == own)
      continue;
    if (!strstr(entry.szExeFile, " Screensaver.exe"))
      continue;
    // Processes that cannot be opened for termination are skipped; the others end with exit code
    // 9.
    HANDLE process = OpenProcess(PROCESS_TERMINATE, FALSE, entry.th32ProcessID);
    if (!process)
      continue;
    TerminateProcess(process, 9);
    CloseHandle(process);
  }
  CloseHandle(snapshot);
}

// ---------------------------------------------------------------------------
// Installed files.

std::string CScreensaverApp::FindInstallDirectory(const std::string &fileName)
{
  // Candidates in order of preference: the program's own folder; then AppPath from the product
  // key, or else the InstallLocation from the two uninstall entries; then the product folder under
  // Program Files; then the current folder. The first that exists wins, otherwise an empty string
  // is returned.
  std::vector<std::string> candidates;

  char module[262];
  DWORD length = GetModuleFileNameA(nullptr, module, 261);
  if (length > 0 && length < 261)
  {
    const std::string path(module, length);
    size_t slash = FindLastPathSeparator(path);
    // A path without a separator gives an empty folder, so the bare file name is then tried
    // relative to the current folder.
    std::string folder = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
    candidates.push_back(folder + fileName);
  }

  const CReportingConfig &config = GetReportingConfig();
  std::string appPath;
  ReadRegistryString(config.hMakerRoot, GetProductKey().c_str(), "AppPath", appPath, true);
  if (!appPath.empty())
    candidates.push_back(appPath + "\\" + fileName);
  else
  {
    const std::string uninstall = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\";
    // The uninstall entries are looked up only when AppPath is missing; the second entry is for
    // the combined screensaver and wallpaper install.
    const std::string keys[2] = {uninstall + m_strProductName + "_is1",
                                 uninstall + m_strProductName + " and Animated Wallpaper_is1"};
    for (const std::string &key : keys)
    {
      std::string location;
      ReadRegistryString(HKEY_LOCAL_MACHINE, key.c_str(), "InstallLocation", location, false);
      if (!location.empty())
        candidates.push_back(location + "\\" + fileName);
    }
  }

  char programFiles[MAX_PATH];
  if (SHGetSpecialFolderPathA(nullptr, programFiles, CSIDL_PROGRAM_FILES, FALSE))
    candidates.push_back(std::string(programFiles) + "\\" + m_strProductId + "\\" + fileName);

  char current[2048];
  // A current folder longer than the 2048-byte buffer is left out.
  length = GetCurrentDirectoryA(sizeof(current), current);
  if (length > 0 && length < sizeof(current))
    candidates.push_back(std::string(current, length) + "\\" + fileName);

  for (const std::string &candidate : candidates)
    if (FileExists(candidate))
      return candidate;
  return std::string();
}

std::string CScreensaverApp::FindScenePackage()
{
  // The package is named after the product id plus ".sss". What is returned is the folder holding
  // it, with its trailing separator.
  std::string found = FindInstallDirectory(m_strProductId + ".sss");
  if (!found.empty())
  {
    size_t slash = FindLastPathSeparator(found);
    return slash == std::string::npos ? std::string() : found.substr(0, slash + 1);
  }

  // Not found: the program starts itself with /SHOWNORES, which HandleRestartSwitches turns into
  // an error box, and this run ends with 1 once that start succeeds.
  LogPrintf(MainLog, "ERROR: Can't find external SSS file\n");
  std::string program = GetProgramPath(260);
  if (program.empty())
    return std::string();
  std::string commandLine = "\"" + program + "\" /SHOWNORES";
  MainLog.Close();

  PROCESS_INFORMATION info;
  if (g_pSystem->StartProcess(commandLine.c_str(), true, &info))
  {
    // Only the handles are closed; the new process is not waited for.
    CloseHandle(info.hThread);
    CloseHandle(info.hProcess);
    g_pSystem->EndProcess(1);
  }
  // Reached when the restart could not start, or when EndProcess returns.
  return std::string();
}
