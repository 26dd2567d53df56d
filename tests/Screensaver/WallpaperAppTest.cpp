// The screensaver layer in wallpaper mode ("/w"): what it sets up with the
// device, how tray commands and the menu reach it, the pause while a
// screensaver runs, the quit event, and the user's desktop back at the end.
#include "ScreensaverFixtures.h"

#include "Engine/Utils/Log.h"
#include "Engine/Graphics/ManagedTexture.h"
#include "Engine/Sound/MusicPlayer.h"
#include "Engine/Utils/Registry.h"
#include "Engine/Graphics/RenderToTexture.h"
#include "Wallpaper/WallpaperFakes.h"
#include "EngineNotice.h"
#include "Engine/Framework/DisplayDevice.h"
#include "Engine/Framework/FrameLimiter.h"
#include "Engine/Framework/WallpaperOutput.h"
#include "Engine/Framework/PictureFade.h"

namespace
{
  const char kWallpaperName[] = "Test 3D Animated Wallpaper";

  // A wallpaper product with the desktop, the tray, process starts and the
  // Run key of the test's own.
  class WallpaperAppTest : public ::testing::Test
  {
  protected:
    WallpaperAppTest() : m_Registry("WallpaperApp"), m_App("/w")
    {
      m_strRunKey = TestSupport::UniqueRegistryKey("Run");
      TAutorunRegistry run;
      run.strRunKey = m_strRunKey;
      m_App.GetWallpaperMode().GetAutorun().SetRegistry(run);
      m_App.SetWallpaperName(kWallpaperName);
    }
    ~WallpaperAppTest() override
    {
      if (m_App.WallpaperOutput().GetDesktop())
        m_App.WallpaperOutput().GetDesktop()->SetActiveRenderer(nullptr);
      m_App.DeleteRenderToDesktop();
      m_App.GetSound().UseMusicPlayer(nullptr);
      TestSupport::DeleteRegistryTree(HKEY_CURRENT_USER, m_strRunKey);
    }

    // The overlay's desktop object with a renderer that records, the
    // user's desktop saved.
    void UseOverlay()
    {
      m_App.WallpaperOutput().UseDesktop(new RenderToDesktop());
      m_App.WallpaperOutput().GetDesktop()->SetActiveRenderer(&m_Renderer);
      m_App.WallpaperOutput().GetDesktop()->SetReady(true);
      m_App.WallpaperOutput().GetDesktop()->SetManageColour(true);
      m_App.WallpaperOutput().GetDesktop()->SaveDesktop();
    }
    // Device objects of a running wallpaper on the test's device.
    void InitOn(CTestDevice &device)
    {
      device.Attach(m_App);
      m_App.WallpaperOutput().SetReady(true);
      m_App.SetAppActive(true);
      m_App.SetDeviceReady(true);
      m_App.FrameLimiter().SetRefreshRate(60.0f);
      m_App.ReadSettings();
      m_App.InitDeviceObjects();
      delete m_App.Fade().GetSplashTarget();
      m_App.Fade().SetSplashTarget(nullptr);
    }
    std::string RunValue()
    {
      std::string value;
      ReadRegistryString(HKEY_CURRENT_USER, m_strRunKey.c_str(), "BrantwickAnimatedWallpaper", value, false);
      return value;
    }
    int TrayCalls(DWORD message, UINT flags = 0)
    {
      int count = 0;
      for (auto &call : m_Tray.Calls)
        count += call.first == message && (call.second.uFlags & flags) == flags;
      return count;
    }
    // The WM_CLOSE requests posted to a window (taken from the queue).
    int CloseRequests(HWND window)
    {
      MSG message;
      int count = 0;
      while (PeekMessageA(&message, window, WM_CLOSE, WM_CLOSE, PM_REMOVE))
        ++count;
      return count;
    }
    bool IsDesktopSwapped()
    {
      return m_Desktop.m_Desktop.m_strWallpaper == m_App.WallpaperOutput().GetDesktop()->GetBackgroundPath() &&
             m_Desktop.m_Desktop.m_Colour == WallpaperKeyColour;
    }
    bool IsUsersDesktop()
    {
      return m_Desktop.m_Desktop.m_strWallpaper == "C:\\Users\\me\\lake.jpg" &&
             m_Desktop.m_Desktop.m_Colour == RGB(58, 110, 165);
    }

    CDesktopScope m_Desktop;
    CFakeWallpaperSystem m_System;
    CFakeTrayShell m_Tray;
    CRecordingRenderer m_Renderer;
    CTestRegistry m_Registry;
    std::string m_strRunKey;
    CTestScreensaver m_App;
    // The process's own system and tray again before the application goes.
    TestSupport::CScopedRestore m_SystemHook{SetWallpaperSystem, &m_System, nullptr};
    TestSupport::CScopedRestore m_TrayHook{SetTrayShell, &m_Tray, nullptr};
  };
}

