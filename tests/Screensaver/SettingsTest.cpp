// Settings reads, the command line and maker values read at construction,
// display modes per monitor, and the small geometry rules.
#include "ScreensaverFixtures.h"

#include "Engine/Utils/Log.h"
#include "Engine/Utils/SettingsTable.h"
#include "Engine/Framework/DisplayList.h"
#include "Engine/Framework/FrameLimiter.h"
#include "Engine/Framework/DisplayDevice.h"
#include "Engine/Framework/WallpaperOutput.h"

TEST(ScreensaverSettings, DeclaredValuesAreResetBeforeEveryRead)
{
  CTestRegistry registry("SettingsReset");
  CTestScreensaver app;
  registry.SetProduct("ShowFPS", "2: 1");
  registry.SetProduct("GammaControl", "2: 70");
  registry.SetProduct("Extra", "2: 9");
  app.ReadSettings();
  EXPECT_EQ(1, app.GetSettingInt("ShowFPS"));
  EXPECT_EQ(70, app.GetSettingInt("GammaControl"));
  EXPECT_EQ(9, app.GetSettingInt("Extra"));

  TestSupport::DeleteRegistryTree(HKEY_CURRENT_USER, registry.m_strMakerKey);
  registry.SetProduct("Other", "2: 1");
  app.ReadSettings();
  EXPECT_EQ(0, app.GetSettingInt("ShowFPS"));
  EXPECT_EQ(50, app.GetSettingInt("GammaControl"));
  // Undeclared values stay until a load replaces them.
  EXPECT_EQ(9, app.GetSettingInt("Extra"));
}

// Values out of their range are logged once and replaced where the engine
// reads them: percentages by the nearest value in range; an aspect ratio
// without an entry stays, and the engine keeps the ratio it has; text where
// a number belongs keeps the default.
TEST(ScreensaverSettings, ValuesOutOfRangeAreLoggedOnceAndReplaced)
{
  ForgetSettingWarnings();
  CTestRegistry registry("SettingsRanges");
  CTestScreensaver app;
  ListOneAdapter(app);
  struct
  {
    const char *name;
    const char *stored;
    int used;
    const char *logged; // null: in range, nothing logged
  } cases[] = {
    {"GammaControl", "2: 5000", 100, "Settings: GammaControl is 5000, outside 0..100; 100 is used\n"},
    {"MusicVolumePercentage", "2: -20", 0, "Settings: MusicVolumePercentage is -20, outside 0..100; 0 is used\n"},
    {"SoundsVolumePercentage", "2: 250", 100,
     "Settings: SoundsVolumePercentage is 250, outside 0..100; 100 is used\n"},
    {"MonitorAspectRatio", "2: 9", 9,
     "Settings: MonitorAspectRatio is 9, outside 0..4; the aspect ratio in use (4:3 at start) is used\n"},
    {"HighQualityTextures", "3: 1", 1,
     "Settings: value \"HighQualityTextures\" holds \"3: 1\" where an integer belongs; the default 1 is used\n"},
    {"DisableOnMouseActivate", "2: 0", 0, nullptr},
  };
  for (const auto &c : cases)
    registry.SetProduct(c.name, c.stored);
  TestSupport::CLogMark logMark;
  app.ReadSettings();
  app.ReadSettings();
  std::string log = logMark.Text();
  for (const auto &c : cases)
  {
    SCOPED_TRACE(c.name);
    EXPECT_TRUE(app.HasSettingInt(c.name));
    EXPECT_EQ(c.used, app.GetSettingInt(c.name));
    if (c.logged)
    {
      size_t first = log.find(c.logged);
      ASSERT_NE(std::string::npos, first);
      EXPECT_EQ(std::string::npos, log.find(c.logged, first + 1)) << "logged twice";
    }
    else
      EXPECT_EQ(std::string::npos, log.find(c.name));
  }
  // 5 has no entry in the dialog's list either.
  registry.SetProduct("MonitorAspectRatio", "2: 5");
  app.ReadSettings();
  EXPECT_EQ(5, app.GetSettingInt("MonitorAspectRatio"));
  EXPECT_FLOAT_EQ(4.0f / 3.0f, app.GetMonitorAspectRatio());
}

