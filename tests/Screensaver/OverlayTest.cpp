// The loading screen and the frame's overlay on the real device, the timed
// on-screen messages and the key help; every character of the loading
// screen's texts in every shipped language has a glyph of its font.
#include "ScreensaverFixtures.h"

#include <mmsystem.h>
#include <tinyxml.h>

#include "Engine/Graphics/BitmapFont.h"
#include "Engine/Graphics/CachedText.h"
#include "Engine/Screensaver/LoadingScreen.h"
#include "Engine/Utils/LanguageSelection.h"
#include "Engine/Utils/LanguageTable.h"
#include "Screensaver/OnScreenMessages.h"
#include "Engine/Graphics/RenderToTexture.h"
#include "Engine/Graphics/StateManager.h"
#include "support/FakeClock.h"
#include "support/FakeDevice.h"
#include "Engine/Framework/DisplayDevice.h"
#include "Engine/Framework/DisplayList.h"
#include "Engine/Framework/FrameLimiter.h"
#include "Engine/Framework/PictureFade.h"

// The pacing of the loading screen's frames, at chosen times: the first
// step is drawn; within 0.05 s of the last frame no step is, whatever the
// percentage; after it a changed percentage is, an unchanged one is not; the
// step that reaches the total is always drawn (at 100 %), and after that
// frame nothing is.
TEST(LoadingScreen, FramesAreDueAtMostEvery50msForANewPercentage)
{
  struct TStep
  {
    int step;
    float now;
    bool due;
    int percent;  // of a due frame
  };
  const TStep steps[] = {
      {1, 10.0f, true, 0},      // the first step
      {20, 10.04f, false, 0},   // too soon, although 10 % more
      {1, 10.2f, true, 11},     // later and a new percentage
      {1, 10.3f, false, 0},     // 11.5 %: still 11, unchanged
      {177, 10.31f, true, 100}, // the last step, however soon
      {1, 10.32f, false, 0},    // past the total after the 100 % frame
  };
  CLoadingScreen screen;
  screen.SetTotal(200);
  EXPECT_EQ(255, screen.GetLastPercent());
  for (const TStep &s : steps)
  {
    int percent = -1;
    bool due = screen.Advance(s.step, s.now, percent);
    EXPECT_EQ(s.due, due) << "step to " << screen.GetIndex() << " at " << s.now;
    if (due)
    {
      EXPECT_EQ(s.percent, percent) << "step to " << screen.GetIndex();
    }
  }
  EXPECT_EQ(201, screen.GetIndex());
  EXPECT_EQ(100, screen.GetLastPercent());
}

// Without a total (a product that did not set one) no frame is ever due:
// the first step is already past it.
TEST(LoadingScreen, WithoutATotalNoFrameIsDue)
{
  CLoadingScreen screen;
  int percent = -1;
  EXPECT_FALSE(screen.Advance(1, 5.0f, percent));
  EXPECT_FALSE(screen.Advance(1, 6.0f, percent));
  EXPECT_EQ(255, screen.GetLastPercent());
}

