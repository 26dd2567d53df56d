// WallpaperMode.cpp: the wallpaper's states (running, stopped, paused), its
// tray commands, the restart of the engine and the start of the settings
// module.
#include "Engine/Screensaver/WallpaperMode.h"

#include "Engine/Framework/D3DApplication.h"
#include "Engine/Framework/DesktopRenderer.h"
#include "Engine/Framework/DesktopWindows.h"
#include "Engine/Utils/Log.h"
#include "Engine/Utils/TextFormat.h"
#include "Engine/Framework/RenderToDesktop.h"
#include "Engine/Utils/Timer.h"
#include "Engine/Framework/WallpaperOutput.h"
#include "Engine/Framework/DisplayList.h"

#include <ctype.h>
#include <mmsystem.h>

const char *const kScreensaverMutexName = "Brantwick Screensaver mutex";
const char *const kWallpaperStoppedText = "Wallpaper has been stopped.";

namespace
{
  class CMachineSystem : public IWallpaperSystem
  {
  public:
    bool StartProcess(const std::string &commandLine, DWORD *error) override
    {
      STARTUPINFOA startup;
      memset(&startup, 0, sizeof(startup));
      startup.cb = sizeof(startup);
      startup.dwFlags = STARTF_USESHOWWINDOW;
      startup.wShowWindow = SW_SHOWNORMAL;
      PROCESS_INFORMATION process;
      memset(&process, 0, sizeof(process));
      std::string text = commandLine;
      if (!CreateProcessA(nullptr, &text[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process))
      {
        *error = GetLastError();
        return false;
      }
      CloseHandle(process.hThread);
      CloseHandle(process.hProcess);
      return true;
    }
    bool ShellOpen(const std::string &file, const std::string &parameters) override
    {
      HINSTANCE result = ShellExecuteA(GetDesktopWindow(), "open", file.c_str(),
                                       parameters.empty() ? nullptr : parameters.c_str(), nullptr, SW_SHOWNORMAL);
      return (INT_PTR)result > 32;
    }
    std::string GetFileSystemName(const char *root) override
    {
      char name[2048] = {};
      if (!GetVolumeInformationA(root, nullptr, 0, nullptr, nullptr, nullptr, name, sizeof(name)))
        return std::string();
      return name;
    }
    std::string GetSystemFolder() override
    {
      char folder[2048] = {};
      UINT length = GetSystemDirectoryA(folder, sizeof(folder));
      if (length == 0 || length >= sizeof(folder))
        return std::string();
      return folder;
    }
    bool FileExists(const std::string &path) override
    {
      return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
    }
    DWORD GetMilliseconds() override { return timeGetTime(); }
    bool MutexExists(const char *name) override
    {
      HANDLE mutex = OpenMutexA(SYNCHRONIZE, TRUE, name);
      if (!mutex)
        return false;
      CloseHandle(mutex);
      return true;
    }
    void CloseLog() override { MainLog.Close(); }
  };

  CMachineSystem s_MachineSystem;
  IWallpaperSystem *s_pSystem = &s_MachineSystem;

