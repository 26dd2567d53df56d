// ScreensaverAppInput.cpp: the screensaver layer's window procedure: which
// input ends a run, the action keys, the mouse rule, the volume requests, the
// tray-menu commands, the settings-reload message; the idle-pass events; and
// what Run does after the main loop (the settings module after 'S').
#include "Engine/Screensaver/ScreensaverApp.h"

#include "Engine/Scene/Camera.h"
#include "Engine/Utils/Log.h"
#include "Engine/Utils/TextFormat.h"
#include "Engine/Sound/MusicPlayer.h"
#include "Engine/Graphics/Screenshot.h"
#include "Engine/Scene/ControlledCamera.h"
#include "Engine/Framework/WallpaperOutput.h"
#include "Engine/Framework/DisplayDevice.h"
#include "Engine/Framework/DisplayList.h"

LRESULT CScreensaverApp::MsgProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
  if (!Device().GetDevice())
    return DefWindowProcA(window, message, wParam, lParam);

  // The wallpaper's messages (with its output ready): tray commands and
  // callbacks, desktop and composition changes.
  if (m_Wallpaper.HandleMsgProc(window, message, wParam, lParam))
    return 0;

  if (WallpaperOutput().IsCompositionMode())
  {
    if (message == WM_DESTROY)
      RequestClose();
  }
  else
  {
    switch (message)
    {
    case WM_DESTROY:
      RequestClose();
      break;
    case WM_ACTIVATEAPP:
      // A testing run is not the user's screensaver: another program taking
      // the foreground must not cut its numbered frames short. Nor does a
      // wallpaper end when another window comes to the front (the settings
      // dialog its tray menu opens, say), also while its output is not set
      // up: it ends by its tray menu, its quit event or WM_CLOSE.
      if (!wParam && !IsTestingMode() && !WallpaperOutput().IsWallpaperMode())
      {
        HWND foreground = GetForegroundWindow();
        // Wide: a title in any script keeps its letters in the log.
        WCHAR title[2048] = {0};
        int length = foreground ? GetWindowTextW(foreground, title, 2047) : 0;
        if (length > 0)
          LogPrintf(MainLog, "WM_ACTIVATE received. New foreground window: %s\n",
                    EscapeWideText((const char16_t *)title, (size_t)length).c_str());
        RequestClose();
      }
      break;
    case WM_SETCURSOR:
      if (!WallpaperOutput().IsWallpaperMode() && !Device().IsWindowed() && !GetGraphicsChoices().bShowCursorWhenFullscreen)
        SetCursor(nullptr);
      return TRUE;
    case WM_SYSCOMMAND:
      if (wParam == SC_CLOSE || wParam == SC_SCREENSAVE)
        return 0;
      break;
    case WM_KEYDOWN:
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN:
    case WM_MBUTTONDOWN:
      if (!WallpaperOutput().IsWallpaperMode())
        OnKeyDown(window, message, wParam, lParam);
      break;
    case WM_MOUSEMOVE:
      if (!WallpaperOutput().IsWallpaperMode())
        OnMouseMove(window, message, wParam, lParam);
      break;
    case WM_USER:
      OnUserMessage(window, message, wParam, lParam);
      break;
    default:
      break;
    }
  }

  if (m_nReloadMessage != 0 && message == m_nReloadMessage)
  {
    ReadSettings();
    m_Wallpaper.OnSettingsReloaded();
  }
  return CD3DApplication::MsgProc(window, message, wParam, lParam);
}

bool CScreensaverApp::OnKeyDown(HWND, UINT message, WPARAM wParam, LPARAM)
{
  bool control = (GetKeyState(VK_LCONTROL) & 0xF000) || (GetKeyState(VK_RCONTROL) & 0xF000);
  if (!control)
  {
    // A handler may add bindings: walk by index over a stable count.
    size_t count = m_KeyBindings.size();
    for (size_t i = 0; i < count && i < m_KeyBindings.size(); ++i)
    {
      TKeyBinding &binding = m_KeyBindings[i];
      if (binding.nKey != (int)wParam || binding.nMessage != (int)message || !binding.Handler)
        continue;
      if (binding.Handler(binding.nArgument))
        return true;
    }
  }

  Camera *camera = m_pMainScene ? m_pMainScene->GetActiveCamera() : nullptr;
  CControlledCamera *controlled = CControlledCamera::GetInstance();
  if (camera && camera->GetObjectName() == "ControlledCamera" && controlled && controlled->IsControlKey((int)wParam))
    return true;

  if (!m_bFirstFrameDrawn)
    return true;
  if (message == WM_KEYDOWN && wParam == VK_SNAPSHOT)
    return false;
  if (!WallpaperOutput().IsRunning())
    RequestClose();
  return false;
}

bool CScreensaverApp::OnMouseMove(HWND, UINT, WPARAM, LPARAM lParam)
{
  if (!m_bFirstFrameDrawn)
    return true;
  if (GetSettingInt("DisableOnMouseActivate") != 0 || (WallpaperOutput().IsRunning()))
    return false;
  int x = (int)(short)LOWORD(lParam);
  int y = (int)(short)HIWORD(lParam);
  if (m_LastMousePos[0] == -1)
    m_LastMousePos[0] = x;
  if (m_LastMousePos[1] == -1)
    m_LastMousePos[1] = y;
  if (m_LastMousePos[0] == x && m_LastMousePos[1] == y)
  {
    m_LastMousePos[0] = x;
    m_LastMousePos[1] = y;
  }
  else
    RequestClose();
  return false;
}

