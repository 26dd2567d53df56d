// The wallpaper's states, tray icon, menu and commands.
#include "WallpaperFakes.h"

#include "D3DApplication/FrameworkFixtures.h"

#include "Engine/Framework/D3DApplication.h"
#include "Engine/Utils/LanguageTable.h"
#include "Engine/Utils/Log.h"
#include "support/LogCapture.h"
#include "support/ScopedRestore.h"
#include "Engine/Screensaver/WallpaperMode.h"
#include "Engine/Framework/DisplayList.h"
#include "Engine/Framework/WallpaperOutput.h"

#include <map>

namespace
{
  // Host for the wallpaper mode. Settings and capabilities are fields, each toggle flips a mute
  // flag and bumps a counter, and the wallpaper's mute marks are plain stored flags.
  class CFakeHost : public IWallpaperHost
  {
  public:
    bool bSoundsSetting = true, bMusicSetting = true;
    bool bSoundsActive = true, bPlayer = true;
    bool bSoundsMuted = false, bMusicMuted = false;  // what the audio really is
    bool bSoundsMark = false, bMusicMark = false;
    // The two menu counters count ToggleSoundsInWallpaper and ToggleMusicInWallpaper. Those change
    // settings, not the mute state.
    int nTrackToggles = 0, nPlayerToggles = 0, nSoundToggles = 0, nMenuSounds = 0, nMenuMusic = 0;

    bool SoundsInWallpaperEnabled() override { return bSoundsSetting; }
    bool MusicInWallpaperEnabled() override { return bMusicSetting; }
    bool AreSoundsActive() override { return bSoundsActive; }
    bool HasMusicPlayer() override { return bPlayer; }
    void ToggleMuteAllSounds() override
    {
      ++nSoundToggles;
      bSoundsMuted = !bSoundsMuted;
    }
    void ToggleMuteMusicTracks() override
    {
      ++nTrackToggles;
      bMusicMuted = !bMusicMuted;
    }
    // Flips the same flag as the track toggle, so tests can check that music is muted whichever
    // path the mode uses.
    void ToggleMuteMusicPlayer() override
    {
      ++nPlayerToggles;
      bMusicMuted = !bMusicMuted;
    }
    bool IsSoundsMutedByWallpaper() override { return bSoundsMark; }
    void SetSoundsMutedByWallpaper(bool muted) override { bSoundsMark = muted; }
    bool IsMusicMutedByWallpaper() override { return bMusicMark; }
    void SetMusicMutedByWallpaper(bool muted) override { bMusicMark = muted; }
    void ToggleSoundsInWallpaper() override { ++nMenuSounds; }
    void ToggleMusicInWallpaper() override { ++nMenuMusic; }
  };

  using CFakeSystem = CFakeWallpaperSystem;
  using CFakeTray = CFakeTrayShell;

  class CTranslatingApp : public CD3DApplication
  {
  public:
    CTranslatingApp() : CD3DApplication("") {}
    // Without a language table the text is wrapped in brackets, for example "Stop" becomes
    // "[Stop]". A bracketed string in a test shows that the text went through Translate.
    std::string Translate(const std::string &text) override
    {
      return bLanguageTable ? ::Translate(text) : "[" + text + "]";
    }
    bool bLanguageTable = false;  // the process's language table, as the screensaver layer translates
    using CD3DApplication::DeleteRenderToDesktop;
  };

