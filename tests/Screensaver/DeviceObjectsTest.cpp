// What the layer sets up once the device exists and what it saves at
// shutdown: frame-rate limit, texture size, key list, texture filtering.
#include "ScreensaverFixtures.h"

#include "Engine/Graphics/RenderToTexture.h"
#include "Engine/Materials/Map.h"
#include "Engine/Graphics/StateManager.h"
#include "support/FakeDevice.h"
#include "Engine/Framework/DisplayDevice.h"
#include "Engine/Framework/DisplayList.h"
#include "Engine/Framework/FrameLimiter.h"
#include "Engine/Framework/PictureFade.h"

namespace
{
  // InitDeviceObjects of a fresh product on a small real device.
  void InitOn(CTestDevice &device, CTestScreensaver &app)
  {
    device.Attach(app);
    app.FrameLimiter().SetRefreshRate(60.0f);
    app.FrameLimiter().SetLimit(30.0f);
    app.ReadSettings();
    app.InitDeviceObjects();
    delete app.Fade().GetSplashTarget();
    app.Fade().SetSplashTarget(nullptr);
  }

  std::string KeyTexts(const CScreensaverApp &app)
  {
    std::string keys;
    for (const CScreensaverApp::TKeyBinding &binding : app.GetKeyBindings())
      keys += binding.strKeyText + " ";
    return keys;
  }
}

TEST(DeviceObjects, MakerAndProductValuesAtSetUp)
{
  CTestDevice device(320, 240);
  ASSERT_TRUE(device.m_pDevice != nullptr);
  struct TCase
  {
    const char *commandLine;
    const char *customLimit;  // null: not stored
    const char *graphicsQuality;
    const char *highQuality;
    const char *recording;
    float limit;
    int fullSize;
    const char *keys;
  } cases[] = {
    {"", "45", nullptr, nullptr, nullptr, 45.0f, 1, "F1 W M P S "},
    {"", "0", "2: 1", nullptr, "1", 60.0f, 0, "F1 W M P S F9 "},
    {"", "-5", "2: 3", "2: 0", "1 ", 60.0f, 1, "F1 W M P S "},
    {"", nullptr, nullptr, "2: 0", nullptr, 30.0f, 0, "F1 W M P S "},
  };
  for (const TCase &c : cases)
  {
    CTestRegistry registry("SetUp");
    if (c.customLimit)
      registry.SetMaker("CustomFPSLimit", c.customLimit);
    if (c.recording)
      registry.SetMaker("EnableVideoRecording", c.recording);
    if (c.graphicsQuality)
      registry.SetProduct("GraphicsQuality", c.graphicsQuality);
    if (c.highQuality)
      registry.SetProduct("HighQualityTextures", c.highQuality);
    // A 4:3 monitor leaves widescreen emulation (W) available.
    registry.SetProduct("MonitorAspectRatio", "2: 1");
    CTestScreensaver app(c.commandLine);
    InitOn(device, app);
    SCOPED_TRACE(testing::Message() << (c.customLimit ? c.customLimit : "none"));
    EXPECT_EQ(c.limit, app.FrameLimiter().GetLimit());
    EXPECT_EQ(c.fullSize != 0, app.AreTexturesFullSize());
    EXPECT_EQ(c.keys, KeyTexts(app));
    EXPECT_EQ(c.fullSize != 0 ? 0u : 1u, app.GetTextureLoadOptions().sizeShift);
  }
}

TEST(DeviceObjects, WidescreenEmulationFromTheSettings)
{
  CTestDevice device(320, 240);
  ASSERT_TRUE(device.m_pDevice != nullptr);
  struct TCase
  {
    const char *aspect;
    bool widescreen;
  } cases[] = {{"2: 0", true}, {"2: 1", true}, {"2: 2", false}, {"2: 4", true}};
  for (const TCase &c : cases)
  {
    CTestRegistry registry("Widescreen");
    registry.SetProduct("WidescreenMode", "2: 1");
    registry.SetProduct("MonitorAspectRatio", c.aspect);
    CTestScreensaver app;
    ListOneAdapter(app);
    InitOn(device, app);
    SCOPED_TRACE(c.aspect);
    EXPECT_EQ(c.widescreen, app.IsWidescreen());
    if (c.widescreen)
    {
      EXPECT_FLOAT_EQ(1.6f, app.GetAspectRatio());
    }
  }
}

// On a wide monitor, where autodetect would give 16:9: a ratio that is not
// an integer reads as 5:4, so emulation may turn on; a number without an
// entry keeps the ratio the engine starts with, 4:3, and no emulation.
TEST(DeviceObjects, AspectRatioWithoutAnEntryOnAWideMonitor)
{
  CTestDevice device(320, 240);
  ASSERT_TRUE(device.m_pDevice != nullptr);
  struct TCase
  {
    const char *aspect;
    bool widescreen;
    float monitorAspect;
  } cases[] = {{"3: wide", true, 1.25f},
               {"1: 1.000000", true, 1.25f},
               {"2: 7", false, 4.0f / 3.0f},
               {"2: 5", false, 4.0f / 3.0f},
               {"2: 4", false, 16.0f / 9.0f}};
  for (const TCase &c : cases)
  {
    CTestRegistry registry("WidescreenWide");
    registry.SetProduct("WidescreenMode", "2: 1");
    registry.SetProduct("MonitorAspectRatio", c.aspect);
    CTestScreensaver app;
    ListOneAdapter(app, 1920, 1080);
    InitOn(device, app);
    SCOPED_TRACE(c.aspect);
    EXPECT_EQ(c.widescreen, app.IsWidescreen());
    EXPECT_FLOAT_EQ(c.monitorAspect, app.GetMonitorAspectRatio());
    if (!c.widescreen)
    {
      EXPECT_FLOAT_EQ(c.monitorAspect, app.GetAspectRatio());
    }
  }
}