TEST(ScreensaverSettings, MissingKeyKeepsTheDefaults)
{
  CTestRegistry registry("SettingsMissing");
  CTestScreensaver app;
  app.ReadSettings();
  EXPECT_EQ(1, app.GetSettingInt("DisableOnMouseActivate"));
  EXPECT_EQ(100, app.GetSettingInt("SoundsVolumePercentage"));
  EXPECT_EQ(4, app.GetSettingInt("MonitorAspectRatio"));
  EXPECT_EQ(1, app.GetSettingInt("HighQualityTextures"));
}

TEST(ScreensaverSettings, CommandLineAndMakerValuesAtConstruction)
{
  struct TCase
  {
    const char *commandLine;
    const char *showFps;  // null: not stored
    const char *vsync;
    bool wallpaper, fpsLocked, vsyncOn;
  } cases[] = {
    {"", "1", nullptr, false, false, true},
    {"", "1 ", nullptr, false, true, true},
    {"", "01", "0", false, true, false},
    {"", nullptr, "1", false, true, true},
    {"/wallpaper", "1", nullptr, true, true, true},
    {"x/wx", nullptr, nullptr, true, true, true},
    {"/W", "1", "2", false, false, false},
  };
  for (const TCase &c : cases)
  {
    CTestRegistry registry("Construction");
    if (c.showFps)
      registry.SetMaker("EnableShowFPS", c.showFps);
    if (c.vsync)
      registry.SetMaker("EnableVSync", c.vsync);
    CTestScreensaver app(c.commandLine);
    SCOPED_TRACE(c.commandLine);
    EXPECT_EQ(c.wallpaper, app.WallpaperOutput().IsWallpaperMode());
    EXPECT_EQ(c.fpsLocked, app.IsFpsKeyLocked());
    EXPECT_EQ(c.vsyncOn, app.IsVSyncAsked());
    if (c.wallpaper)
    {
      EXPECT_EQ(25.0f, app.FrameLimiter().GetLimit());
    }
  }
}

TEST(ScreensaverSettings, DisplayModeOfEachMonitorWithItsOwnNames)
{
  CTestRegistry registry("Modes");
  CTestScreensaver app;
  std::vector<CDisplayList::TAdapterInfo> adapters(2);
  for (int a = 0; a < 2; ++a)
  {
    CDisplayList::TAdapterInfo &info = adapters[a];
    info.nDeviceCount = 1;
    info.DesktopMode = {1024, 768, 60, D3DFMT_X8R8G8B8};
    info.Devices[0].nModeCount = 3;
    info.Devices[0].Modes[0] = {800, 600, D3DFMT_X8R8G8B8, 0, D3DFMT_D24S8};
    info.Devices[0].Modes[1] = {1024, 768, D3DFMT_X8R8G8B8, 0, D3DFMT_D24S8};
    info.Devices[0].Modes[2] = {1280, 1024, D3DFMT_X8R8G8B8, 0, D3DFMT_D24S8};
  }
  app.Displays().SetAdapterList(adapters.data(), 2);
  registry.SetProduct("ModeWidth", "2: 800");
  registry.SetProduct("ModeHeight", "2: 600");
  registry.SetProduct("ModeFormat", "2: 22");
  registry.SetProduct("ModeWidth1", "2: 1280");
  registry.SetProduct("ModeHeight1", "2: 1024");
  // Monitor 0 has its own UseDesktopRes0 = 0 and keeps the stored mode.
  registry.SetProduct("UseDesktopRes", "2: 1");
  registry.SetProduct("UseDesktopRes0", "2: 0");
  registry.SetProduct("UseDesktopRes1", "2: 0");
  app.ReadSettings();
  app.EnumerateDisplayModes(0);
  app.EnumerateDisplayModes(1);
  EXPECT_EQ(0u, app.Displays().GetAdapter(0).Devices[0].nCurrentMode);
  EXPECT_EQ(2u, app.Displays().GetAdapter(1).Devices[0].nCurrentMode);
}