  class WallpaperModeTest : public ::testing::Test
  {
  protected:
    // m_Mode binds to m_App and m_Host, which are declared before it, so both are built by the
    // time its constructor runs.
    WallpaperModeTest() : m_Mode(m_App, m_Host)
    {
      WNDCLASSA windowClass = {};
      windowClass.lpfnWndProc = DefWindowProcA;
      windowClass.hInstance = GetModuleHandleA(nullptr);
      windowClass.lpszClassName = "WallpaperTestWindow";
      // The result is not checked. A second registration in the same process fails, but the class
      // registered first stays usable.
      RegisterClassA(&windowClass);
      m_App.SetMainWindow(CreateWindowExA(0, "WallpaperTestWindow", "", WS_POPUP, 0, 0, 8, 8, nullptr, nullptr,
                                          GetModuleHandleA(nullptr), nullptr));
      // Wallpaper mode, ready and active together: every test starts with a running wallpaper
      // unless it changes one of these.
      m_App.WallpaperOutput().SetWallpaperMode(true);
      m_App.WallpaperOutput().SetReady(true);
      m_App.SetAppActive(true);
      m_Mode.SetNames("Orvane Clock 3D Animated Wallpaper", "Orvane Clock 3D Screensaver.scr");
      // A Run key unique to this test, so autorun writes never touch the user's own key. The
      // destructor deletes the whole tree.
      m_strRunKey = TestSupport::UniqueRegistryKey("Run");
      TAutorunRegistry run;
      run.strRunKey = m_strRunKey;
      m_Mode.GetAutorun().SetRegistry(run);
    }
    ~WallpaperModeTest() override
    {
      DestroyWindow(m_App.GetMainWindow());
      m_App.SetMainWindow(nullptr);
      TestSupport::DeleteRegistryTree(HKEY_CURRENT_USER, m_strRunKey);
    }
    // WM_CLOSE posted to the main window (taken from the queue).
    bool CloseRequested()
    {
      // Removes every message queued for the window, so a second call returns false unless a new
      // WM_CLOSE has been posted since.
      MSG message;
      bool found = false;
      while (PeekMessageA(&message, m_App.GetMainWindow(), 0, 0, PM_REMOVE))
        found = found || message.message == WM_CLOSE;
      return found;
    }
    int Balloons()
    {
      // Counts only NIM_MODIFY calls that carry NIF_INFO. The bool adds as 0 or 1, and the add and
      // delete calls don't count.
      int count = 0;
      for (auto &call : m_Tray.Calls)
        count += call.first == NIM_MODIFY && (call.second.uFlags & NIF_INFO);
      return count;
    }

    // Declared first, so it is destroyed last and the desktop and its registry key outlive the
    // mode and every hook.
    CDesktopScope m_Desktop;
    CTranslatingApp m_App;
    CFakeHost m_Host;
    CFakeSystem m_System;
    CFakeTray m_Tray;
    std::string m_strRunKey;
    CWallpaperMode m_Mode;
    // The process's own system and tray again before the mode goes.
    TestSupport::CScopedRestore m_SystemHook{SetWallpaperSystem, &m_System, nullptr};
    TestSupport::CScopedRestore m_TrayHook{SetTrayShell, &m_Tray, nullptr};
  };
}

TEST_F(WallpaperModeTest, TrayIconRecordAndBalloon)
{
  // Adding the icon is the only tray call InitDeviceObjects makes while the wallpaper is ready.
  m_Mode.InitDeviceObjects(GetModuleHandleA(nullptr));
  ASSERT_EQ(1u, m_Tray.Calls.size());
  const NOTIFYICONDATAA &added = m_Tray.Calls[0].second;
  EXPECT_EQ((DWORD)NIM_ADD, m_Tray.Calls[0].first);
  EXPECT_EQ(m_App.GetMainWindow(), added.hWnd);
  EXPECT_EQ(15u, added.uID);
  EXPECT_EQ((UINT)(NIF_MESSAGE | NIF_ICON | NIF_TIP), added.uFlags);
  EXPECT_EQ(2024u, added.uCallbackMessage);
  EXPECT_STREQ("Orvane Clock 3D Animated Wallpaper", added.szTip);
  EXPECT_EQ(3u, added.uTimeout);

  // The timeout is given in seconds and the record holds milliseconds: 3.0 becomes 3000.
  m_Mode.ShowBalloon(kWallpaperStoppedText, 3.0f);
  const NOTIFYICONDATAA &balloon = m_Tray.Calls.back().second;
  EXPECT_EQ((UINT)NIF_INFO, balloon.uFlags);
  EXPECT_EQ((DWORD)NIIF_INFO, balloon.dwInfoFlags);
  EXPECT_EQ(3000u, balloon.uTimeout);
  EXPECT_STREQ("[Wallpaper has been stopped.]", balloon.szInfo);
  EXPECT_STREQ("Orvane Clock 3D Animated Wallpaper", balloon.szInfoTitle);
  // The stored record keeps its flags.
  EXPECT_EQ((UINT)(NIF_MESSAGE | NIF_ICON | NIF_TIP), m_Mode.GetTrayIcon().GetRecord().uFlags);

  // After an Explorer restart the icon is modified, or added when that fails.
  m_Tray.Calls.clear();
  // With NIM_MODIFY failing, the taskbar-created message must lead to a modify followed by an add,
  // as the next checks expect.
  m_Tray.bModifyWorks = FALSE;
  UINT created = m_Mode.GetTrayIcon().GetTaskbarCreatedMessage();
  // The mode answers the taskbar-created message with -1.
  EXPECT_EQ(-1, m_Mode.HandleWallpaperMessage(m_App.GetMainWindow(), created, 0, 0));
  ASSERT_EQ(2u, m_Tray.Calls.size());
  EXPECT_EQ((DWORD)NIM_MODIFY, m_Tray.Calls[0].first);
  EXPECT_EQ((DWORD)NIM_ADD, m_Tray.Calls[1].first);

  m_Mode.Shutdown();
  EXPECT_EQ((DWORD)NIM_DELETE, m_Tray.Calls.back().first);
}