TEST(LoadingScreen, TheLastFrameGoesIntoTheSplashTarget)
{
  CTestRegistry registry("Loading");
  CTestDevice device(800, 600);
  ASSERT_TRUE(device.m_pDevice != nullptr);
  CTestScreensaver app;
  device.Attach(app);
  CLoadingScreen &loading = app.GetLoadingScreen();
  loading.SetTotal(200);
  app.DrawLoadingScreen(1);
  EXPECT_EQ(0, loading.GetLastPercent());

  CRenderToTexture *splash = new CRenderToTexture();
  ASSERT_EQ(S_OK, splash->Create(device.m_pDevice, 800, 600));
  app.Fade().SetSplashTarget(splash);
  // The step that reaches 100 % is always drawn, into the splash target.
  app.DrawLoadingScreen(200 - loading.GetIndex());
  EXPECT_EQ(100, loading.GetLastPercent());
  ASSERT_TRUE(splash->IsValid());
  IDirect3DSurface9 *surface = nullptr;
  ASSERT_EQ(S_OK, splash->GetTexture()->GetSurfaceLevel(0, &surface));
  // The bar covers y = 499 .. 500.2 and x = 330 .. 470; the whole bar is done.
  DWORD done = device.ReadPixel(surface, 450, 499);
  DWORD outside = device.ReadPixel(surface, 300, 499);
  surface->Release();
  EXPECT_EQ(0xFFFFFFu, done);
  EXPECT_EQ(0x000000u, outside);

  // A further step past the total draws nothing and lets the logo go.
  int index = loading.GetIndex();
  app.DrawLoadingScreen(100000);
  EXPECT_EQ(index + 100000, loading.GetIndex());
  EXPECT_TRUE(loading.GetLogo() == nullptr);
  delete splash;
  app.Fade().SetSplashTarget(nullptr);
}

TEST(LoadingScreen, NoTotalDrawsNothing)
{
  CTestRegistry registry("LoadingNoTotal");
  CTestDevice device(64, 64);
  ASSERT_TRUE(device.m_pDevice != nullptr);
  CTestScreensaver app;
  device.Attach(app);
  app.DrawLoadingScreen(1);
  app.DrawLoadingScreen(100000);
  EXPECT_EQ(255, app.GetLoadingScreen().GetLastPercent());
}

namespace
{
  // The languages the engine ships: those its language table lists.
  std::vector<std::string> ShippedLanguages(const std::string &tableText)
  {
    std::vector<std::string> tags;
    TiXmlDocument document;
    document.Parse(tableText.c_str());
    TiXmlElement *root = document.RootElement();
    TiXmlElement *languages = root ? root->FirstChildElement("Languages") : nullptr;
    for (TiXmlElement *language = languages ? languages->FirstChildElement("Language") : nullptr; language;
         language = language->NextSiblingElement("Language"))
      if (language->Attribute("Tag"))
        tags.push_back(language->Attribute("Tag"));
    return tags;
  }

  // A text of the language's code page with every byte outside ASCII as \xNN.
  std::string Shown(const std::string &text)
  {
    std::string shown;
    for (char c : text)
    {
      unsigned char byte = (unsigned char)c;
      char hex[8];
      snprintf(hex, sizeof(hex), "\\x%02X", byte);
      shown += byte >= 0x20 && byte < 0x7F ? std::string(1, c) : std::string(hex);
    }
    return shown;
  }

  // A product whose scene load draws one loading frame, as a real scene's
  // progress does, and keeps what that frame laid out: by then the fonts of
  // the language are loaded and the key list is made.
  class CLoadingTextScreensaver : public CTestScreensaver
  {
  public:
    HRESULT LoadScene() override
    {
      GetLoadingScreen().SetTotal(2);
      DrawLoadingScreen(1);
      m_Lines = GetText().GetLines();
      m_nQuads = GetText().GetQuadCount();
      m_pFont = GetText().GetFont();
      return S_OK;
    }

    std::vector<CachedText::TTextLine> m_Lines;
    uint32_t m_nQuads = 0;
    const BitmapFont *m_pFont = nullptr;
  };
}