TEST(ScreensaverSettings, MonitorAspectRatioTable)
{
  CTestRegistry registry("Aspect");
  CTestScreensaver app;
  // A wide desktop, so that autodetect differs from both rules below.
  ListOneAdapter(app, 1920, 1080);
  struct TCase
  {
    const char *stored;
    float expected;
  } cases[] = {{"2: 0", 1.25f}, {"2: 1", 4.0f / 3.0f}, {"2: 2", 16.0f / 9.0f}, {"2: 3", 1.6f},
               {"2: 4", 16.0f / 9.0f},
               // Not an integer: 5:4.
               {"1: 2.000000", 1.25f}, {"3: wide", 1.25f}, {"3: ", 1.25f},
               // An integer without an entry keeps the ratio in use, 4:3 at
               // start.
               {"2: 5", 4.0f / 3.0f}, {"2: 9", 4.0f / 3.0f}, {"2: -1", 4.0f / 3.0f}};
  for (const TCase &c : cases)
  {
    registry.SetProduct("MonitorAspectRatio", c.stored);
    app.ReadSettings();
    SCOPED_TRACE(c.stored);
    EXPECT_FLOAT_EQ(c.expected, app.GetMonitorAspectRatio());
  }
}

TEST(ScreensaverSettings, LetterboxAndWidthScale)
{
  D3DVIEWPORT9 wide = {0, 0, 2560, 1080, 0.0f, 1.0f};
  D3DVIEWPORT9 box = ComputeLetterboxViewport(wide, 16.0f / 9.0f, 7.0f / 3.0f);
  EXPECT_EQ(1950u, box.Width);
  EXPECT_EQ(305u, box.X);
  EXPECT_EQ(1080u, box.Height);

  D3DVIEWPORT9 square = {0, 0, 1280, 1024, 0.0f, 1.0f};
  box = ComputeLetterboxViewport(square, 1.6f, 1.25f);
  EXPECT_EQ(1280u, box.Width);
  EXPECT_EQ(800u, box.Height);
  EXPECT_EQ(112u, box.Y);

  const float widths[4] = {1.5f, 1.35f, 1.2f, 1.1f};
  EXPECT_FLOAT_EQ(1.5f, WidthScaleForWidth(widths, 640));
  EXPECT_FLOAT_EQ(1.35f, WidthScaleForWidth(widths, 641));
  EXPECT_FLOAT_EQ(1.2f, WidthScaleForWidth(widths, 1024));
  EXPECT_FLOAT_EQ(1.1f, WidthScaleForWidth(widths, 1280));
  EXPECT_FLOAT_EQ(1.0f, WidthScaleForWidth(widths, 1920));
}

TEST(ScreensaverSettings, OverlayTextIsMidGreyWhereNoColourIsGiven)
{
  CTestRegistry registry("Fonts");
  CTestScreensaver app;
  D3DPRESENT_PARAMETERS params = app.Device().GetPresentParams();
  params.BackBufferWidth = 1920;
  params.BackBufferHeight = 1080;
  app.SetPresentParams(params);
  app.LoadFonts();
  const D3DXVECTOR4 &grey = app.GetText().GetDefaultColour();
  EXPECT_FLOAT_EQ(110.0f / 255.0f, grey.x);
  EXPECT_FLOAT_EQ(110.0f / 255.0f, grey.y);
  EXPECT_FLOAT_EQ(110.0f / 255.0f, grey.z);
  EXPECT_FLOAT_EQ(1.0f, grey.w);

  app.GetText().AddText("12", D3DXVECTOR2(0, 0), 1.0f);
  ASSERT_EQ(1u, app.GetText().GetLines().size());
  EXPECT_FLOAT_EQ(110.0f / 255.0f, app.GetText().GetLines()[0].g);
  EXPECT_FLOAT_EQ(1.0f, app.GetText().GetLines()[0].a);
}

TEST(ScreensaverSettings, TexturesLoadAtHalfSizeUnlessFullSizeIsOn)
{
  CTestScreensaver app;
  app.SetFullSizeTextures(false);
  EXPECT_EQ(1u, app.GetTextureLoadOptions().sizeShift);
  app.SetFullSizeTextures(true);
  EXPECT_EQ(0u, app.GetTextureLoadOptions().sizeShift);
}