TEST_F(WallpaperModeTest, MenuShowsTheStateAndItsTranslatedTexts)
{
  // Two opposite states. Each flag flips between them, so an item that ignored its state would
  // fail one of the two cases.
  struct
  {
    bool running, sounds, music, autorun;
  } cases[] = {{true, true, false, false}, {false, false, true, true}};
  for (const auto &c : cases)
  {
    std::vector<TTrayMenuItem> items = BuildTrayMenuItems({c.running, c.sounds, c.music, c.autorun});
    std::map<UINT, UINT> flags;
    for (auto &item : items)
      flags[item.nId] = item.nFlags;
    // While running, 1002 is grayed and 1003 enabled; while stopped it is the other way round. The
    // menu text list below puts these ids at Start and Stop.
    EXPECT_EQ(c.running, (flags[1002] & MF_GRAYED) != 0);
    EXPECT_EQ(!c.running, (flags[1003] & MF_GRAYED) != 0);
    EXPECT_EQ(c.sounds, (flags[1008] & MF_CHECKED) != 0);
    EXPECT_EQ(c.music, (flags[1009] & MF_CHECKED) != 0);
    EXPECT_EQ(c.autorun, (flags[1006] & MF_CHECKED) != 0);
  }

  // The thread builds the real menu and posts the choice to the tray owner.
  m_Tray.nCommand = 1003;
  m_Mode.GetTrayIcon().SetTrayOwner(m_App.GetMainWindow());
  // Called on the test's own thread, so the fake's TrackMenu runs at once and the posted
  // WM_COMMAND is waiting in the queue afterwards.
  TrayMenuThread(static_cast<ITrayMenuSource *>(&m_Mode));
  // Thirteen entries with separators as empty strings. Every text is bracketed, so each one went
  // through Translate.
  EXPECT_EQ((std::vector<std::string>{"[Start]", "[Stop]", "", "[Restart]", "", "[Enable sounds]", "[Enable music]",
                                      "", "[Settings...]", "", "[Run at Windows startup]", "", "[Exit]"}),
            m_Tray.MenuTexts);
  // Item 0 is grayed because the fixture leaves the wallpaper running.
  EXPECT_TRUE(m_Tray.MenuStates[0] & MF_GRAYED);
  MSG message;
  ASSERT_TRUE(PeekMessageA(&message, m_App.GetMainWindow(), WM_COMMAND, WM_COMMAND, PM_REMOVE));
  EXPECT_EQ(1003u, message.wParam);

  // A dismissed menu posts 0; a failed foreground switch posts nothing.
  m_Tray.nCommand = 0;
  TrayMenuThread(static_cast<ITrayMenuSource *>(&m_Mode));
  ASSERT_TRUE(PeekMessageA(&message, m_App.GetMainWindow(), WM_COMMAND, WM_COMMAND, PM_REMOVE));
  EXPECT_EQ(0u, message.wParam);
  m_Tray.bPrepareWorks = false;
  TrayMenuThread(static_cast<ITrayMenuSource *>(&m_Mode));
  // With PrepareMenu failing, the menu is never tracked and nothing is posted.
  EXPECT_FALSE(PeekMessageA(&message, m_App.GetMainWindow(), WM_COMMAND, WM_COMMAND, PM_REMOVE));
}

