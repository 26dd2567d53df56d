// Keys, buttons and mouse moves through the window procedure: what ends a
// run, what an action key consumes, and the settings module after 'S'.
#include "ScreensaverFixtures.h"

#include "support/FakeDevice.h"

namespace
{
  class InputTest : public ::testing::Test
  {
  protected:
    void SetUp() override
    {
      m_hWindow = CreateWindowExA(0, "STATIC", "input", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
      SetControl(false);
    }
    void TearDown() override
    {
      SetControl(false);
      DestroyWindow(m_hWindow);
    }
    // A product ready for input: a device, the window, the action keys.
    void Prepare(CTestScreensaver &app, bool firstFrameDrawn)
    {
      app.m_pd3dDevice = (IDirect3DDevice9 *)&m_Device;
      app.m_hMainWindow = m_hWindow;
      app.m_bAppActive = 1;
      app.m_bDeviceReady = 1;
      app.m_bFirstFrameDrawn = firstFrameDrawn;
      app.ReadSettings();
      app.RegisterActionKeys();
    }
    // Whether the input closed the run (and the request is taken away).
    bool Closed(CTestScreensaver &app)
    {
      MSG message;
      bool posted = PeekMessageA(&message, m_hWindow, WM_CLOSE, WM_CLOSE, PM_REMOVE) != 0;
      bool closed = posted && app.m_bAppActive == 0;
      app.m_bAppActive = 1;
      return closed;
    }
    void SetControl(bool down)
    {
      BYTE keys[256];
      GetKeyboardState(keys);
      keys[VK_CONTROL] = keys[VK_LCONTROL] = down ? 0x80 : 0;
      SetKeyboardState(keys);
    }

    HWND m_hWindow = nullptr;
    TestSupport::FakeDevice m_Device;
  };
}

TEST_F(InputTest, KeysAndButtonsAfterTheFirstFrame)
{
  CTestRegistry registry("Keys");
  registry.SetMaker("EnableShowFPS", "1");
  registry.SetMaker("EnableVideoRecording", "1");
  CTestScreensaver app;
  Prepare(app, true);
  struct TCase
  {
    UINT message;
    WPARAM key;
    bool closes;
  } cases[] = {
    {WM_KEYDOWN, 'F', false},       {WM_KEYDOWN, 'M', false},      {WM_KEYDOWN, VK_F1, false},
    {WM_KEYDOWN, VK_F9, false},     {WM_KEYDOWN, VK_SNAPSHOT, false}, {WM_KEYDOWN, 'Q', true},
    {WM_KEYDOWN, VK_ESCAPE, true},  {WM_LBUTTONDOWN, MK_LBUTTON, true}, {WM_RBUTTONDOWN, MK_RBUTTON, true},
  };
  for (const TCase &c : cases)
  {
    SCOPED_TRACE(testing::Message() << c.message << " " << c.key);
    app.MsgProc(m_hWindow, c.message, c.key, 0);
    EXPECT_EQ(c.closes, Closed(app));
  }
  EXPECT_EQ(1, app.m_nShowFPS);
  EXPECT_TRUE(app.m_bShowFPSChanged);
}

TEST_F(InputTest, UnboundF9AndLockedFpsKeyEndTheRun)
{
  CTestRegistry registry("Unbound");
  CTestScreensaver app;
  Prepare(app, true);
  app.MsgProc(m_hWindow, WM_KEYDOWN, VK_F9, 0);
  EXPECT_TRUE(Closed(app));
  app.MsgProc(m_hWindow, WM_KEYDOWN, 'F', 0);
  EXPECT_TRUE(Closed(app));
  EXPECT_EQ(0, app.m_nShowFPS);
}

TEST_F(InputTest, BeforeTheFirstFrameOnlyBoundKeysAct)
{
  CTestRegistry registry("Early");
  registry.SetMaker("EnableShowFPS", "1");
  CTestScreensaver app;
  Prepare(app, false);
  app.MsgProc(m_hWindow, WM_KEYDOWN, 'F', 0);
  EXPECT_EQ(1, app.m_nShowFPS);
  app.MsgProc(m_hWindow, WM_KEYDOWN, 'Q', 0);
  app.MsgProc(m_hWindow, WM_LBUTTONDOWN, MK_LBUTTON, 0);
  EXPECT_FALSE(Closed(app));
  // 'S' asks for the settings module but does not end the run yet.
  app.MsgProc(m_hWindow, WM_KEYDOWN, 'S', 0);
  EXPECT_FALSE(Closed(app));
  EXPECT_TRUE(app.m_bOpenSettingsAfterExit);
  // Losing activation ends it even now.
  app.MsgProc(m_hWindow, WM_ACTIVATEAPP, FALSE, 0);
  EXPECT_TRUE(Closed(app));
}

TEST_F(InputTest, TestingRunKeepsGoingWhenAnotherProgramTakesTheForeground)
{
  CTestRegistry registry("Testing");
  CTestScreensaver app;
  Prepare(app, true);
  app.m_bTestingMode = true;
  app.MsgProc(m_hWindow, WM_ACTIVATEAPP, FALSE, 0);
  EXPECT_FALSE(Closed(app));
}

TEST_F(InputTest, ControlSkipsTheBindings)
{
  CTestRegistry registry("Control");
  registry.SetMaker("EnableShowFPS", "1");
  CTestScreensaver app;
  Prepare(app, true);
  SetControl(true);
  app.MsgProc(m_hWindow, WM_KEYDOWN, 'F', 0);
  EXPECT_TRUE(Closed(app));
  EXPECT_EQ(0, app.m_nShowFPS);
}

TEST_F(InputTest, MouseMovesFollowDisableOnMouseActivate)
{
  {
    CTestRegistry registry("Mouse");
    registry.SetProduct("DisableOnMouseActivate", "2: 0");
    CTestScreensaver app;
    Prepare(app, true);
    app.MsgProc(m_hWindow, WM_MOUSEMOVE, 0, MAKELPARAM(10, 20));
    EXPECT_FALSE(Closed(app));
    app.MsgProc(m_hWindow, WM_MOUSEMOVE, 0, MAKELPARAM(10, 20));
    EXPECT_FALSE(Closed(app));
    app.MsgProc(m_hWindow, WM_MOUSEMOVE, 0, MAKELPARAM(11, 20));
    EXPECT_TRUE(Closed(app));
  }

  // With the default (1) moves never end the run; buttons do.
  CTestRegistry defaults("MouseDefault");
  CTestScreensaver other;
  Prepare(other, true);
  other.MsgProc(m_hWindow, WM_MOUSEMOVE, 0, MAKELPARAM(1, 1));
  other.MsgProc(m_hWindow, WM_MOUSEMOVE, 0, MAKELPARAM(300, 200));
  EXPECT_FALSE(Closed(other));
  other.MsgProc(m_hWindow, WM_MBUTTONDOWN, MK_MBUTTON, 0);
  EXPECT_TRUE(Closed(other));
}

TEST_F(InputTest, WallpaperIgnoresInput)
{
  CTestRegistry registry("Wallpaper");
  CTestScreensaver app("/w");
  Prepare(app, true);
  app.m_bWallpaperReady = true;
  app.MsgProc(m_hWindow, WM_KEYDOWN, 'Q', 0);
  app.MsgProc(m_hWindow, WM_LBUTTONDOWN, MK_LBUTTON, 0);
  app.MsgProc(m_hWindow, WM_ACTIVATEAPP, FALSE, 0);
  EXPECT_FALSE(Closed(app));
  // Its tray menu's exit ends it.
  app.MsgProc(m_hWindow, WM_COMMAND, 1001, 0);
  EXPECT_TRUE(Closed(app));
}

TEST_F(InputTest, SettingsModuleStartsOnceAfterTheRun)
{
  CTestRegistry registry("Settings");
  CRecordingSystem system;
  CTestScreensaver app;
  Prepare(app, true);
  app.MsgProc(m_hWindow, WM_KEYDOWN, 'S', 0);
  EXPECT_TRUE(Closed(app));
  EXPECT_TRUE(app.m_bResetOnShutdown);
  app.OpenSettingsAfterExit();
  ASSERT_EQ(1u, system.Started.size());
  const std::string &path = system.Started[0];
  EXPECT_NE(std::string::npos, path.find("\\Test 3D Screensaver.scr")) << path;
  EXPECT_TRUE(system.Opened.empty());

  // A module that cannot start: the help page instead.
  system.bStartWorks = false;
  app.OpenSettingsAfterExit();
  ASSERT_EQ(1u, system.Opened.size());
  EXPECT_NE(std::string::npos, system.Opened[0].find("\\Test 3D Screensaver.html"));
}

TEST_F(InputTest, ReloadMessageReadsTheSettingsAgain)
{
  CTestRegistry registry("Reload");
  CTestScreensaver app;
  Prepare(app, true);
  app.m_nReloadMessage = RegisterWindowMessageA(kSettingsReloadMessageName);
  registry.SetProduct("GammaControl", "2: 80");
  app.MsgProc(m_hWindow, app.m_nReloadMessage, 0, 0);
  EXPECT_EQ(80, app.GetSettingInt("GammaControl"));
}