TEST(ScreensaverSettings, WallpaperToggleWritesTheTypedValue)
{
  CTestRegistry registry("Toggle");
  CTestScreensaver app("/w");
  registry.SetProduct("SoundsInWallpaper", "2: 5");
  app.ReadSettings();
  app.SetAppActive(false);
  app.ToggleSoundsInWallpaper();
  EXPECT_EQ("2: 0", registry.ReadProduct("SoundsInWallpaper"));
  EXPECT_FALSE(app.GetSound().IsSoundsMutedByWallpaper());
  app.ToggleSoundsInWallpaper();
  EXPECT_EQ("2: 1", registry.ReadProduct("SoundsInWallpaper"));
  EXPECT_TRUE(app.GetSound().IsSoundsMutedByWallpaper());

  // Without a music player the music toggle changes nothing.
  app.ToggleMusicInWallpaper();
  EXPECT_EQ("", registry.ReadProduct("MusicInWallpaper"));
}

namespace
{
  // The layer with the product's declarations on top, as the clock declares
  // them (800 x 600, format 22 on hardware the rule knows nothing of).
  class CProductScreensaver : public CTestScreensaver
  {
  public:
    void DeclareSettings() override
    {
      CTestScreensaver::DeclareSettings();
      DeclareProductDefaults(m_Settings, HardwareSettingDefaults(128, 20, 0x10DE, 8));
    }
  };
}