// The menu as a Russian user reads it on a system whose ANSI code page is the
// Western one: the items must not come out as the Latin letters of the same
// bytes.
TEST_F(WallpaperModeTest, MenuReadsRightInRussianOnAWesternCodePage)
{
  // On any other code page the test stops here. It needs an ANSI code page that can't hold
  // Cyrillic, so ANSI menu text would come out garbled.
  ASSERT_EQ(1252u, GetACP()) << "the test needs a code page that is not Russian's";
  std::string table = TestSupport::WindowsPath(TestSupport::SourceDir() + "/clock/Languages.xml");
  ASSERT_TRUE(LoadLanguages(table.c_str()));
  ASSERT_TRUE(SetLanguage("ru"));
  ASSERT_TRUE(SetTextBlock("Screensaver"));
  m_App.bLanguageTable = true;
  m_Tray.nCommand = 0;
  m_Mode.GetTrayIcon().SetTrayOwner(m_App.GetMainWindow());
  TrayMenuThread(static_cast<ITrayMenuSource *>(&m_Mode));
  // No language table again for the other tests of the program.
  LoadLanguages("", -1);
  MSG message;
  // Drains the posted command so it doesn't stay in the window's queue.
  PeekMessageA(&message, m_App.GetMainWindow(), WM_COMMAND, WM_COMMAND, PM_REMOVE);
  ASSERT_EQ(13u, m_Tray.MenuTextsUtf8.size());
  // Indices 0, 8 and 12 are the Start, Settings and Exit positions of the English list above.
  EXPECT_EQ("Запустить", m_Tray.MenuTextsUtf8[0]);
  EXPECT_EQ("Настройки...", m_Tray.MenuTextsUtf8[8]);
  EXPECT_EQ("Выход", m_Tray.MenuTextsUtf8[12]);
}

TEST_F(WallpaperModeTest, StopAndStartMuteAndUnmuteOnce)
{
  // Command 1003 stops the wallpaper. The app goes inactive and both sounds and music are muted.
  EXPECT_TRUE(m_Mode.HandleMsgProc(m_App.GetMainWindow(), WM_COMMAND, 1003, 0));
  EXPECT_FALSE(m_App.IsAppActive());
  EXPECT_TRUE(m_Host.bSoundsMuted && m_Host.bMusicMuted);
  // A second stop must not toggle the sounds back on.
  m_Mode.StopWallpaper();
  EXPECT_TRUE(m_Host.bSoundsMuted && m_Host.bMusicMuted);

  EXPECT_TRUE(m_Mode.HandleMsgProc(m_App.GetMainWindow(), WM_COMMAND, 1002, 0));
  EXPECT_TRUE(m_App.IsAppActive());
  EXPECT_FALSE(m_Host.bSoundsMuted || m_Host.bMusicMuted);
  // Two track toggles: one mute on the stop and one unmute on the start. The repeated stop added
  // none.
  EXPECT_EQ(2, m_Host.nTrackToggles);

  // Command 0 (a dismissed menu) and unknown numbers do nothing.
  EXPECT_TRUE(m_Mode.HandleMsgProc(m_App.GetMainWindow(), WM_COMMAND, 0, 0));
  // The call still returns true, but the wallpaper stays running.
  EXPECT_TRUE(m_Mode.HandleMsgProc(m_App.GetMainWindow(), WM_COMMAND, 1005, 0));
  EXPECT_TRUE(m_App.IsAppActive());
  // Sound and music toggles go to the screensaver layer.
  m_Mode.HandleMsgProc(m_App.GetMainWindow(), WM_COMMAND, 1008, 0);
  m_Mode.HandleMsgProc(m_App.GetMainWindow(), WM_COMMAND, 1009, 0);
  EXPECT_EQ(1, m_Host.nMenuSounds);
  EXPECT_EQ(1, m_Host.nMenuMusic);
}