TEST_F(WallpaperAppTest, SetUpOnceCommandsReachTheAppAndTheEndUndoesTheSwap)
{
  CTestDevice device(160, 120);
  ASSERT_TRUE(device.m_pDevice != nullptr);
  HWND window = device.m_hWindow;
  // The Run value in other letter case counts as on.
  std::string command = GetAutorunCommandLine();
  for (char &c : command)
    c = (char)toupper((unsigned char)c);
  WriteRegistryString(HKEY_CURRENT_USER, m_strRunKey.c_str(), "BrantwickAnimatedWallpaper", command, false);
  m_Registry.SetProduct("SoundsInWallpaper", "2: 1");
  m_Desktop.WriteValue(m_Desktop.m_Registry.strDesktopKey, "WallPaper", "C:\\lake.jpg");
  UseOverlay();
  InitOn(device);

  // One tray icon, the swap on the desktop, the autorun state read.
  EXPECT_EQ(1, TrayCalls(NIM_ADD));
  ASSERT_FALSE(m_Tray.Calls.empty());
  EXPECT_STREQ(kWallpaperName, m_Tray.Calls[0].second.szTip);
  EXPECT_EQ(window, m_Tray.Calls[0].second.hWnd);
  EXPECT_EQ(m_App.WallpaperOutput().GetDesktop()->GetBackgroundPath(), m_Desktop.m_Desktop.m_strWallpaper);
  EXPECT_TRUE(m_App.GetWallpaperMode().GetAutorun().IsAutorunEnabled());

  // A right click opens the menu on its own thread; its choice comes back
  // to the window as a command that the application carries out.
  m_Tray.nCommand = kTrayCommandStop;
  EXPECT_EQ(0, m_App.MsgProc(window, kTrayCallbackMessage, 0, WM_RBUTTONUP));
  EXPECT_EQ(window, m_App.GetWallpaperMode().GetTrayIcon().GetTrayOwner());
  MSG message = {};
  bool posted = false;
  for (int i = 0; i < 500 && !posted; ++i)
  {
    posted = PeekMessageA(&message, window, WM_COMMAND, WM_COMMAND, PM_REMOVE) != 0;
    if (!posted)
      Sleep(10);
  }
  ASSERT_TRUE(posted);
  ASSERT_FALSE(m_Tray.MenuStates.empty());
  EXPECT_TRUE(m_Tray.MenuStates[0] & MF_GRAYED);  // "Start" while running
  EXPECT_EQ(0, m_App.MsgProc(window, message.message, message.wParam, message.lParam));
  EXPECT_FALSE(m_App.IsAppActive());
  EXPECT_TRUE(IsUsersDesktop());

  EXPECT_EQ(0, m_App.MsgProc(window, WM_COMMAND, kTrayCommandStart, 0));
  EXPECT_TRUE(m_App.IsAppActive());
  EXPECT_TRUE(IsDesktopSwapped());

  // Sounds and autorun from the menu: written at once.
  m_App.MsgProc(window, WM_COMMAND, kTrayCommandSounds, 0);
  EXPECT_EQ("2: 0", m_Registry.ReadProduct("SoundsInWallpaper"));
  m_App.MsgProc(window, WM_COMMAND, kTrayCommandAutorun, 0);
  EXPECT_FALSE(m_App.GetWallpaperMode().GetAutorun().IsAutorunEnabled());
  EXPECT_EQ("", RunValue());

  // The settings dialog saved: the autorun entry is read again.
  WriteRegistryString(HKEY_CURRENT_USER, m_strRunKey.c_str(), "BrantwickAnimatedWallpaper", GetAutorunCommandLine(),
                      false);
  m_App.SetReloadMessage(RegisterWindowMessageA(kSettingsReloadMessageName));
  m_App.MsgProc(window, m_App.GetReloadMessage(), 0, 0);
  EXPECT_TRUE(m_App.GetWallpaperMode().GetAutorun().IsAutorunEnabled());

  // Somebody else's wallpaper stops the running one, with one balloon.
  m_Desktop.WriteValue(m_Desktop.m_Registry.strDesktopKey, "WallPaper", "C:\\sea.jpg");
  EXPECT_EQ(0, m_App.MsgProc(window, WM_SETTINGCHANGE, SPI_SETDESKWALLPAPER, 0));
  EXPECT_FALSE(m_App.IsAppActive());
  EXPECT_EQ(1, TrayCalls(NIM_MODIFY, NIF_INFO));
  m_App.MsgProc(window, WM_COMMAND, kTrayCommandStart, 0);

  // "Exit": one close request; after the loop the tray icon goes, the
  // user's desktop and composition come back and the renderers are released.
  m_Desktop.m_Desktop.m_nComposition = 0;
  m_App.MsgProc(window, WM_COMMAND, kTrayCommandExit, 0);
  EXPECT_FALSE(m_App.IsAppActive());
  EXPECT_EQ(1, CloseRequests(window));
  PostQuitMessage(0);
  m_App.Run();
  // The loop saw the quit without taking it.
  MSG quit;
  PeekMessageA(&quit, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE);
  EXPECT_EQ((DWORD)NIM_DELETE, m_Tray.Calls.back().first);
  EXPECT_EQ(1, TrayCalls(NIM_DELETE));
  EXPECT_TRUE(IsUsersDesktop());
  EXPECT_EQ(1, m_Desktop.m_Desktop.m_nComposition);
  EXPECT_EQ(nullptr, m_App.WallpaperOutput().GetDesktop()->GetActiveRenderer());
  // The user's change of this run is kept.
  EXPECT_EQ(GetAutorunCommandLine(), RunValue());

  m_App.DeleteDeviceObjects();
  EXPECT_EQ(nullptr, m_App.GetWallpaperMode().GetWatcher().GetEvent());
  EXPECT_EQ(nullptr, m_App.GetWallpaperMode().GetWatcher().GetKey());
}