// Every character of every text the loading screen shows (the percentage
// and the whole key list), in every language of the shipped language table,
// has a glyph in the font the screen draws it in: the layout skips a byte
// without one, and the user reads the text without that character.
TEST(LoadingScreen, EveryTranslatedTextKeepsEveryCharacter)
{
  const std::string tablePath = TestSupport::SourceDir() + "/clock/Languages.xml";
  const std::vector<std::string> languages = ShippedLanguages(TestSupport::ReadFileBytes(tablePath));
  ASSERT_GE(languages.size(), 4u);
  // No language table again for the other tests of the program, however
  // this one ends.
  struct CTableGone
  {
    ~CTableGone()
    {
      SetLanguage("en");
      LoadLanguages("", -1);
    }
  } tableGone;
  ASSERT_TRUE(LoadLanguages(TestSupport::WindowsPath(tablePath).c_str()));
  // The first translation of the process fixes the language from the
  // registry; the test chooses each one after it.
  LanguageSelection::Translate("Software\\Orvane Test\\No Such Product", "- Help");

  // Every key of the list: the frame-rate key and video recording allowed,
  // a 4:3 monitor for widescreen emulation.
  CTestRegistry registry("LoadingTexts");
  registry.SetMaker("EnableShowFPS", "1");
  registry.SetMaker("EnableVideoRecording", "1");
  registry.SetProduct("MonitorAspectRatio", "2: 1");
  CTestDevice device(800, 600);
  ASSERT_TRUE(device.m_pDevice != nullptr);
  for (const std::string &language : languages)
  {
    SCOPED_TRACE(language);
    ASSERT_TRUE(SetLanguage(language.c_str()));
    ASSERT_TRUE(SetTextBlock(LanguageSelection::kTextBlock));
    CLoadingTextScreensaver app;
    device.Attach(app);
    app.ReadSettings();
    app.InitDeviceObjects();
    delete app.Fade().GetSplashTarget();
    app.Fade().SetSplashTarget(nullptr);

    ASSERT_TRUE(app.m_pFont != nullptr) << "no font for the loading screen";
    EXPECT_EQ(7u, app.GetKeyBindings().size());
    ASSERT_EQ(1 + 2 * app.GetKeyBindings().size(), app.m_Lines.size());
    uint32_t characters = 0;
    for (const CachedText::TTextLine &line : app.m_Lines)
    {
      characters += (uint32_t)line.text.size();
      for (size_t i = 0; i < line.text.size(); ++i)
      {
        EXPECT_TRUE(app.m_pFont->GetGlyph(line.text[i]).valid)
          << "byte " << i << " of \"" << Shown(line.text) << "\" has no glyph";
      }
    }
    EXPECT_EQ(characters, app.m_nQuads) << "one quad a character";
    app.DeleteDeviceObjects();
  }
}

namespace
{
  // Makes the meter measure the given rate: a span of two seconds with
  // twice the rate's frames (at least one).
  void MeasureFrameRate(CFrameRateMeter &meter, TestSupport::CFakeClock &clock, float framesPerSecond)
  {
    meter.UseClock(&clock);
    int frames = framesPerSecond * 2.0f >= 1.0f ? (int)(framesPerSecond * 2.0f) : 1;
    for (int frame = 1; frame < frames; ++frame)
      meter.CountFrame();
    clock.m_fTime += 2.0;
    meter.CountFrame();
  }
}

TEST(FrameOverlay, LetterboxBandsAndStatistics)
{
  CTestRegistry registry("Letterbox");
  CTestDevice device(320, 240);
  ASSERT_TRUE(device.m_pDevice != nullptr);
  CTestScreensaver app;
  device.Attach(app);
  D3DVIEWPORT9 full;
  device.m_pDevice->GetViewport(&full);
  app.UseViewports(full, ComputeLetterboxViewport(full, 16.0f / 9.0f, 4.0f / 3.0f));
  app.SetWidescreen(true);
  app.SetClearColour(0xFF204060);
  TestSupport::CFakeClock clock;
  MeasureFrameRate(app.FrameRateMeter(), clock, 0.5f);
  ASSERT_EQ(0.5f, app.FrameRateMeter().GetFramesPerSecond());

  EXPECT_EQ(S_OK, app.Render());
  EXPECT_TRUE(app.IsFirstFrameDrawn());
  EXPECT_EQ(1, app.m_nSceneRenders);
  EXPECT_EQ(0x204060u, device.ReadBackBufferPixel(160, 120));
  EXPECT_EQ(0x000000u, device.ReadBackBufferPixel(160, 5));
  EXPECT_EQ(0x000000u, device.ReadBackBufferPixel(160, 235));

  // A frame rate of 1.0 or less never enters the extremes.
  EXPECT_EQ(0.0f, app.GetLowestFps());
  MeasureFrameRate(app.FrameRateMeter(), clock, 30.0f);
  app.Render();
  MeasureFrameRate(app.FrameRateMeter(), clock, 20.0f);
  app.Render();
  EXPECT_EQ(20.0f, app.GetLowestFps());
  EXPECT_EQ(30.0f, app.GetHighestFps());
  EXPECT_EQ(3, app.GetFrameCount());
}