TEST_F(WallpaperModeTest, OverlayModeSwapsTheDesktopOnStartAndStop)
{
  // Composition starts on, so the stop below has a value to restore.
  m_Desktop.m_Desktop.m_nComposition = 1;
  // The output takes the heap object, and DeleteRenderToDesktop at the end frees it.
  m_App.WallpaperOutput().UseDesktop(new RenderToDesktop());
  CRecordingRenderer renderer;
  m_App.WallpaperOutput().GetDesktop()->SetActiveRenderer(&renderer);
  m_App.WallpaperOutput().GetDesktop()->SetReady(true);
  m_App.WallpaperOutput().GetDesktop()->SetManageColour(true);
  // Records the user's colour, wallpaper and composition state before the start changes them.
  m_App.WallpaperOutput().GetDesktop()->SaveDesktop();

  m_Mode.StopWallpaper();
  m_Mode.StartWallpaper();
  EXPECT_EQ(m_App.WallpaperOutput().GetDesktop()->GetBackgroundPath(), m_Desktop.m_Desktop.m_strWallpaper);
  // While running, the desktop shows the key colour so the overlay can be keyed against it, and
  // composition is switched off.
  EXPECT_EQ(WallpaperKeyColour, m_Desktop.m_Desktop.m_Colour);
  EXPECT_EQ(0, m_Desktop.m_Desktop.m_nComposition);

  m_Mode.StopWallpaper();
  EXPECT_EQ("C:\\Users\\me\\lake.jpg", m_Desktop.m_Desktop.m_strWallpaper);
  EXPECT_EQ(RGB(58, 110, 165), m_Desktop.m_Desktop.m_Colour);
  EXPECT_EQ(1, m_Desktop.m_Desktop.m_nComposition);

  // The renderer lives on the stack, so it is detached before the desktop object is deleted.
  m_App.WallpaperOutput().GetDesktop()->SetActiveRenderer(nullptr);
  m_App.DeleteRenderToDesktop();
}

TEST_F(WallpaperModeTest, StartAfterCompositionWentOffRestartsTheEngine)
{
  // The output was set up for composition, but the desktop now reports it off, so a start can't
  // simply resume and must launch a new engine.
  m_App.WallpaperOutput().SetCompositionMode(true);
  m_Desktop.m_Desktop.m_nComposition = 0;
  m_App.SetAppActive(false);
  m_Mode.StartWallpaper();
  ASSERT_EQ(1u, m_System.Started.size());
  EXPECT_EQ(GetAutorunCommandLine(), m_System.Started[0]);
  // The log is closed before hand-over, and the app stays inactive while a WM_CLOSE waits for this
  // engine.
  EXPECT_EQ(1, m_System.nLogCloses);
  EXPECT_FALSE(m_App.IsAppActive());
  EXPECT_TRUE(CloseRequested());
}

TEST_F(WallpaperModeTest, RestartFallsBackToTheShellAndStaysWhenNothingStarts)
{
  m_System.bStartWorks = false;
  m_Mode.RestartWallpaper();
  std::string program = GetAutorunCommandLine();
  // Drops the leading quote and the last four characters. A command line of "C:\a.exe" /w gives
  // C:\a.exe, which the shell receives with "/w" as the parameter.
  program = program.substr(1, program.size() - 5);
  EXPECT_EQ(std::vector<std::string>{program + "|/w"}, m_System.ShellOpened);
  EXPECT_TRUE(CloseRequested());
  EXPECT_NE(std::string::npos, MainLog.GetText().find("failed (2)\n"));

  // Now the shell fails too. The second restart must leave this engine running and request no
  // close.
  m_System.bShellWorks = false;
  m_App.SetAppActive(true);
  m_Mode.RestartWallpaper();
  EXPECT_FALSE(CloseRequested());
  EXPECT_TRUE(m_App.IsAppActive());
  // Still 1, from the first restart. The failed attempt closes no log.
  EXPECT_EQ(1, m_System.nLogCloses);
}

TEST_F(WallpaperModeTest, StartWhoseRestartFailsStaysStoppedAndMuted)
{
  // Composition went off while stopped: "Start" restarts the engine.
  m_App.WallpaperOutput().SetCompositionMode(true);
  m_Mode.StopWallpaper();
  ASSERT_TRUE(m_Host.bSoundsMuted && m_Host.bMusicMuted);
  m_Desktop.m_Desktop.m_nComposition = 0;
  m_System.bStartWorks = false;
  m_System.bShellWorks = false;
  // Both ways of starting a new engine fail, so the wallpaper stays stopped and its mute marks
  // stay set, ready for a later start to undo.
  m_Mode.StartWallpaper();
  EXPECT_FALSE(CloseRequested());
  EXPECT_FALSE(m_App.IsAppActive());
  EXPECT_TRUE(m_Host.bSoundsMuted && m_Host.bMusicMuted) << "no sound while the wallpaper is stopped";
  EXPECT_TRUE(m_Host.bSoundsMark && m_Host.bMusicMark);

  // A restart that works hands over to the new engine.
  m_System.bStartWorks = true;
  // The marks are still set, so this attempt goes the restart way again, and now it works.
  m_Mode.StartWallpaper();
  EXPECT_TRUE(CloseRequested());
}

