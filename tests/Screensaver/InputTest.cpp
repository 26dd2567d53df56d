// Keys, buttons and mouse moves through the window procedure: what ends a
// run, what an action key consumes, and the settings module after 'S'.
#include "ScreensaverFixtures.h"

#include "support/FakeDevice.h"

#include "Engine/Scene/Camera.h"
#include "Engine/Scene/Scene.h"
#include "Engine/Framework/WallpaperOutput.h"
#include "Engine/Framework/DisplayDevice.h"
#include "Engine/Framework/DisplayList.h"

namespace
{
  // A device whose front buffer records which swap chain and picture size a
  // screenshot asks for, and then refuses (so no file is written).
  class CScreenshotDevice : public TestSupport::FakeDevice
  {
  public:
    HRESULT STDMETHODCALLTYPE CreateOffscreenPlainSurface(UINT width, UINT height, D3DFORMAT format, D3DPOOL pool,
                                                          IDirect3DSurface9 **surface, HANDLE *) override
    {
      Sizes.push_back(width);
      *surface = new TestSupport::FakeSurface(this, width, height, format, 0, pool);
      return D3D_OK;
    }
    HRESULT STDMETHODCALLTYPE GetFrontBufferData(UINT swapChain, IDirect3DSurface9 *) override
    {
      SwapChains.push_back(swapChain);
      return D3DERR_INVALIDCALL;
    }
    std::vector<UINT> Sizes;
    std::vector<UINT> SwapChains;
  };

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
      app.Device().UseDevice((IDirect3DDevice9 *)&m_Device);
      app.SetMainWindow(m_hWindow);
      app.SetAppActive(true);
      app.SetDeviceReady(true);
      if (firstFrameDrawn)
        app.MarkFirstFrameDrawn();
      app.ReadSettings();
      app.RegisterActionKeys();
    }
    // Whether the input closed the run (and the request is taken away).
    bool Closed(CTestScreensaver &app)
    {
      MSG message;
      bool posted = PeekMessageA(&message, m_hWindow, WM_CLOSE, WM_CLOSE, PM_REMOVE) != 0;
      bool closed = posted && app.IsAppActive() == 0;
      app.SetAppActive(true);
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
  EXPECT_EQ(1, app.GetShowFPS());
  EXPECT_TRUE(app.IsShowFPSChanged());
}

TEST_F(InputTest, ScreenshotKeyUsesTheMonitorTheRunUses)
{
  // The stored settings ask for monitor 2 in multi-monitor mode; start-up
  // fell back to monitor 0 on one monitor.
  CTestRegistry registry("Screenshot");
  registry.SetProduct("CurMonitor", "2: 2");
  registry.SetProduct("EnableMultiMonitorMode", "2: 1");
  CTestScreensaver app;
  Prepare(app, true);
  CScreenshotDevice device;
  app.Device().UseDevice(&device);
  app.Displays().SetMonitorChoice(0, false);
  D3DDISPLAYMODE mode = {};
  IDirect3D9 *d3d = Direct3DCreate9(D3D_SDK_VERSION);
  ASSERT_NE(nullptr, d3d);
  ASSERT_EQ(D3D_OK, d3d->GetAdapterDisplayMode(0, &mode));
  d3d->Release();

  app.MsgProc(m_hWindow, WM_KEYDOWN, 'P', 0);
  EXPECT_FALSE(Closed(app));
  EXPECT_EQ(std::vector<UINT>{mode.Width}, device.Sizes) << "the picture has the size of monitor 0";
  EXPECT_EQ(std::vector<UINT>{0u}, device.SwapChains) << "one device, swap chain 0";

  // In multi-monitor mode on monitor 1 the index is that monitor's swap chain.
  app.Displays().SetMonitorChoice(1, true);
  app.MsgProc(m_hWindow, WM_KEYDOWN, 'P', 0);
  ASSERT_EQ(2u, device.SwapChains.size());
  EXPECT_EQ(1u, device.SwapChains[1]);
  app.Device().UseDevice(nullptr);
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
  EXPECT_EQ(0, app.GetShowFPS());
}