  std::string UpperCase(std::string text)
  {
    for (char &c : text)
      c = (char)toupper((unsigned char)c);
    return text;
  }
}

IWallpaperSystem *GetWallpaperSystem()
{
  return s_pSystem;
}

void SetWallpaperSystem(IWallpaperSystem *system)
{
  s_pSystem = system ? system : &s_MachineSystem;
}

std::string FindSettingsModule(IWallpaperSystem &system, const std::string &moduleName)
{
  std::string folder = system.GetSystemFolder();
  if (UpperCase(system.GetFileSystemName("C:\\")) == "NTFS")
  {
    std::string underscored = moduleName;
    for (char &c : underscored)
      if (c == ' ')
        c = '_';
    std::string candidate = folder + "\\" + underscored;
    if (system.FileExists(candidate))
      return candidate;
  }
  return folder + "\\" + moduleName;
}

CWallpaperMode::CWallpaperMode(CD3DApplication &application, IWallpaperHost &host)
  : m_App(application), m_Host(host), m_strSettingsModule("Orvane Clock 3D Screensaver.scr"), m_bPaused(false),
    m_bPollTimeTaken(false), m_dwLastPoll(0)
{
}

CWallpaperMode::~CWallpaperMode()
{
  Close();
}

void CWallpaperMode::SetNames(const std::string &wallpaperName, const std::string &settingsModule)
{
  m_strWallpaperName = wallpaperName;
  m_strSettingsModule = settingsModule;
}

bool CWallpaperMode::IsActive() const
{
  return m_App.IsAppActive();
}

void CWallpaperMode::SetActive(bool active)
{
  m_App.SetAppActive(active);
}

void CWallpaperMode::RebaseClock()
{
  // The stopped interval must not count as one long frame.
  if (m_App.GetSceneTimer())
    m_App.GetSceneTimer()->SetTime((float)m_App.GetSceneTimer()->GetTime());
}

void CWallpaperMode::UnmuteAfterStop(bool wholePlayer)
{
  if (m_Host.AreSoundsActive() && m_Host.SoundsInWallpaperEnabled() && m_Host.IsSoundsMutedByWallpaper())
  {
    m_Host.ToggleMuteAllSounds();
    m_Host.SetSoundsMutedByWallpaper(false);
  }
  if (m_Host.HasMusicPlayer() && m_Host.MusicInWallpaperEnabled() && m_Host.IsMusicMutedByWallpaper())
  {
    if (wholePlayer)
      m_Host.ToggleMuteMusicPlayer();
    else
      m_Host.ToggleMuteMusicTracks();
    m_Host.SetMusicMutedByWallpaper(false);
  }
}

void CWallpaperMode::MuteForStop(bool wholePlayer)
{
  // The mutes are toggles: what is muted already stays muted.
  if (m_Host.AreSoundsActive() && m_Host.SoundsInWallpaperEnabled() && !m_Host.IsSoundsMutedByWallpaper())
  {
    m_Host.ToggleMuteAllSounds();
    m_Host.SetSoundsMutedByWallpaper(true);
  }
  if (m_Host.HasMusicPlayer() && m_Host.MusicInWallpaperEnabled() && !m_Host.IsMusicMutedByWallpaper())
  {
    if (wholePlayer)
      m_Host.ToggleMuteMusicPlayer();
    else
      m_Host.ToggleMuteMusicTracks();
    m_Host.SetMusicMutedByWallpaper(true);
  }
}

void CWallpaperMode::CloseMainWindow()
{
  SetActive(false);
  if (m_App.GetMainWindow())
    PostMessageA(m_App.GetMainWindow(), WM_CLOSE, 0, 0);
}

void CWallpaperMode::InitDeviceObjects(HINSTANCE instance)
{
  if (!m_App.WallpaperOutput().IsRunning())
    return;
  RenderToDesktop *swap = m_App.WallpaperOutput().GetDesktop();
  if (swap && swap->IsReady())
    swap->ApplyWallpaper();
  m_Autorun.ReadAutorun();
  m_TrayIcon.Add(m_App.GetMainWindow(), instance, m_strWallpaperName);
  m_Watcher.Arm();
}

bool CWallpaperMode::HandleMsgProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
  if (!m_App.WallpaperOutput().IsRunning())
    return false;
  if (message == WM_DWMCOMPOSITIONCHANGED)
  {
    LogPrintf(MainLog, "WM_DWMCOMPOSITIONCHANGED\n");
    ShowBalloon(kWallpaperStoppedText, 3.0f);
    SetActive(false);
    if (m_App.GetMainWindow())
      ShowWindow(m_App.GetMainWindow(), SW_HIDE);
    RefreshDesktopWorker();
  }
  else if (message == WM_COMMAND && HIWORD(wParam) == 0)
  {
    HandleMenuCommand(LOWORD(wParam));
    return true;
  }
  return HandleWallpaperMessage(window, message, wParam, lParam) == 0;
}