TEST_F(WallpaperModeTest, CompositionChangeStopsDrawingWithOneBalloon)
{
  m_App.WallpaperOutput().SetCompositionMode(true);
  m_Mode.InitDeviceObjects(GetModuleHandleA(nullptr));
  ShowWindow(m_App.GetMainWindow(), SW_SHOWNA);
  TestSupport::CLogMark before;
  // The message is taken note of and then goes on to the framework.
  EXPECT_FALSE(m_Mode.HandleMsgProc(m_App.GetMainWindow(), WM_DWMCOMPOSITIONCHANGED, 0, 0));
  EXPECT_FALSE(m_App.IsAppActive());
  EXPECT_FALSE(IsWindowVisible(m_App.GetMainWindow()));
  ASSERT_EQ(1, Balloons());
  EXPECT_STREQ("[Wallpaper has been stopped.]", m_Tray.Calls.back().second.szInfo);
  // The mark taken before the message limits the search to log text written since then.
  EXPECT_NE(std::string::npos, before.Text().find("WM_DWMCOMPOSITIONCHANGED\n"));
  // This path leaves the sounds and the desktop alone.
  EXPECT_EQ(0, m_Host.nSoundToggles + m_Host.nTrackToggles + m_Host.nPlayerToggles);
  EXPECT_FALSE(CloseRequested());
}

TEST_F(WallpaperModeTest, StartAfterADisplayModeChangeRestartsTheEngine)
{
  // The desktop was 1024 x 768 when the adapters were listed; now 1280 x 1024.
  CFakeDirect3D9 d3d;
  // The adapter's current desktop is 1280 x 1024, while the stored list below says 1024 x 768. The
  // start sees this mismatch.
  TFakeAdapter adapter;
  adapter.Desktop.Width = 1280;
  adapter.Desktop.Height = 1024;
  d3d.Adapters.push_back(adapter);
  m_App.UseDirect3D(&d3d);
  std::vector<CDisplayList::TAdapterInfo> adapters(1);
  adapters[0].DesktopMode = {1024, 768, 60, D3DFMT_X8R8G8B8};
  m_App.Displays().SetAdapterList(adapters.data(), 1);
  m_Mode.StopWallpaper();
  // The stop must mute here, so the check further down can show that a plain start unmutes.
  ASSERT_TRUE(m_Host.bSoundsMuted);

  m_Mode.StartWallpaper();
  ASSERT_EQ(1u, m_System.Started.size());
  EXPECT_EQ(GetAutorunCommandLine(), m_System.Started[0]);
  EXPECT_TRUE(CloseRequested());
  EXPECT_FALSE(m_App.IsAppActive()) << "the new engine takes over";

  // The same mode again: a plain start, no new engine.
  adapters[0].DesktopMode = {1280, 1024, 60, D3DFMT_X8R8G8B8};
  m_App.Displays().SetAdapterList(adapters.data(), 1);
  m_Mode.StartWallpaper();
  EXPECT_EQ(1u, m_System.Started.size());
  EXPECT_TRUE(m_App.IsAppActive());
  EXPECT_FALSE(m_Host.bSoundsMuted);
  // d3d is a local, so the app's pointer is cleared before it goes out of scope.
  m_App.UseDirect3D(nullptr);
}