TEST_F(InputTest, BeforeTheFirstFrameOnlyBoundKeysAct)
{
  CTestRegistry registry("Early");
  registry.SetMaker("EnableShowFPS", "1");
  CTestScreensaver app;
  Prepare(app, false);
  app.MsgProc(m_hWindow, WM_KEYDOWN, 'F', 0);
  EXPECT_EQ(1, app.GetShowFPS());
  app.MsgProc(m_hWindow, WM_KEYDOWN, 'Q', 0);
  app.MsgProc(m_hWindow, WM_LBUTTONDOWN, MK_LBUTTON, 0);
  EXPECT_FALSE(Closed(app));
  // 'S' asks for the settings module but does not end the run yet.
  app.MsgProc(m_hWindow, WM_KEYDOWN, 'S', 0);
  EXPECT_FALSE(Closed(app));
  EXPECT_TRUE(app.IsSettingsAfterExitRequested());
  // Losing activation ends it even now.
  app.MsgProc(m_hWindow, WM_ACTIVATEAPP, FALSE, 0);
  EXPECT_TRUE(Closed(app));
}

TEST_F(InputTest, TestingRunKeepsGoingWhenAnotherProgramTakesTheForeground)
{
  CTestRegistry registry("Testing");
  CTestScreensaver app;
  Prepare(app, true);
  app.SetTestingMode(true);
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
  EXPECT_EQ(0, app.GetShowFPS());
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
  app.WallpaperOutput().SetReady(true);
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
  EXPECT_TRUE(app.ResetsOnShutdown());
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
  app.SetReloadMessage(RegisterWindowMessageA(kSettingsReloadMessageName));
  registry.SetProduct("GammaControl", "2: 80");
  app.MsgProc(m_hWindow, app.GetReloadMessage(), 0, 0);
  EXPECT_EQ(80, app.GetSettingInt("GammaControl"));
}

TEST_F(InputTest, WidescreenKeyTurnsEveryCameraAndIsLockedOnWideMonitors)
{
  CTestRegistry registry("Widescreen");
  CTestScreensaver app;
  Prepare(app, true);
  TestSupport::FakeDevice device;
  app.SetMainScene(std::make_unique<Scene>(&device));
  Scene &scene = *app.GetMainScene();
  // The scene owns its cameras.
  Camera *first = new Camera("Camera01"), *second = new Camera("Camera02");
  scene.AddObject(first);
  scene.AddObject(second);
  app.SetWidescreenAspect(16.0f / 9.0f);
  app.SetWidescreen(false);

  app.MsgProc(m_hWindow, WM_KEYDOWN, 'W', 0);
  EXPECT_FALSE(Closed(app));
  EXPECT_TRUE(app.IsWidescreen());
  EXPECT_TRUE(app.IsWidescreenChanged());
  EXPECT_FLOAT_EQ(16.0f / 9.0f, app.GetAspectRatio());
  EXPECT_FLOAT_EQ(16.0f / 9.0f, first->GetAspectRatio());
  EXPECT_FLOAT_EQ(16.0f / 9.0f, second->GetAspectRatio());
  app.MsgProc(m_hWindow, WM_KEYDOWN, 'W', 0);
  EXPECT_FALSE(app.IsWidescreen());
  EXPECT_FLOAT_EQ(app.GetAspectRatio(), second->GetAspectRatio());
  EXPECT_FLOAT_EQ(app.GetAspectRatio(), first->GetAspectRatio());

  // Wider than 16:9 already, or with the tuning panel shown: the key is not
  // an action and ends the run like any other.
  app.SetScreenWiderThan16x9(true);
  app.MsgProc(m_hWindow, WM_KEYDOWN, 'W', 0);
  EXPECT_TRUE(Closed(app));
  EXPECT_FALSE(app.IsWidescreen());
  app.SetScreenWiderThan16x9(false);
  *app.GetTuning().GetValueDefault("Tuning.EnableDraw", 0.0f) = 1.0f;
  EXPECT_FALSE(app.OnActionKey('W'));
  EXPECT_FALSE(app.IsWidescreen());

  app.SetMainScene(nullptr);
  app.Device().UseDevice(nullptr);
}