// Every stored value the engine reads goes through one check: a value of the
// wrong type, -1, 0 or a huge one gets one line naming it and what is used,
// and the engine uses exactly that. Where the reader has a rule for every
// number (a video mode the monitor lacks, a multisample level past the
// device's) the value is used as stored and named where it is applied. A
// number past 32 bits reads as the nearest end of an int in both builds,
// with a line. The frame limit is a raw value of the maker key; the rest
// are typed values of the product key. One application reads the cases one
// after another, as a settings reload reads again: a value read before is
// no default.
TEST(ScreensaverSettings, BadStoredValuesAreNamedWithWhatIsUsed)
{
  ForgetSettingWarnings();
  CTestRegistry registry("SettingsBad");
  CProductScreensaver app;
  ListOneAdapter(app);
  struct
  {
    const char *name;
    const char *stored;
    int used;           // -1: missing (the engine reads 0, or "automatic")
    const char *logged; // null: used as it is, no line
  } cases[] = {
    {"ModeWidth", "3: wide", 800,
     "Settings: value \"ModeWidth\" holds \"3: wide\" where an integer belongs; the default 800 is used\n"},
    {"ModeWidth", "2: -1", -1, nullptr},
    {"ModeWidth", "2: 0", 0, nullptr},
    {"ModeWidth", "2: 99999999", 99999999, nullptr},
    {"ModeWidth", "2: 1280", 1280, nullptr},
    {"ModeWidth", "2: 4294967296", 2147483647,
     "Settings: value \"ModeWidth\" holds \"2: 4294967296\", a number past the range of an integer; it is read as "
     "2147483647\n"},
    {"ModeHeight", "1: 600.000000", 600,
     "Settings: value \"ModeHeight\" holds \"1: 600.000000\" where an integer belongs; the default 600 is used\n"},
    {"ModeHeight", "2: -4294967297", -2147483647 - 1,
     "Settings: value \"ModeHeight\" holds \"2: -4294967297\", a number past the range of an integer; it is read "
     "as -2147483648\n"},
    {"ModeFormat", "3: 22", 22,
     "Settings: value \"ModeFormat\" holds \"3: 22\" where an integer belongs; the default 22 is used\n"},
    {"ModeFormat", "2: 21", 21, nullptr},
    {"ModeFormat", "2: 23", 23, nullptr},
    {"GammaControl", "2: 4294967296", 100,
     "Settings: value \"GammaControl\" holds \"2: 4294967296\", a number past the range of an integer; it is read "
     "as 2147483647\n"
     "Settings: GammaControl is 2147483647, outside 0..100; 100 is used\n"},
    {"GammaControl", "2: 0x20", 32, nullptr},
    {"CurMonitor", "3: second", 0,
     "Settings: value \"CurMonitor\" holds \"3: second\" where an integer belongs; the default 0 is used\n"},
    {"CurMonitor", "2: -1", 0, "Settings: CurMonitor is -1, outside 0..8; the default 0 is used\n"},
    {"CurMonitor", "2: 0", 0, nullptr},
    {"CurMonitor", "2: 8", 8, nullptr},
    {"CurMonitor", "2: 9", 0, "Settings: CurMonitor is 9, outside 0..8; the default 0 is used\n"},
    {"CurMonitor", "2: 4000000", 0, "Settings: CurMonitor is 4000000, outside 0..8; the default 0 is used\n"},
    {"AntialiasingQualityLevel", "3: best", -1,
     "Settings: value \"AntialiasingQualityLevel\" holds \"3: best\" where an integer belongs; it is ignored, as "
     "if missing\n"},
    {"AntialiasingQualityLevel", "2: -1", -1, nullptr},
    {"AntialiasingQualityLevel", "2: 0", 0, nullptr},
    {"AntialiasingQualityLevel", "2: 100000", 100000, nullptr},
    {"EnableAntialiasing", "2: -1", 1, "Settings: EnableAntialiasing is -1, outside 0..1; 1 is used\n"},
    {"EnableAntialiasing", "2: 0", 0, nullptr},
    {"GraphicsQuality", "3: high", -1,
     "Settings: value \"GraphicsQuality\" holds \"3: high\" where an integer belongs; it is ignored, as if "
     "missing\n"},
    {"GraphicsQuality", "2: -1", 0, "Settings: GraphicsQuality is -1, outside 0..3; 0 is used\n"},
    {"GraphicsQuality", "2: 0", 0, nullptr},
    {"GraphicsQuality", "2: 1000", 3, "Settings: GraphicsQuality is 1000, outside 0..3; 3 is used\n"},
    // The maker key's frame limit: text, 0 and below take the refresh rate
    // (60 here), a huge limit the largest.
    {"CustomFPSLimit", "fast", 60,
     "Settings: CustomFPSLimit is \"fast\", which is no number; the refresh rate 60 is used\n"},
    {"CustomFPSLimit", "-1", 60, "Settings: CustomFPSLimit is -1, outside 1..1000; the refresh rate 60 is used\n"},
    {"CustomFPSLimit", "0", 60, "Settings: CustomFPSLimit is 0, outside 1..1000; the refresh rate 60 is used\n"},
    {"CustomFPSLimit", "99999999999", 1000,
     "Settings: CustomFPSLimit is 99999999999, outside 1..1000; 1000 is used\n"},
    // Past 32 bits a number is held at the int's end: wrapped, these two
    // would read as 1, inside the range and without a line.
    {"CustomFPSLimit", "4294967297", 1000, "Settings: CustomFPSLimit is 4294967297, outside 1..1000; 1000 is used\n"},
    {"CustomFPSLimit", "-4294967295", 60,
     "Settings: CustomFPSLimit is -4294967295, outside 1..1000; the refresh rate 60 is used\n"},
    {"CustomFPSLimit", "45", 45, nullptr},
    // Text after the number: the number at its start counts.
    {"CustomFPSLimit", "1e308", 1,
     "Settings: CustomFPSLimit is \"1e308\", which reads as the number 1 at its start; 1 is used\n"},
    {"CustomFPSLimit", "0x40", 60,
     "Settings: CustomFPSLimit is \"0x40\", which reads as the number 0 at its start; the refresh rate 60 is used\n"},
  };
  for (const auto &c : cases)
  {
    SCOPED_TRACE(std::string(c.name) + " " + c.stored);
    TestSupport::CLogMark logMark;
    int used;
    if (std::string(c.name) == "CustomFPSLimit")
      used = (int)CustomFrameRateLimit(c.stored, 60.0f, 25.0f);
    else
    {
      registry.SetProduct(c.name, c.stored);
      app.ReadSettings();
      used = app.HasSettingInt(c.name) ? app.GetSettingInt(c.name) : -1;
    }
    std::string log = logMark.Text();
    EXPECT_EQ(c.used, used);
    // Exactly the lines given, in order.
    std::string lines;
    for (size_t line = log.find("Settings: "); line != std::string::npos; line = log.find("Settings: ", line + 1))
      lines += log.substr(line, log.find('\n', line) + 1 - line);
    EXPECT_EQ(c.logged ? c.logged : "", lines);
  }

  // A monitor that gives no refresh rate: the framework's own limit, named
  // as such.
  TestSupport::CLogMark logMark;
  EXPECT_EQ(25.0f, CustomFrameRateLimit("0", 0.0f, 25.0f));
  EXPECT_NE(std::string::npos, logMark.Text().find("Settings: CustomFPSLimit is 0, outside 1..1000; the frame-rate "
                                                   "limit 25 (the monitor gives no refresh rate) is used\n"))
    << logMark.Text();
}