TEST_F(WallpaperModeTest, ScreensaverPausesAndResumesTheWallpaper)
{
  // Auto-reset events. A set event stays signalled until a wait consumes it, so a pause set
  // between checks is still seen at the next one.
  HANDLE pause = CreateEventA(nullptr, FALSE, FALSE, nullptr);
  HANDLE quit = CreateEventA(nullptr, FALSE, FALSE, nullptr);
  m_Mode.PollEvents(quit, pause);  // takes the first time stamp
  SetEvent(pause);
  m_System.nNow += 500;
  m_Mode.PollEvents(quit, pause);
  EXPECT_TRUE(m_App.IsAppActive());  // not yet a second
  m_System.nNow += 600;
  m_System.bMutex = true;
  // 1100 ms have now passed since the first stamp, so events are checked. With the screensaver
  // mutex present, the pause takes effect.
  m_Mode.PollEvents(quit, pause);
  EXPECT_FALSE(m_App.IsAppActive());
  EXPECT_TRUE(m_Mode.IsPaused());
  // The player toggle is the one used here, not the track toggle.
  EXPECT_EQ(1, m_Host.nPlayerToggles);
  EXPECT_TRUE(m_Host.bSoundsMuted);

  m_System.nNow += 1100;
  m_Mode.PollEvents(quit, pause);
  EXPECT_FALSE(m_App.IsAppActive());  // the screensaver still runs
  m_System.bMutex = false;
  m_System.nNow += 1100;
  // Still paused when the mutex is gone, so this check resumes the wallpaper and restores its
  // sounds.
  m_Mode.PollEvents(quit, pause);
  EXPECT_TRUE(m_App.IsAppActive());
  EXPECT_FALSE(m_Mode.IsPaused());
  EXPECT_FALSE(m_Host.bSoundsMuted || m_Host.bMusicMuted);

  // A wallpaper the user started during a pause and then stopped stays
  // stopped.
  SetEvent(pause);
  m_System.nNow += 1100;
  m_Mode.PollEvents(quit, pause);
  m_Mode.StartWallpaper();
  m_Mode.StopWallpaper();
  m_System.nNow += 1100;
  // The user stopped it during the pause, and the end of the pause must not start it again.
  m_Mode.PollEvents(quit, pause);
  EXPECT_FALSE(m_App.IsAppActive());

  SetEvent(quit);
  // No time step is needed: the quit event alone leads to a close request.
  m_Mode.PollEvents(quit, pause);
  EXPECT_TRUE(CloseRequested());
  CloseHandle(pause);
  CloseHandle(quit);
}

// Only a running wallpaper pauses for the screen saver and comes back after
// it: one the user stopped before the screen saver started stays stopped,
// its sounds and music still muted, whether the pause is signalled while the
// screen saver runs or only once it has ended.
TEST_F(WallpaperModeTest, AWallpaperTheUserStoppedStaysStoppedAfterTheScreensaver)
{
  // Runs the scenario twice: once with the pause signalled while the screensaver runs, and once
  // only after it ends.
  for (bool pauseSeenAfterTheEnd : {false, true})
  {
    SCOPED_TRACE(pauseSeenAfterTheEnd ? "pause seen after the screen saver ended" : "pause seen while it runs");
    HANDLE pause = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    m_App.SetAppActive(true);
    m_Mode.StartWallpaper();
    // No quit event is passed, so only the pause is watched.
    m_Mode.PollEvents(nullptr, pause); // takes the first time stamp
    m_Mode.StopWallpaper();
    ASSERT_FALSE(m_App.IsAppActive());
    ASSERT_TRUE(m_Host.bSoundsMuted && m_Host.bMusicMuted);
    // The toggle counts before the screensaver. They must not change, which shows that nothing was
    // unmuted and muted again.
    const int sounds = m_Host.nSoundToggles, tracks = m_Host.nTrackToggles, players = m_Host.nPlayerToggles;

    // The screen saver starts and signals the pause.
    m_System.bMutex = true;
    SetEvent(pause);
    if (!pauseSeenAfterTheEnd)
    {
      m_System.nNow += 1100;
      m_Mode.PollEvents(nullptr, pause);
      EXPECT_FALSE(m_Mode.IsPaused());
    }
    // It ends; the wallpaper is polled on.
    m_System.bMutex = false;
    // Three checks in a row, each over a second apart, so a late resume on any one of them would
    // be caught.
    for (int poll = 0; poll < 3; ++poll)
    {
      m_System.nNow += 1100;
      m_Mode.PollEvents(nullptr, pause);
      EXPECT_FALSE(m_App.IsAppActive()) << "poll " << poll;
      EXPECT_FALSE(m_Mode.IsPaused()) << "poll " << poll;
    }
    EXPECT_TRUE(m_Host.bSoundsMuted && m_Host.bMusicMuted);
    EXPECT_EQ(sounds, m_Host.nSoundToggles);
    EXPECT_EQ(tracks, m_Host.nTrackToggles);
    EXPECT_EQ(players, m_Host.nPlayerToggles);
    // A start of the user's own still starts it, with its sounds.
    m_Mode.StartWallpaper();
    EXPECT_TRUE(m_App.IsAppActive());
    EXPECT_FALSE(m_Host.bSoundsMuted || m_Host.bMusicMuted);
    CloseHandle(pause);
  }
}