TEST_F(InputTest, CameraKeyChoosesTheFirstCameraFromCamera01On)
{
  CTestRegistry registry("CameraKeys");
  CTestScreensaver app;
  Prepare(app, true);
  TestSupport::FakeDevice device;
  app.SetMainScene(std::make_unique<Scene>(&device));
  Scene &scene = *app.GetMainScene();
  Camera *early = new Camera("Camera00"), *first = new Camera("Camera01"), *later = new Camera("Camera07");
  scene.AddObject(early);
  scene.AddObject(later);

  // F1: the first camera by name from "Camera01" on.
  EXPECT_TRUE(app.HandleCameraKeys(m_hWindow, WM_KEYDOWN, VK_F1, 0));
  EXPECT_EQ(later, scene.GetActiveCamera());
  scene.AddObject(first);
  EXPECT_TRUE(app.HandleCameraKeys(m_hWindow, WM_KEYDOWN, VK_F1, 0));
  EXPECT_EQ(first, scene.GetActiveCamera());

  // Other keys and messages are not camera keys (F2, the process-wide free
  // camera, is the free camera's own tests').
  Camera *active = scene.GetActiveCamera();
  EXPECT_FALSE(app.HandleCameraKeys(m_hWindow, WM_KEYDOWN, 'Q', 0));
  EXPECT_FALSE(app.HandleCameraKeys(m_hWindow, WM_KEYUP, VK_F1, 0));
  EXPECT_EQ(active, scene.GetActiveCamera());

  scene.SetActiveCamera(nullptr);
  app.SetMainScene(nullptr);
  app.Device().UseDevice(nullptr);
}

TEST_F(InputTest, TuningEditorKeysAndSavingTheValues)
{
  CTestRegistry registry("TuningKeys");
  CTestScreensaver app;
  Prepare(app, true);
  DeleteFileA("values.txt");

  // Without the editor switched on nothing is taken.
  EXPECT_FALSE(app.SaveTuningValues(m_hWindow, WM_KEYDOWN, VK_ESCAPE, 0));
  EXPECT_FALSE(Closed(app));

  *app.GetTuning().GetValueDefault("EnableControl", 0.0f) = 1.0f;
  EXPECT_TRUE(app.SaveTuningValues(m_hWindow, WM_KEYDOWN, 'A', 0));
  EXPECT_TRUE(app.SaveTuningValues(m_hWindow, WM_MOUSEMOVE, 0, 0)) << "every message is the editor's";
  EXPECT_FALSE(Closed(app));

  // Escape with changed values saves them and ends the run.
  *app.GetTuning().GetValueDefault("Clock.Speed", 0.0f) = 2.5f;
  ASSERT_TRUE(app.GetTuning().HasChangedValues());
  EXPECT_TRUE(app.SaveTuningValues(m_hWindow, WM_KEYDOWN, VK_ESCAPE, 0));
  EXPECT_TRUE(Closed(app));
  EXPECT_NE(INVALID_FILE_ATTRIBUTES, GetFileAttributesA("values.txt"));
  DeleteFileA("values.txt");
  app.Device().UseDevice(nullptr);
}

TEST_F(InputTest, SystemCannotCloseTheScreensaverOrStartAnother)
{
  CTestRegistry registry("SysCommand");
  CTestScreensaver app;
  Prepare(app, true);
  for (WPARAM command : {(WPARAM)SC_CLOSE, (WPARAM)SC_SCREENSAVE})
  {
    SCOPED_TRACE(command);
    EXPECT_EQ(0, app.MsgProc(m_hWindow, WM_SYSCOMMAND, command, 0));
    EXPECT_FALSE(Closed(app));
    EXPECT_TRUE(IsWindow(m_hWindow));
    EXPECT_TRUE(app.IsAppActive());
  }
  app.Device().UseDevice(nullptr);
}

// Another program's window title is outside text: a title holding a line
// break and a stamp stays on the line that names it, its letters kept, its
// bidirectional and zero-width characters shown.
TEST_F(InputTest, ForegroundWindowTitleStaysOnItsLine)
{
  CTestRegistry registry("Title");
  CTestScreensaver app;
  Prepare(app, true);
  HWND other = CreateWindowExW(0, L"STATIC", L"x\r\n12:00:00:0000 - forged \u540d\u524d\u202e\u200b", WS_POPUP | WS_VISIBLE,
                               0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(nullptr, other);
  SetForegroundWindow(other);
  if (GetForegroundWindow() != other)
  {
    DestroyWindow(other);
    GTEST_SKIP() << "the test window cannot take the foreground here";
  }
  TestSupport::CLogMark log;
  app.MsgProc(m_hWindow, WM_ACTIVATEAPP, FALSE, 0);
  DestroyWindow(other);
  EXPECT_TRUE(Closed(app));
  EXPECT_EQ(1, log.Count("WM_ACTIVATE received. New foreground window: x<U+000D><U+000A>12:00:00:0000 - forged "
                         "\xe5\x90\x8d\xe5\x89\x8d<U+202E><U+200B>\n"))
    << log.Text();
  EXPECT_EQ(0, log.Count(" - 12:00:00:0000 - forged")) << log.Text();
}