// A width the module never offers: the mode line shows the width the engine
// uses, not the stored one read as unsigned; a mode the monitor does not
// offer is named with the one it gives way to.
TEST(ScreensaverSettings, ModeOfABadWidthIsLoggedAsTheOneUsed)
{
  ForgetSettingWarnings();
  CTestRegistry registry("SettingsBadMode");
  CProductScreensaver app;
  std::vector<CDisplayList::TAdapterInfo> adapters(1);
  CDisplayList::TAdapterInfo &info = adapters[0];
  info.nDeviceCount = 1;
  info.Devices[0].nModeCount = 2;
  info.Devices[0].Modes[0] = {1024, 768, D3DFMT_X8R8G8B8, 0, D3DFMT_D24S8};
  info.Devices[0].Modes[1] = {800, 600, D3DFMT_X8R8G8B8, 0, D3DFMT_D24S8};
  app.Displays().SetAdapterList(adapters.data(), 1);
  registry.SetProduct("ModeWidth", "2: -1");
  registry.SetProduct("ModeHeight", "2: -1");
  registry.SetProduct("UseDesktopRes", "2: 0");
  TestSupport::CLogMark logMark;
  app.ReadSettings();
  app.EnumerateDisplayModes(0);
  std::string log = logMark.Text();
  EXPECT_EQ(0u, app.Displays().GetAdapter(0).Devices[0].nCurrentMode);
  EXPECT_NE(std::string::npos, log.find("Setting video mode: 1024x768x")) << log;
  EXPECT_EQ(std::string::npos, log.find("4294967295")) << log;
  EXPECT_NE(std::string::npos, log.find("Settings: video mode -1x-1x")) << log;
  EXPECT_NE(std::string::npos, log.find(" is not offered by monitor 0; 1024x768x")) << log;
}

// The first read comes before the adapters are listed: the values whose
// default the hardware decides are named once, by the read after the list,
// with what the device gets.
TEST(ScreensaverSettings, HardwareValuesAreNamedOnceWithWhatTheDeviceGets)
{
  ForgetSettingWarnings();
  CTestRegistry registry("SettingsFirstRead");
  CProductScreensaver app;
  registry.SetProduct("ModeFormat", "2: 21");
  registry.SetProduct("ModeWidth", "3: wide");
  registry.SetProduct("UseDesktopRes", "2: 0");
  TestSupport::CLogMark logMark;
  app.ReadSettings();
  EXPECT_EQ(std::string::npos, logMark.Text().find("Mode")) << logMark.Text();

  std::vector<CDisplayList::TAdapterInfo> adapters(1);
  CDisplayList::TAdapterInfo &info = adapters[0];
  info.nDeviceCount = 1;
  info.Devices[0].nModeCount = 2;
  info.Devices[0].Modes[0] = {1024, 768, D3DFMT_X8R8G8B8, 0, D3DFMT_D24S8};
  info.Devices[0].Modes[1] = {800, 600, D3DFMT_X8R8G8B8, 0, D3DFMT_D24S8};
  app.Displays().SetAdapterList(adapters.data(), 1);
  app.ReadSettings();
  app.EnumerateDisplayModes(0);
  app.ReadSettings();
  std::string log = logMark.Text();
  EXPECT_EQ(1, TestSupport::CountLogged(log, "ModeWidth")) << log;
  EXPECT_EQ(1, TestSupport::CountLogged(log, "Settings: value \"ModeWidth\" holds \"3: wide\" where an integer "
                                             "belongs; the default 800 is used\n"))
    << log;
  EXPECT_EQ(1, TestSupport::CountLogged(log, "D3DFMT_A8R8G8B8")) << log;
  EXPECT_EQ(1, TestSupport::CountLogged(log, "Settings: video mode 800x600xD3DFMT_A8R8G8B8 is not offered by "
                                             "monitor 0; 1024x768xD3DFMT_X8R8G8B8 is used\n"))
    << log;
  EXPECT_NE(std::string::npos, log.find("Setting video mode: 1024x768xD3DFMT_X8R8G8B8\n")) << log;
}