TEST(OnScreenMessagesTest, DelayFadesAndShadow)
{
  TestSupport::CFakeClock clock;
  OnScreenMessages messages(&clock);
  messages.m_fShadowShiftX = 1.0f;
  messages.m_fShadowShiftY = 2.0f;
  messages.Add("delayed", 100.0f, 50.0f, D3DXVECTOR4(1.0f, 0.5f, 0.25f, 1.0f), 1.0f, 2.0f, 5.0f);
  messages.Add("short", 0.0f, 0.0f, D3DXVECTOR4(1.0f, 1.0f, 1.0f, 1.0f), 1.0f, 0.0f, 0.3f);

  struct TCase
  {
    double time;
    size_t lines;       // lines in the batch (two a visible message)
    float delayedAlpha; // alpha of the delayed message's text, -1 when not drawn
  } cases[] = {
    {1.0, 2, -1.0f},     // "short" at 1.0 is over: removed, nothing
    {2.125, 2, 0.5f},    // halfway through the fade-in
    {4.0, 2, 1.0f},
    {6.875, 2, 0.5f},    // halfway through the fade-out
    {7.5, 0, -1.0f},     // over and removed
  };
  // At 0.15 the short message is faded by both ramps: 0.15/0.25 and 0.15/0.25.
  clock.m_fTime = 0.15;
  CachedText batch;
  messages.Draw(batch);
  ASSERT_EQ(2u, batch.GetLines().size());
  EXPECT_NEAR(0.36f, batch.GetLines()[1].a, 1e-4);

  for (const TCase &c : cases)
  {
    SCOPED_TRACE(c.time);
    clock.m_fTime = c.time;
    CachedText text;
    messages.Draw(text);
    const std::vector<CachedText::TTextLine> &lines = text.GetLines();
    if (c.delayedAlpha < 0.0f)
    {
      EXPECT_TRUE(lines.empty() || lines[0].text != "delayed");
      continue;
    }
    ASSERT_EQ(c.lines, lines.size());
    // Shadow first, black at the position; the text up and to the left.
    EXPECT_EQ("delayed", lines[0].text);
    EXPECT_EQ(0.0f, lines[0].r);
    EXPECT_NEAR(c.delayedAlpha, lines[0].a, 1e-4);
    EXPECT_NEAR(c.delayedAlpha, lines[1].a, 1e-4);
    EXPECT_LT(lines[1].x, lines[0].x);
    EXPECT_LT(lines[1].y, lines[0].y);
    EXPECT_EQ(1.0f, lines[1].r);
  }
}