TEST_F(WallpaperAppTest, AFailedRenderTargetCostsOneFrameNotTheTrayOrTheEnd)
{
  CTestDevice device(160, 120);
  ASSERT_TRUE(device.m_pDevice != nullptr);
  HWND window = device.m_hWindow;
  UseOverlay();
  InitOn(device);
  ASSERT_EQ(1, TrayCalls(NIM_ADD));

  // A render texture the device cannot make: two frames fail to set it.
  CManagedTexture *tooLarge = new CManagedTexture(100000, 100000);
  tooLarge->AddRef();
  m_App.WallpaperOutput().UseRenderTexture(tooLarge);
  TestSupport::CLogMark logMark;
  EXPECT_EQ(S_OK, m_App.RenderFrame());
  EXPECT_EQ(S_OK, m_App.RenderFrame());
  EXPECT_TRUE(m_App.WallpaperOutput().IsReady());
  EXPECT_EQ(0, m_App.m_nSceneRenders) << "a frame without its target draws nothing";
  std::string added = logMark.Text();
  size_t first = added.find("Failed to set render target: ");
  EXPECT_NE(std::string::npos, first);
  EXPECT_EQ(std::string::npos, added.find("Failed to set render target: ", first + 1)) << "logged once";

  // The target can be made again: the next frame draws into it.
  CManagedTexture *fitting = new CManagedTexture(160, 120);
  fitting->AddRef();
  m_App.WallpaperOutput().UseRenderTexture(fitting);
  EXPECT_EQ(S_OK, m_App.RenderFrame());
  EXPECT_EQ(1, m_App.m_nSceneRenders);

  // The tray's "Exit" still works, and the end removes the tray icon.
  m_App.MsgProc(window, WM_COMMAND, kTrayCommandExit, 0);
  EXPECT_EQ(1, CloseRequests(window));
  PostQuitMessage(0);
  m_App.Run();
  MSG quit;
  PeekMessageA(&quit, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE);
  EXPECT_EQ(1, TrayCalls(NIM_DELETE));
  EXPECT_TRUE(IsUsersDesktop());
  m_App.DeleteDeviceObjects();
}