TEST_F(WallpaperModeTest, ChangedDesktopWallpaperStopsARunningWallpaperOnce)
{
  const std::string &key = m_Desktop.m_Registry.strDesktopKey;
  // The first value is read while the device objects initialise. Later changes are measured
  // against it.
  m_Desktop.WriteValue(key, "WallPaper", "C:\\lake.jpg");
  m_Mode.InitDeviceObjects(GetModuleHandleA(nullptr));

  m_Desktop.WriteValue(key, "WallPaper", "C:\\sea.jpg");
  // A different registry value with SPI_SETDESKWALLPAPER stops the wallpaper and shows one
  // balloon.
  EXPECT_TRUE(m_Mode.HandleMsgProc(m_App.GetMainWindow(), WM_SETTINGCHANGE, SPI_SETDESKWALLPAPER, 0));
  EXPECT_FALSE(m_App.IsAppActive());
  EXPECT_EQ(1, Balloons());

  // While stopped nothing happens, and the frame check consumes the change.
  m_Desktop.WriteValue(key, "WallPaper", "C:\\hill.jpg");
  m_Mode.HandleMsgProc(m_App.GetMainWindow(), WM_SETTINGCHANGE, SPI_SETDESKWALLPAPER, 0);
  // The frame check takes up the pending change, so the start below doesn't see it as a new change
  // and stop again.
  m_Mode.OnFrameRendered();
  m_Mode.StartWallpaper();
  m_Mode.OnFrameRendered();
  EXPECT_TRUE(m_App.IsAppActive());
  EXPECT_EQ(1, Balloons());
  // Other setting changes are not the wallpaper's.
  EXPECT_FALSE(m_Mode.HandleMsgProc(m_App.GetMainWindow(), WM_SETTINGCHANGE, SPI_SETDESKPATTERN, 0));
}

TEST_F(WallpaperModeTest, SettingsModuleByFileSystem)
{
  struct
  {
    const char *fileSystem;
    // Whether the underscore-named copy exists in the system folder.
    bool underscoreExists;
    const char *expected;
  } cases[] = {
    {"ntfs", true, "\"C:\\Windows\\system32\\Orvane_Clock_3D_Screensaver.scr\" /c"},
    {"NTFS", false, "\"C:\\Windows\\system32\\Orvane Clock 3D Screensaver.scr\" /c"},
    {"FAT32", true, "\"C:\\Windows\\system32\\Orvane Clock 3D Screensaver.scr\" /c"},
  };
  for (const auto &c : cases)
  {
    m_System.strFileSystem = c.fileSystem;
    m_System.Files.clear();
    if (c.underscoreExists)
      m_System.Files.insert("C:\\Windows\\system32\\Orvane_Clock_3D_Screensaver.scr");
    m_System.Started.clear();
    // Command 1004 starts the settings module: the quoted path followed by /c.
    m_Mode.HandleMsgProc(m_App.GetMainWindow(), WM_COMMAND, 1004, 0);
    EXPECT_EQ(std::vector<std::string>{c.expected}, m_System.Started) << c.fileSystem;
  }
}

TEST_F(WallpaperModeTest, NothingIsHandledBeforeTheWallpaperIsReady)
{
  m_App.WallpaperOutput().SetReady(false);
  // Before the ready flag the command is not handled and goes back to the caller.
  EXPECT_FALSE(m_Mode.HandleMsgProc(m_App.GetMainWindow(), WM_COMMAND, 1001, 0));
  m_Mode.InitDeviceObjects(GetModuleHandleA(nullptr));
  // No tray icon is added before the wallpaper is ready.
  EXPECT_TRUE(m_Tray.Calls.empty());
  m_App.WallpaperOutput().SetReady(true);
  // Once ready, command 1001 is handled and posts a close to the main window.
  EXPECT_TRUE(m_Mode.HandleMsgProc(m_App.GetMainWindow(), WM_COMMAND, 1001, 0));
  EXPECT_TRUE(CloseRequested());
}