TEST(KeyHelp, SevenLinesAndTheTakeDown)
{
  CTestRegistry registry("KeyHelp");
  CTestScreensaver app;
  D3DPRESENT_PARAMETERS params = app.Device().GetPresentParams();
  params.BackBufferWidth = 1024;
  params.BackBufferHeight = 768;
  app.SetPresentParams(params);
  for (int i = 0; i < 7; ++i)
    app.AddKeyBinding('A' + i, 0, WM_KEYDOWN, "K", "help", nullptr, 0);
  OnScreenMessages &messages = GetOnScreenMessages();
  messages.m_Messages.clear();

  app.QueueLogoMessage();
  ASSERT_EQ(14u, messages.m_Messages.size());
  const OnScreenMessage &last = messages.m_Messages.back();
  EXPECT_NEAR(0.6f, last.start - messages.m_Messages.front().start, 1e-4);
  EXPECT_NEAR(5.5f, last.duration, 1e-4);
  EXPECT_NEAR(0.7f, app.GetKeyHelp().fDelay, 1e-4);
  EXPECT_NEAR(5.25f, app.GetKeyHelp().fDuration, 1e-4);

  // Pressed again while the lines fade in: nothing changes.
  app.GetKeyHelp().pTimer->SetTime(0.1f);
  float start = messages.m_Messages.front().start;
  app.QueueLogoMessage();
  EXPECT_EQ(start, messages.m_Messages.front().start);
  EXPECT_EQ(14u, messages.m_Messages.size());

  // Pressed once every line is in: every start moves back by the shift.
  app.GetKeyHelp().pTimer->SetTime(2.0f);
  app.QueueLogoMessage();
  float shift = 5.25f - (2.0f - 0.25f - 0.7f) - 0.25f;
  EXPECT_NEAR(start - shift, messages.m_Messages.front().start, 1e-3);
  EXPECT_NEAR(2.0f + shift, app.GetKeyHelp().pTimer->GetTime(), 1e-3);

  // More than 7 s after the queueing: shown again.
  messages.m_Messages.clear();
  app.GetKeyHelp().pTimer->SetTime(7.5f);
  app.QueueLogoMessage();
  EXPECT_EQ(14u, messages.m_Messages.size());
  EXPECT_EQ(0.0f, app.GetKeyHelp().pTimer->GetTime());
}

TEST(FrameOverlay, StencilIsClearedWhereverTheDepthSurfaceHasOne)
{
  // Outside multi-monitor mode the automatic depth surface; in it the
  // surface device creation made in the chosen mode's format.
  CTestRegistry registry("Stencil");
  struct TCase
  {
    int multiMonitor;
    int useDepth;
    BOOL autoDepth;
    D3DFORMAT format;
    bool stencil;
  } cases[] = {
    {0, 1, TRUE, D3DFMT_D24S8, true},   {0, 1, TRUE, D3DFMT_D24X8, false}, {0, 0, FALSE, D3DFMT_D24S8, false},
    {1, 1, FALSE, D3DFMT_D24S8, true},  {1, 1, FALSE, D3DFMT_D15S1, true}, {1, 1, FALSE, D3DFMT_D16, false},
    {1, 0, FALSE, D3DFMT_D24S8, false},
  };
  for (const TCase &c : cases)
  {
    SCOPED_TRACE(testing::Message() << c.multiMonitor << " " << c.useDepth << " " << c.format);
    TestSupport::FakeDevice device;
    GetStateManager()->SetDevice(&device);
    CTestScreensaver app;
    // The state cache lets go of the device before the device goes, also
    // when an assertion leaves early.
    TestSupport::CScopedRestore stateDevice([] { GetStateManager()->SetDevice(nullptr); });
    app.Device().UseDevice(&device);
    app.Displays().SetMonitorChoice(0, c.multiMonitor != 0);
    CDisplayList::TDeviceRequirements requirements = app.Displays().GetRequirements();
    requirements.bUseDepthBuffer = c.useDepth != 0;
    app.Displays().SetRequirements(requirements);
    D3DPRESENT_PARAMETERS params = app.Device().GetPresentParams();
    params.EnableAutoDepthStencil = c.autoDepth;
    params.AutoDepthStencilFormat = c.format;
    params.BackBufferWidth = 64;
    params.BackBufferHeight = 64;
    app.SetPresentParams(params);
    app.Render();
    std::vector<TestSupport::FakeCall> clears = device.Calls("Clear");
    ASSERT_EQ(1u, clears.size());
    EXPECT_EQ(c.stencil, (clears[0].a & D3DCLEAR_STENCIL) != 0);
    EXPECT_TRUE(clears[0].a & D3DCLEAR_TARGET);
    app.Device().UseDevice(nullptr);
  }
}