int CWallpaperMode::HandleWallpaperMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
  if (message == WM_SETTINGCHANGE && wParam == SPI_SETDESKWALLPAPER)
  {
    // A stopped wallpaper leaves the notification pending.
    if (IsActive() && m_Watcher.CheckWallpaperChanged())
    {
      StopWallpaper();
      ShowBalloon(kWallpaperStoppedText, 3.0f);
    }
    return 0;
  }
  if (message == kTrayCallbackMessage)
  {
    if (lParam == WM_RBUTTONUP)
    {
      m_TrayIcon.SetTrayOwner(window);
      HANDLE thread = CreateThread(nullptr, 0, TrayMenuThread, static_cast<ITrayMenuSource *>(this), 0, nullptr);
      if (thread)
        CloseHandle(thread);
    }
    return 0;
  }
  if (message != 0 && message == m_TrayIcon.GetTaskbarCreatedMessage())
  {
    m_TrayIcon.OnTaskbarCreated();
    return -1;
  }
  return -1;
}

void CWallpaperMode::HandleMenuCommand(WORD command)
{
  switch (command)
  {
  case kTrayCommandExit:
    ExitWallpaper();
    break;
  case kTrayCommandStart:
    StartWallpaper();
    break;
  case kTrayCommandStop:
    StopWallpaper();
    break;
  case kTrayCommandSettings:
    OpenSettingsDialog();
    break;
  case kTrayCommandAutorun:
    m_Autorun.Toggle();
    break;
  case kTrayCommandRestart:
    RestartWallpaper();
    break;
  case kTrayCommandSounds:
    m_Host.ToggleSoundsInWallpaper();
    break;
  case kTrayCommandMusic:
    m_Host.ToggleMusicInWallpaper();
    break;
  default:
    break;
  }
}

void CWallpaperMode::OnSettingsReloaded()
{
  m_Autorun.ReadAutorun();
}

void CWallpaperMode::OnFrameRendered()
{
  // The check consumes the notification also while the wallpaper is stopped.
  if (m_Watcher.CheckWallpaperChanged() && IsActive())
  {
    StopWallpaper();
    ShowBalloon(kWallpaperStoppedText, 3.0f);
  }
}

void CWallpaperMode::StartWallpaper()
{
  IDesktopSystem *desktop = GetDesktopSystem();
  int composition = desktop->GetCompositionState();
  LogPrintf(MainLog, "Start wallpaper: composition %s\n", composition > 0 ? "Enabled" : "Disabled");
  // The user's start ends a pause as well: the resume check must not start
  // a wallpaper the user stops later.
  m_bPaused = false;

  if (m_App.IsDisplayModeChanged((UINT)m_App.Displays().GetCurrentMonitor()) || (m_App.WallpaperOutput().IsCompositionMode() && composition <= 0))
  {
    // When no new engine could be started this one stays, still stopped:
    // its sounds stay muted too.
    if (!RestartWallpaper())
      return;
  }
  else
  {
    RebaseClock();
    SetActive(true);
    RenderToDesktop *swap = m_App.WallpaperOutput().GetDesktop();
    if (swap && swap->IsReady())
    {
      swap->ApplyWallpaper();
      swap->SetKeyColour();
      TurnDesktopCompositionOff();
    }
    else if (m_App.WallpaperOutput().IsCompositionMode())
    {
      if (m_App.GetMainWindow())
        ShowWindow(m_App.GetMainWindow(), SW_SHOWNA);
      RefreshDesktopWorker();
    }
  }
  UnmuteAfterStop(false);
}

void CWallpaperMode::StopWallpaper()
{
  SetActive(false);
  m_bPaused = false;
  RenderToDesktop *swap = m_App.WallpaperOutput().GetDesktop();
  if (swap && swap->IsReady())
  {
    swap->RestoreDesktop();
    TurnDesktopCompositionOn();
  }
  else if (m_App.WallpaperOutput().IsCompositionMode())
  {
    if (m_App.GetMainWindow())
      ShowWindow(m_App.GetMainWindow(), SW_HIDE);
    RefreshDesktopWorker();
  }
  MuteForStop(false);
}