bool CScreensaverApp::OnUserMessage(HWND, UINT, WPARAM wParam, LPARAM)
{
  if (wParam == 0)
  {
    ApplySoundsVolume(100, false);
    if (m_Sound.GetMusicPlayer())
      m_Sound.SetMusicVolume(GetSettingInt("MusicVolumePercentage"));
  }
  else
  {
    ApplySoundsVolume(0, false);
    m_Sound.SetMusicVolume(0);
  }
  return false;
}

void CScreensaverApp::AddKeyBinding(int key, int, int message, const std::string &keyText,
                                    const std::string &helpText, const std::function<bool(intptr_t)> &handler,
                                    intptr_t argument)
{
  TKeyBinding binding;
  binding.nKey = key;
  binding.nMessage = message;
  binding.Handler = handler;
  binding.strKeyText = keyText;
  binding.strHelpText = helpText;
  binding.nArgument = argument;
  m_KeyBindings.push_back(binding);
}

bool CScreensaverApp::OnActionKey(intptr_t key)
{
  switch (key)
  {
  case VK_F1:
    QueueLogoMessage();
    return true;
  case 'W':
  {
    if (m_bMonitorIsWide || m_bScreenWiderThan16x9)
      return false;
    float *panel = m_Tuning.GetValue("Tuning.EnableDraw");
    if (panel && *panel >= 0.5f)
      return false;
    m_bWidescreen = !m_bWidescreen;
    m_fAspectRatio = m_bWidescreen ? m_fWidescreenAspect : GetMonitorAspectRatio();
    if (m_pMainScene)
      m_pMainScene->ForEachCamera([this](Camera *camera) { camera->SetAspectRatio(m_fAspectRatio); });
    m_bWidescreenChanged = true;
    return true;
  }
  case 'F':
    if (m_bFpsKeyLocked)
      return false;
    m_nShowFPS = 1 - m_nShowFPS;
    m_bShowFPSChanged = true;
    return true;
  case 'M':
    if (m_bMuteKeyLocked)
      return false;
    ToggleMuteAllSounds();
    m_Sound.ToggleMuteMusic();
    return true;
  case 'P':
  {
    GetSceneTimer()->Pause();
    // A screenshot that fails must not end the run or leave the clock stopped.
    try
    {
      // The monitor and mode the run really uses: start-up may have corrected
      // the stored settings.
      Screenshot((uint32_t)std::max(Displays().GetCurrentMonitor(), 0), Displays().IsMultiMonitor(), Device().GetDevice(), m_strAppName.c_str(),
                 nullptr);
    }
    catch (...)
    {
      LogPrintf(MainLog, "FAILED to take a screenshot\n");
    }
    GetSceneTimer()->Resume();
    return true;
  }
  case 'S':
    SetResetOnShutdown(true);
    m_bOpenSettingsAfterExit = true;
    return false;
  case VK_F9:
    return true;
  default:
    return false;
  }
}

bool CScreensaverApp::HandleCameraKeys(HWND, UINT message, WPARAM wParam, LPARAM)
{
  if (message != WM_KEYDOWN || !m_pMainScene)
    return false;
  if (wParam == VK_F1)
  {
    m_pMainScene->SetActiveCamera(m_pMainScene->FindFirstCameraFrom("Camera01"));
    return true;
  }
  if (wParam == VK_F2)
  {
    m_pMainScene->SetActiveCamera(CControlledCamera::Instance(m_pMainScene->GetActiveCamera()));
    return true;
  }
  return false;
}

bool CScreensaverApp::SaveTuningValues(HWND window, UINT message, WPARAM wParam, LPARAM)
{
  float *control = m_Tuning.GetValueDefault("EnableControl", 0.0f);
  if (!control || !(*control > 0.0f))
    return false;
  if (message == WM_KEYDOWN)
  {
    if (wParam == VK_ESCAPE)
    {
      if (m_Tuning.HasChangedValues())
        m_Tuning.SaveValues("values.txt");
      SetAppActive(false);
      PostMessageA(window, WM_CLOSE, 0, 0);
    }
    m_Tuning.OnKeyDown((int)wParam);
  }
  return true;
}

void CScreensaverApp::PollEvents()
{
  // The quit event in every mode; the pause and resume checks in wallpaper
  // mode.
  m_Wallpaper.PollEvents(m_hQuitEvent, m_hPauseEvent);
}

// ---------------------------------------------------------------------------

int CScreensaverApp::Run()
{
  int result = CD3DApplication::Run();

  // The wallpaper's autorun, tray icon, desktop and composition.
  m_Wallpaper.Shutdown();
  if (m_bOpenSettingsAfterExit)
    OpenSettingsAfterExit();
  return result;
}

void CScreensaverApp::OpenSettingsAfterExit()
{
  std::string path = FindSettingsModule(*GetWallpaperSystem(), m_strProductName + ".scr");
  LogPrintf(MainLog, "Opening settings window: %s ... ", EscapeAnsiText(path).c_str());
  PROCESS_INFORMATION info;
  memset(&info, 0, sizeof(info));
  if (GetScreensaverSystem()->StartProcess(path.c_str(), true, &info))
    LogPrintf(MainLog, "succeeded\n");
  else
  {
    LogPrintf(MainLog, "failed (%u)\n", (unsigned)GetLastError());
    char windows[261] = "";
    UINT windowsLength = GetWindowsDirectoryA(windows, 260);
    std::string page = std::string(windows, windowsLength < 261 ? windowsLength : 0) + "\\" + m_strProductName + ".html";
    GetScreensaverSystem()->OpenWithShell(page.c_str());
  }
  if (info.hThread)
  {
    WaitForSingleObject(info.hThread, 60000);
    CloseHandle(info.hThread);
  }
  if (info.hProcess)
    CloseHandle(info.hProcess);
}