TEST_F(WallpaperAppTest, ScreensaverPausesAndResumesTheMusic)
{
  HWND window = CreateWindowExA(0, "STATIC", "wallpaper", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
  m_App.SetMainWindow(window);
  m_App.WallpaperOutput().SetReady(true);
  m_App.SetAppActive(true);
  m_Registry.SetProduct("MusicInWallpaper", "2: 1");
  m_App.ReadSettings();
  m_App.GetSound().UseMusicPlayer(new CMusicPlayer(nullptr));
  m_App.UsePauseEvent(CreateEventA(nullptr, FALSE, FALSE, nullptr));

  m_App.PollEvents();  // the first time stamp
  SetEvent(m_App.GetPauseEvent());
  m_System.bMutex = true;
  m_System.nNow += 1100;
  m_App.PollEvents();
  EXPECT_FALSE(m_App.IsAppActive());
  EXPECT_TRUE(m_App.GetWallpaperMode().IsPaused());
  EXPECT_TRUE(m_App.GetSound().IsMusicMutedByWallpaper());
  EXPECT_FALSE(m_App.GetSound().IsSoundsMutedByWallpaper());  // no sounds running

  m_System.nNow += 1100;
  m_App.PollEvents();
  EXPECT_TRUE(m_App.GetWallpaperMode().IsPaused());  // the screensaver still runs
  m_System.bMutex = false;
  m_System.nNow += 1100;
  m_App.PollEvents();
  EXPECT_TRUE(m_App.IsAppActive());
  EXPECT_FALSE(m_App.GetWallpaperMode().IsPaused());
  EXPECT_FALSE(m_App.GetSound().IsMusicMutedByWallpaper());
  EXPECT_EQ(0, CloseRequests(window));

  DestroyWindow(window);
}

// Another window coming to the front (the settings dialog that the tray menu
// opens) does not end a wallpaper, also one whose output could not be set up
// (as on a system without overlays); the dialog's reload notice then reaches
// the wallpaper's window and the wallpaper reads the key again.
TEST_F(WallpaperAppTest, SettingsDialogInFrontKeepsTheWallpaperAndItsNoticeIsRead)
{
  CTestDevice device(160, 120);
  ASSERT_TRUE(device.m_pDevice != nullptr);
  device.Attach(m_App);
  WNDCLASSA windowClass = {};
  windowClass.lpfnWndProc = D3DWindowProc;
  windowClass.hInstance = GetModuleHandleA(nullptr);
  windowClass.lpszClassName = kEngineWindowClass;
  RegisterClassA(&windowClass);
  HWND engine = CreateWindowExA(0, kEngineWindowClass, "wallpaper", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr,
                                GetModuleHandleA(nullptr), nullptr);
  ASSERT_NE((HWND)nullptr, engine);
  // The finder keeps the last engine window it meets: this one, at the bottom.
  SetWindowPos(engine, HWND_BOTTOM, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  m_App.SetMainWindow(engine);
  m_App.SetAppActive(true);
  m_App.WallpaperOutput().SetReady(false);
  m_App.SetReloadMessage(RegisterWindowMessageA(kSettingsReloadMessageName));
  m_Registry.SetProduct("MusicVolumePercentage", "2: 30");
  m_App.ReadSettings();
  EXPECT_EQ(30, m_App.GetSettingInt("MusicVolumePercentage"));

  SendMessageA(engine, WM_ACTIVATEAPP, FALSE, 0);
  EXPECT_EQ(0, CloseRequests(engine));
  EXPECT_TRUE(m_App.IsAppActive());

  // OK in the dialog: the key changes, the notice goes out.
  m_Registry.SetProduct("MusicVolumePercentage", "2: 55");
  DesktopWindows found = {};
  FindDesktopWindows(found);
  ASSERT_EQ(engine, found.engineWindow) << "another engine window is in the way";
  NotifyEngineSettingsChanged();
  bool delivered = false;
  for (int i = 0; i < 200 && !delivered; ++i)
  {
    MSG message;
    while (PeekMessageA(&message, engine, m_App.GetReloadMessage(), m_App.GetReloadMessage(), PM_REMOVE))
    {
      DispatchMessageA(&message);
      delivered = true;
    }
    if (!delivered)
      Sleep(10);
  }
  EXPECT_TRUE(delivered);
  EXPECT_EQ(55, m_App.GetSettingInt("MusicVolumePercentage"));
  EXPECT_EQ(0, CloseRequests(engine));
  // The window goes without the application's own end of a run.
  SetWindowLongPtrA(engine, GWLP_WNDPROC, (LONG_PTR)DefWindowProcA);
  m_App.SetMainWindow(nullptr);
  DestroyWindow(engine);
}

TEST(WallpaperApp, QuitEventClosesOnceInEitherMode)
{
  CTestRegistry registry("Quit");
  HWND window = CreateWindowExA(0, "STATIC", "quit", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
  for (const char *commandLine : {"", "/w"})
  {
    CTestScreensaver app(commandLine);
    app.SetMainWindow(window);
    app.SetAppActive(true);
    app.UseQuitEvent(CreateEventA(nullptr, FALSE, FALSE, nullptr));
    app.PollEvents();
    SetEvent(app.GetQuitEvent());
    app.PollEvents();
    app.PollEvents();
    MSG message;
    int closes = 0;
    while (PeekMessageA(&message, window, WM_CLOSE, WM_CLOSE, PM_REMOVE))
      ++closes;
    EXPECT_EQ(1, closes) << "\"" << commandLine << "\"";
    EXPECT_FALSE(app.IsAppActive());
  }
  DestroyWindow(window);
}