TEST(DeviceObjects, ChangedKeysAreSavedAtShutdownOnly)
{
  CTestDevice device(64, 64);
  ASSERT_TRUE(device.m_pDevice != nullptr);
  {
    CTestRegistry registry("SaveUnchanged");
    CTestScreensaver app;
    device.Attach(app);
    app.SetShowFPS(true, false);
    app.DeleteDeviceObjects();
    EXPECT_EQ("", registry.ReadProduct("ShowFPS"));
    EXPECT_EQ("", registry.ReadProduct("WidescreenMode"));
  }
  {
    CTestRegistry registry("SaveChanged");
    CTestScreensaver app;
    device.Attach(app);
    app.SetShowFPS(true, true);
    app.MarkWidescreenChanged();
    app.DeleteDeviceObjects();
    EXPECT_EQ("2: 1", registry.ReadProduct("ShowFPS"));
    EXPECT_EQ("2: 0", registry.ReadProduct("WidescreenMode"));
  }
}

TEST(DeviceObjects, TextureFilteringByCapsAndBoard)
{
  struct TCase
  {
    DWORD deviceId;
    const char *disableAnisotropic;
    DWORD magFilter, mipFilter;
  } cases[] = {
    {0x1234, nullptr, D3DTEXF_ANISOTROPIC, D3DTEXF_LINEAR},
    {0x0028, nullptr, D3DTEXF_ANISOTROPIC, D3DTEXF_POINT},
    {0x1234, "2: 1", D3DTEXF_LINEAR, D3DTEXF_LINEAR},
  };
  for (const TCase &c : cases)
  {
    CTestRegistry registry("Filtering");
    if (c.disableAnisotropic)
      registry.SetProduct("DisableAnisotropicFiltering", c.disableAnisotropic);
    TestSupport::FakeDevice fake;
    GetStateManager()->SetDevice(&fake);
    CTestScreensaver app;
    TestSupport::CScopedRestore stateDevice([] { GetStateManager()->SetDevice(nullptr); });
    app.ReadSettings();
    std::vector<CDisplayList::TAdapterInfo> adapters(1);
    adapters[0].Identifier.DeviceId = c.deviceId;
    app.Displays().SetAdapterList(adapters.data(), 1);
    D3DCAPS9 caps = app.Device().GetCaps();
    caps.TextureCaps = D3DPTEXTURECAPS_MIPMAP;
    caps.TextureFilterCaps = D3DPTFILTERCAPS_MAGFANISOTROPIC | D3DPTFILTERCAPS_MAGFLINEAR |
                             D3DPTFILTERCAPS_MINFANISOTROPIC | D3DPTFILTERCAPS_MINFLINEAR | D3DPTFILTERCAPS_MIPFLINEAR |
                             D3DPTFILTERCAPS_MIPFPOINT;
    app.Device().SetCaps(caps);
    *app.GetTuning().GetValue("MipMapNumber") = 3.7f;
    app.ApplyTextureFiltering();
    SCOPED_TRACE(c.deviceId);
    for (DWORD stage = 0; stage < 8; ++stage)
    {
      EXPECT_EQ(c.magFilter, GetStateManager()->GetSamplerState(stage, D3DSAMP_MAGFILTER));
      EXPECT_EQ(c.mipFilter, GetStateManager()->GetSamplerState(stage, D3DSAMP_MIPFILTER));
    }
    EXPECT_EQ((DWORD)D3DCMP_GREATER, GetStateManager()->GetRenderState(D3DRS_ALPHAFUNC));
    EXPECT_EQ(3u, Map::GetDiffuseMipLevels());
    EXPECT_EQ(3u, Map::GetAlphaMipLevels());
    EXPECT_EQ(3u, Map::GetDiffuseAlphaMipLevels());
    EXPECT_EQ(3u, Map::GetLightMipLevels());
  }
}

// The quit and pause events end with the device objects, in both modes and
// on every cycle: a named event is gone once its last handle is closed, so
// an event the layer kept open could still be opened by its name.
TEST(DeviceObjects, QuitAndPauseEventsAreClosedWithTheDeviceObjects)
{
  CTestDevice device(64, 64);
  ASSERT_TRUE(device.m_pDevice != nullptr);
  const std::string prefix = "OrvaneTestEvent-" + std::to_string(GetCurrentProcessId()) + "-";
  for (const char *commandLine : {"", "/w"})
  {
    for (int cycle = 0; cycle < 2; ++cycle)
    {
      SCOPED_TRACE(testing::Message() << "\"" << commandLine << "\" cycle " << cycle);
      CTestRegistry registry("Events");
      CTestScreensaver app(commandLine);
      const std::string quitName = prefix + "quit";
      const std::string pauseName = prefix + "pause";
      app.UseQuitEvent(CreateEventA(nullptr, FALSE, FALSE, quitName.c_str()));
      app.UsePauseEvent(CreateEventA(nullptr, FALSE, FALSE, pauseName.c_str()));
      ASSERT_TRUE(app.GetQuitEvent() != nullptr);
      ASSERT_TRUE(app.GetPauseEvent() != nullptr);
      InitOn(device, app);
      app.DeleteDeviceObjects();
      EXPECT_TRUE(app.GetQuitEvent() == nullptr);
      EXPECT_TRUE(app.GetPauseEvent() == nullptr);
      for (const std::string &name : {quitName, pauseName})
      {
        HANDLE left = OpenEventA(SYNCHRONIZE, FALSE, name.c_str());
        EXPECT_TRUE(left == nullptr) << name << " is still open";
        if (left)
          CloseHandle(left);
      }
    }
  }
}