bool CWallpaperMode::RestartWallpaper()
{
  std::string commandLine = GetAutorunCommandLine();
  if (commandLine.empty())
  {
    LogPrintf(MainLog, "Restarting failed: program path too long\n");
    return false;
  }
  LogPrintf(MainLog, "Restarting %s ... ", EscapeAnsiText(commandLine).c_str());
  IWallpaperSystem *system = GetWallpaperSystem();
  DWORD error = 0;
  bool started = system->StartProcess(commandLine, &error);
  if (started)
    LogPrintf(MainLog, "succeeded\n");
  else
  {
    LogPrintf(MainLog, "failed (%u)\n", (unsigned)error);
    // The shell takes the program and its switch apart.
    std::string program = commandLine.substr(1, commandLine.size() - 5);
    started = system->ShellOpen(program, "/w");
    if (!started)
    {
      // Ending now would leave the user with no wallpaper at all.
      LogPrintf(MainLog, "Restarting failed, the wallpaper stays\n");
      return false;
    }
  }
  system->CloseLog();
  CloseMainWindow();
  return true;
}

void CWallpaperMode::ExitWallpaper()
{
  CloseMainWindow();
}

void CWallpaperMode::ShowBalloon(const std::string &text, float seconds)
{
  m_TrayIcon.ShowBalloon(m_strWallpaperName, m_App.Translate(text), seconds);
}

void CWallpaperMode::OpenSettingsDialog()
{
  IWallpaperSystem *system = GetWallpaperSystem();
  std::string commandLine = "\"" + FindSettingsModule(*system, m_strSettingsModule) + "\" /c";
  LogPrintf(MainLog, "Opening settings dialog: %s ... ", EscapeAnsiText(commandLine).c_str());
  DWORD error = 0;
  if (system->StartProcess(commandLine, &error))
    LogPrintf(MainLog, "succeeded\n");
  else
    LogPrintf(MainLog, "failed (%u)\n", (unsigned)error);
}

void CWallpaperMode::PollEvents(HANDLE quitEvent, HANDLE pauseEvent)
{
  if (quitEvent && WaitForSingleObject(quitEvent, 0) == WAIT_OBJECT_0)
    CloseMainWindow();
  if (!m_App.WallpaperOutput().IsWallpaperMode())
    return;

  IWallpaperSystem *system = GetWallpaperSystem();
  DWORD now = system->GetMilliseconds();
  if (!m_bPollTimeTaken)
  {
    m_bPollTimeTaken = true;
    m_dwLastPoll = now;
  }
  if (now - m_dwLastPoll <= 1000)
    return;

  if (m_bPaused && !IsActive() && !system->MutexExists(kScreensaverMutexName))
  {
    RebaseClock();
    SetActive(true);
    UnmuteAfterStop(true);
    m_bPaused = false;
  }
  // The event is taken also while stopped, so that an old pause does not
  // stop a later start.
  if (pauseEvent && WaitForSingleObject(pauseEvent, 0) == WAIT_OBJECT_0 && IsActive())
  {
    SetActive(false);
    MuteForStop(true);
    m_bPaused = true;
  }
  m_dwLastPoll = now;
}

void CWallpaperMode::Shutdown()
{
  if (!m_App.WallpaperOutput().IsRunning())
    return;
  m_Autorun.WriteAutorun();
  m_TrayIcon.Remove();
  RestoreDesktop();
}

void CWallpaperMode::RestoreDesktop()
{
  RenderToDesktop *swap = m_App.WallpaperOutput().GetDesktop();
  if (swap && swap->GetActiveRenderer() && swap->GetActiveRenderer()->IsInitialized())
  {
    swap->RestoreDesktop();
    swap->ReleaseRenderers();
    TurnDesktopCompositionOn();
  }
}

void CWallpaperMode::Close()
{
  m_Watcher.Close();
}

TTrayMenuState CWallpaperMode::GetTrayMenuState()
{
  TTrayMenuState state;
  state.bRunning = IsActive();
  state.bSounds = m_Host.SoundsInWallpaperEnabled();
  state.bMusic = m_Host.MusicInWallpaperEnabled();
  state.bAutorun = m_Autorun.IsAutorunEnabled();
  return state;
}

std::string CWallpaperMode::TranslateMenuText(const std::string &key)
{
  return m_App.Translate(key);
}
